// The local console on a real terminal: a child process whose standard input and output are
// a pseudo-terminal paints the screen there (only what changed, CP437 as UTF-8, colours),
// takes the terminal's size, reads function keys in raw mode, and leaves the terminal as it
// found it when the process ends; with a pipe instead the text passes through unchanged.
// And the built door when the sysop's terminal goes: a LOCAL session ends at once as on a
// lost carrier; a console beside a remote call is dropped and the call goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "board/session.h"
#include "door_run.h"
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

// The door as a process whose sysop terminal hangs up while it waits at the menu.
namespace fs = std::filesystem;

class TerminalHangUpTest : public e2e::BoardTest {
 protected:
  struct Pty {
    int master = -1;
    std::string slave;
  };
  static Pty open_pty() {
    Pty p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) return p;
    p.slave = ptsname(p.master);
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(p.master, TIOCSWINSZ, &ws);
    return p;
  }
  // The exit status, or -1 when the door is still running after timeout_s (then killed).
  static int wait_exit(pid_t pid, int timeout_s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  std::vector<std::string> caller_log() const {
    std::vector<std::string> out;
    const std::string log = exists("CALLER") ? file("CALLER") : "";
    for (std::size_t at = 0; at < log.size();) {
      std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(line);
      at = end + 2;
    }
    return out;
  }
};

// The sysop's window closes (the pseudo-terminal's other end), whether or not the terminal is
// the door's controlling one (which also sends it SIGHUP): the door ends at once with the
// caller-log lines of a lost carrier and exit code 0.
TEST_F(TerminalHangUpTest, ALocalSessionEndsAsOnALostCarrier) {
  for (const bool controlling : {false, true}) {
    SCOPED_TRACE(controlling ? "controlling terminal" : "not the controlling terminal");
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    make_board();
    Pty pty = open_pty();
    ASSERT_GE(pty.master, 0);
    const pid_t pid = fork();
    if (pid == 0) {
      if (controlling) setsid();
      const int slave = open(pty.slave.c_str(), O_RDWR | (controlling ? 0 : O_NOCTTY));
      if (slave < 0) _exit(120);
      if (controlling) ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      if (chdir(dir_.c_str()) != 0) _exit(121);
      unsetenv("PORCHLIGHT_LOCAL_TTY");
      execl(door_.c_str(), door_.c_str(), "PORCHLT.CNF", ".", "LOCAL", static_cast<char*>(nullptr));
      _exit(122);
    }
    std::string shown;
    read_into(pty.master, shown, "?/help", 10000);
    ASSERT_NE(shown.find("?/help"), std::string::npos) << "the menu prompt is painted";
    close(pty.master);
    // A hang guard only: the door ends within milliseconds.
    EXPECT_EQ(wait_exit(pid, 10), 0);
    const std::vector<std::string> log = caller_log();
    ASSERT_GE(log.size(), 4u);
    const std::size_t n = log.size();
    EXPECT_EQ(log[n - 4], "      Carrier Lost ...");
    EXPECT_EQ(log[n - 3].substr(0, 20), "      Minutes Used: ");
    EXPECT_NE(log[n - 2].find(" Off Abnormally"), std::string::npos) << log[n - 2];
    EXPECT_FALSE(exists("$door.err"));
  }
}

// PORCHLIGHT_LOCAL_TTY's terminal closes during a remote call: the door stops using it and
// the caller goes on to leave the menu himself, with a normal logoff.
TEST_F(TerminalHangUpTest, AConsoleBesideARemoteCallIsDroppedAndTheCallGoesOn) {
  make_board();
  Pty console = open_pty();
  ASSERT_GE(console.master, 0);
  int in_pipe[2], out_pipe[2];
  ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(dir_.c_str()) != 0) _exit(121);
    setenv("PORCHLIGHT_LOCAL_TTY", console.slave.c_str(), 1);
    execl(door_.c_str(), door_.c_str(), "PORCHLT.CNF", ".", static_cast<char*>(nullptr));
    _exit(122);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  std::string caller, sysop;
  read_into(console.master, sysop, "?/help", 10000);
  read_into(out_pipe[0], caller, "?/help", 10000);
  ASSERT_NE(caller.find("?/help"), std::string::npos) << caller;
  close(console.master);
  // Q and Y leave the menu; what the door shows for them meets the closed console first.
  const std::size_t before = caller.size();
  ASSERT_EQ(write(in_pipe[1], "Q\rY\r", 4), 4);
  read_into(out_pipe[0], caller, "", 2000);
  EXPECT_EQ(wait_exit(pid, 10), 0);
  close(in_pipe[1]);
  close(out_pipe[0]);
  EXPECT_GT(caller.size(), before + 20) << "the caller saw the door answer his keys";
  // A call that ends normally leaves nothing in the caller log, and nothing went wrong.
  EXPECT_EQ(caller_log(), std::vector<std::string>{});
  EXPECT_FALSE(exists("$door.err"));
}

}  // namespace
