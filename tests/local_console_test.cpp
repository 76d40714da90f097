// The local console on a real terminal: a child process whose standard input and output are
// a pseudo-terminal paints the screen there (only what changed, CP437 as UTF-8, colours),
// takes the terminal's size, reads function keys in raw mode, and leaves the terminal as it
// found it when the process ends; with a pipe instead the text passes through unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "board/session.h"
#include "line/local_screen.h"
#include "platform/clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/idle.h"
#include "platform/process.h"

namespace {

int wait_status(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Reads fd until it stays quiet for quiet_ms or `until` has appeared.
void read_into(int fd, std::string& out, const std::string& until, int quiet_ms) {
  for (;;) {
    if (!until.empty() && out.find(until) != std::string::npos) return;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(LocalConsoleTest, PaintsAndReadsKeysOnATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct winsize ws = {};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
  struct termios before = {};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    platform::FakeEnvironment env;
    platform::set_environment(&env);
    board::reset_session();
    line::reset_local_screen();
    line::local_screen_init();
    if (line::local_screen().text_rows != 28) platform::end_process(1);
    line::set_local_console(true);
    line::ansi_screen_filter("\x1b[1;31mHi\xDB");
    // F1, a, then a lone Esc, which counts once its wait is over.
    std::string keys;
    const std::uint64_t start = platform::clock().monotonic_ms();
    while (keys.size() < 4 && platform::clock().monotonic_ms() - start < 3000) {
      if (line::local_key_pressed())
        keys += static_cast<char>(line::local_read_key());
      else
        platform::idle().wait(platform::kLongestSliceMs);
    }
    if (keys != std::string("\0\x3b"
                            "a\x1b",
                            4))
      platform::end_process(2);
    line::ansi_screen_filter("\r\nok");
    platform::end_process(0);  // restores the terminal and finishes the painting
  }
  close(slave);

  std::string out;
  read_into(master, out, "\x1b[2J", 3000);  // painted: raw mode is on by now
  read_into(master, out, "\xE2\x96\x88", 1000);
  ASSERT_EQ(write(master,
                  "\x1bOP"
                  "a\x1b",
                  5),
            5);
  read_into(master, out, "\r\n", 5000);
  EXPECT_EQ(wait_status(pid), 0);
  read_into(master, out, "", 200);

  EXPECT_NE(out.find("\x1b[0;91;40mHi\xE2\x96\x88"), std::string::npos)
      << "bright red on black, CP437 DBh as U+2588";
  EXPECT_NE(out.find("\x1b[0m\x1b[?25h\x1b[30;1H\r\n"), std::string::npos)
      << "the cursor left below the 30 rows painted";
  EXPECT_EQ(out.find("OP"), std::string::npos) << "keys are not echoed";
  EXPECT_EQ(out.find("\x1b[0;91;40mH", out.find("\x1b[0;91;40mH") + 1), std::string::npos)
      << "the cells painted once are not painted again";

  struct termios after = {};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(after.c_iflag & ICRNL, before.c_iflag & ICRNL);
  close(master);
}

TEST(LocalConsoleTest, PipeGetsTheTextUnchangedAndGivesKeysAsTyped) {
  int out_pipe[2], in_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  ASSERT_EQ(pipe(in_pipe), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    platform::FakeEnvironment env;
    platform::set_environment(&env);
    board::reset_session();
    line::reset_local_screen();
    line::local_screen_init();
    line::set_local_console(true);
    line::ansi_screen_filter("\x1b[1;31mred \xB0\xB1\r\n");
    // A script's bytes are keys as they stand: no escape decoding.
    std::string keys;
    // Every key the script typed comes before its end is seen.
    while (!line::local_input_ended()) {
      if (line::local_key_pressed())
        keys += static_cast<char>(line::local_read_key());
      else
        platform::idle().wait(platform::kLongestSliceMs);
    }
    _exit(keys == std::string("\x1bOP\0\x3b"
                              "y",
                              6)
              ? 0
              : 1);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  ASSERT_EQ(write(in_pipe[1],
                  "\x1bOP\0\x3b"
                  "y",
                  6),
            6);
  close(in_pipe[1]);
  std::string out;
  read_into(out_pipe[0], out, "", 3000);
  EXPECT_EQ(out, "\x1b[1;31mred \xB0\xB1\r\n");
  EXPECT_EQ(wait_status(pid), 0);
  close(out_pipe[0]);
}

}  // namespace
