// The caller's line on standard input and output as the host hands it over: a child process
// whose stdin and stdout are pipes sees the other end hang up as carrier loss, a closed
// output never kills it, and lowering DTR on a pipe ends the connection.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "board/board_config.h"
#include "board/session.h"
#include "console/console_state.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/fake/fake_environment.h"

namespace {

// Runs body in a child whose standard input reads from_parent and whose standard output
// writes to_parent; returns the child's exit status (the step that failed, 0 for none).
template <typename Body>
int in_child(int from_parent[2], int to_parent[2], Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(from_parent[0], STDIN_FILENO);
    dup2(to_parent[1], STDOUT_FILENO);
    close(from_parent[0]);
    close(from_parent[1]);
    close(to_parent[0]);
    close(to_parent[1]);
    platform::FakeEnvironment env;  // no PORCHLIGHT_LOCAL_TTY, no NOCD
    platform::set_environment(&env);
    board::reset_session();
    board::reset_board_config();
    console::reset_console_state();
    line::reset_local_screen();
    line::reset_serial();
    board::session().local_caller = false;
    board::board_config().comm_port = 1;
    line::set_local_console(false);  // the caller is on standard I/O; no sysop console
    line::serial_open();
    _exit(body());
  }
  close(from_parent[0]);
  close(to_parent[1]);
  return pid;
}

int wait_status(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string read_some(int fd) {
  char buf[256];
  const ssize_t n = read(fd, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(HangupTest, EndOfInputIsCarrierLoss) {
  int down[2], up[2];
  ASSERT_EQ(pipe(down), 0);
  ASSERT_EQ(pipe(up), 0);
  const int pid = in_child(down, up, [] {
    if (!line::carrier_present()) return 1;
    line::serial_send("ready");
    // The parent answers, then hangs up: the bytes sent before still arrive.
    if (line::serial_receive() != 'h') return 2;
    if (line::serial_receive() != 'i') return 3;
    line::serial_send("got");
    // Waits while the carrier holds; the hang-up ends the wait.
    if (line::serial_receive() != console::kCarrierLostCode) return 4;
    if (line::carrier_present()) return 5;
    if (line::serial_char_ready()) return 6;
    line::serial_send("after the hang-up");  // harmless
    return 0;
  });
  EXPECT_EQ(read_some(up[0]), "ready");
  ASSERT_EQ(write(down[1], "hi", 2), 2);
  EXPECT_EQ(read_some(up[0]), "got");
  usleep(50 * 1000);  // the child is waiting in serial_receive by now
  close(down[1]);
  EXPECT_EQ(wait_status(pid), 0);
  close(up[0]);
}

TEST(HangupTest, ClosedOutputIsNoCrash) {
  int down[2], up[2];
  ASSERT_EQ(pipe(down), 0);
  ASSERT_EQ(pipe(up), 0);
  close(up[0]);  // nobody reads what the door sends
  const int pid = in_child(down, up, [] {
    line::serial_send("into a broken pipe");
    line::serial_send("and again");
    if (line::carrier_present()) return 1;
    return 0;
  });
  EXPECT_EQ(wait_status(pid), 0) << "not ended by SIGPIPE";
  close(down[1]);
}

TEST(HangupTest, LoweringDtrOnAPipeEndsTheConnection) {
  int down[2], up[2];
  ASSERT_EQ(pipe(down), 0);
  ASSERT_EQ(pipe(up), 0);
  const int pid = in_child(down, up, [] {
    line::serial_send("bye");
    line::lower_dtr();
    if (line::carrier_present()) return 1;
    line::raise_dtr();  // the line stays gone
    if (line::carrier_present()) return 2;
    char go;
    if (read(STDIN_FILENO, &go, 1) != 0) return 3;  // until the parent has seen the end
    return 0;
  });
  std::string got, part;
  while (!(part = read_some(up[0])).empty()) got += part;
  EXPECT_EQ(got, "bye") << "then end of file: the door's end of the line is closed";
  close(down[1]);
  EXPECT_EQ(wait_status(pid), 0);
  close(up[0]);
}

}  // namespace
