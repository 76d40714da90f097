// The sysop's console in the built door: keys typed on the terminal named by
// PORCHLIGHT_LOCAL_TTY during a remote call (time, chat, lock-out), and keys from the script
// at the console in LOCAL mode (time, hang-up).  Checked by what the caller and the console
// received and by PCBOARD.SYS, USERS and the caller log afterwards.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <string>
#include <vector>

#include "board/caller_info.h"
#include "board/user_record.h"
#include "door_run.h"

namespace {

using e2e::DoorRun;
using e2e::RunOptions;
using e2e::Step;

// The terminal's bytes for the keys: the decoder gives them as 0 and the PC scan code.
const std::string kUp = "\x1b[A";
const std::string kF10 = "\x1b[21~";
const std::string kAltL = "\x1bl";
const std::string kF2 = "\x1bOQ";
const std::string kAltH = "\x1bh";
// The same keys as a script on a pipe types them: the 0 and the scan code themselves.
const std::string kScriptUp("\0\x48", 2);
const std::string kScriptAltH("\0\x23", 2);

constexpr int kMary = 2;  // the caller PCBOARD.SYS names: a voter

// The numbers before each " min left" of the menu prompts, in order.
std::vector<int> minutes_left_shown(const std::string& out) {
  std::vector<int> found;
  for (std::size_t at = out.find(" min left"); at != std::string::npos;
       at = out.find(" min left", at + 1)) {
    std::size_t start = at;
    while (start > 0 && out[start - 1] >= '0' && out[start - 1] <= '9') --start;
    if (start < at) found.push_back(std::stoi(out.substr(start, at - start)));
  }
  return found;
}

class SysopE2eTest : public e2e::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // One speed on the port and the connection: hanging up waits for no modem buffer.
    make_board({"--connect=38400"});
  }
  DoorRun remote_with_console(const std::string& sysop_keys, std::vector<Step> caller_steps) {
    RunOptions o;
    o.sysop_console = true;
    o.sysop_after = "?/help";  // the menu prompt, painted on the console
    o.sysop_keys = sysop_keys;
    o.steps = std::move(caller_steps);
    o.timeout_s = 20;
    DoorRun r = door({"PORCHLT.CNF", "."}, o);
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r;
  }
  int level(int n) const {
    return static_cast<std::uint8_t>(file("USERS")[(n - 1) * 400 + board::user_offset::kSecurity]);
  }
  std::int16_t sys_i16(int offset) const {
    const std::string sys = file("PCBOARD.SYS");
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(sys[offset]) |
                                     static_cast<std::uint8_t>(sys[offset + 1]) << 8);
  }
};

TEST_F(SysopE2eTest, TimeAndChatFromTheConsoleTerminal) {
  const DoorRun r =
      remote_with_console(kUp + kUp + kF10 + "hello" + kF10, {{"Chat ended.", "Q\rY"}});
  // Two presses of the Up key: ten minutes credited in the caller file handed back.
  EXPECT_EQ(sys_i16(board::caller_offset::kCreditMinutes), 10);
  const std::size_t chat = r.out.find("The sysop has broken in for a chat.");
  ASSERT_NE(chat, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("hello", chat), std::string::npos);
  EXPECT_NE(r.out.find("Chat ended.", chat), std::string::npos);
  // The bar was on the console and never on the caller's line.
  EXPECT_NE(r.sysop_screen.find("MARY JENKINS, DAYTON, OH"), std::string::npos);
  EXPECT_NE(r.sysop_screen.find("F1 Help"), std::string::npos);
  EXPECT_EQ(r.out.find("F1 Help"), std::string::npos);
  EXPECT_EQ(r.out.find("Sec "), std::string::npos);
  // The node's status file is gone with the door; the call was not ended by the sysop.
  EXPECT_FALSE(exists("PORCHLT.N1"));
  EXPECT_EQ(file("CALLER").find("Sysop"), std::string::npos);
}

TEST_F(SysopE2eTest, LockOutFromTheConsoleTerminal) {
  ASSERT_GT(level(kMary), 0);
  const DoorRun r = remote_with_console(kAltL, {});
  EXPECT_EQ(level(kMary), 0);
  const std::string log = file("CALLER");
  const std::size_t locked = log.find("      Sysop Locked Out (Security 0)");
  ASSERT_NE(locked, std::string::npos) << log;
  EXPECT_NE(log.find("      Sysop Hung Up", locked), std::string::npos) << log;
  EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
  EXPECT_NE(r.out.find("Sysop Hung Up"), std::string::npos);
  // A forced logoff: PCBoard finds no caller in PCBOARD.SYS.
  EXPECT_EQ(file("PCBOARD.SYS").substr(board::caller_offset::kFullName, 25), std::string(25, ' '));
  EXPECT_FALSE(exists("PORCHLT.N1"));
}

TEST_F(SysopE2eTest, TimeAndHangUpFromTheLocalScript) {
  RunOptions o;
  // At the first menu prompt ten minutes more and the menu again; at the next, hang up.
  o.steps = {{"?/help", kScriptUp + kScriptUp + "?\r"}, {"?/help", kScriptAltH}};
  o.timeout_s = 20;
  const DoorRun r = door({"PORCHLT.CNF", ".", "LOCAL"}, o);
  EXPECT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The prompts' @TIMELEFT@: ten more the second time (nine when a minute passed meanwhile).
  const std::vector<int> left = minutes_left_shown(r.out);
  ASSERT_EQ(left.size(), 2u) << r.out;
  EXPECT_TRUE(left[1] - left[0] == 10 || left[1] - left[0] == 9) << left[0] << " " << left[1];
  EXPECT_NE(r.out.find("Sysop Hung Up"), std::string::npos) << r.out;
  const std::string log = file("CALLER");
  EXPECT_NE(log.find("(Local)"), std::string::npos) << log;
  EXPECT_NE(log.find("      Sysop Hung Up"), std::string::npos) << log;
  // The sysop's own record keeps its level; no bar text reaches the script's screen.
  EXPECT_EQ(level(1), 110);
  EXPECT_EQ(r.out.find("F1 Help"), std::string::npos);
  EXPECT_FALSE(exists("PORCHLT.N1"));
}

// LOCAL mode at a terminal (the door's standard input and output): the painted screen has no
// bar until F2 asks for it, and Alt-H ends the sysop's session.
TEST_F(SysopE2eTest, LocalModeAtATerminalShowsTheBarOnlyWhenAsked) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &ws);
    dup2(slave, 0);
    dup2(slave, 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(dir_.c_str()) != 0) _exit(127);
    for (const char* name : {"PORCHLIGHT_LOCAL_TTY", "PRODEBUG", "COMSPEC", "PCB-G"})
      unsetenv(name);
    execl(door_.c_str(), door_.c_str(), "PORCHLT.CNF", ".", "LOCAL", nullptr);
    _exit(127);
  }
  std::string screen;
  // Reads the terminal until `text` has appeared after `from`, for at most 10 seconds.
  auto wait_for = [&](const std::string& text, std::size_t from) {
    for (int i = 0; i < 200 && screen.find(text, from) == std::string::npos; ++i) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<std::size_t>(n));
    }
    return screen.find(text, from) != std::string::npos;
  };
  EXPECT_TRUE(wait_for("?/help", 0)) << screen;
  EXPECT_EQ(screen.find("F1 Help"), std::string::npos);
  const std::size_t before_bar = screen.size();
  ASSERT_EQ(write(master, kF2.data(), kF2.size()), static_cast<ssize_t>(kF2.size()));
  EXPECT_TRUE(wait_for("F1 Help", before_bar)) << screen.substr(before_bar);
  EXPECT_NE(screen.find(
                " DAVE HOLLOWAY, SPRINGFIEL Sec 110  Node 1  Local  Used 0  Left 120  Porchlight ",
                before_bar),
            std::string::npos)
      << screen.substr(before_bar);
  ASSERT_EQ(write(master, kAltH.data(), kAltH.size()), static_cast<ssize_t>(kAltH.size()));
  EXPECT_TRUE(wait_for("Sysop Hung Up", before_bar));
  wait_for("\x1b[?25h", before_bar);  // the painting finished as the door ends
  int status = 0;
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) wait_for("\x01", 0);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(file("CALLER").find("      Sysop Hung Up"), std::string::npos);
  EXPECT_FALSE(exists("PORCHLT.N1"));
}

}  // namespace
