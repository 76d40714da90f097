// The sysop's terminal changing size during a call: on a pseudo-terminal as the local
// console, a SIGWINCH (or, for a terminal that is not the door's own, the next look at its
// size) gives the screen the new rows, the text rows above the status bar follow, and the
// screen is painted once, whole, as libvterm of the new size shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "board/session.h"
#include "door_run.h"
#include "line/local_screen.h"
#include "platform/video.h"
#include "vterm_screen.h"

namespace {

class ResizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    set_size(25, 80);
    platform::set_video(nullptr);  // the real terminal adapter
    platform::video().attach(
        platform::ConsoleTarget{platform::ConsoleKind::kDevice, ptsname(master_)});
    board::reset_session();
    line::reset_local_screen();
    line::local_screen_init();
  }
  void TearDown() override {
    platform::video().attach(platform::ConsoleTarget{platform::ConsoleKind::kNone, ""});
    line::reset_local_screen();
    if (master_ >= 0) close(master_);
  }
  void set_size(int rows, int columns) {
    struct winsize ws = {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  // What the painter sent so far, once it has shown what it held back (as the door does
  // before it waits).
  std::string drain() {
    platform::show_screen();
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) break;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  static void expect_screen_shown(const e2e::VtermScreen& term) {
    const platform::Screen& s = platform::screen();
    for (int r = 1; r <= s.rows(); ++r) {
      std::string want;
      for (char c : s.row_text(r))
        e2e::VtermScreen::append_utf8(want, static_cast<unsigned char>(c));
      EXPECT_EQ(term.row_text(r - 1), want) << "row " << r;
    }
  }

  int master_ = -1;
};

TEST_F(ResizeTest, ASigwinchGivesTheScreenTheNewSizeAndOneWholePaint) {
  EXPECT_EQ(line::local_screen().text_rows, 23);
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  line::ansi_screen_filter(text + "last");
  e2e::VtermScreen before(25, 80);
  before.feed(drain());
  expect_screen_shown(before);

  set_size(50, 80);
  raise(SIGWINCH);
  platform::show_screen();  // as the idle wait does after the signal
  const std::string painted = drain();
  EXPECT_EQ(line::local_screen().text_rows, 48);
  EXPECT_EQ(platform::screen().rows(), 50);
  EXPECT_EQ(e2e::count(painted, "\x1b[2J"), 1) << "one whole paint";
  e2e::VtermScreen after(50, 80);
  after.feed(painted);
  expect_screen_shown(after);
  EXPECT_EQ(after.row_text(24), "last") << "what was shown stays where it was";

  // Smaller than the cursor's row: the rows move up so that the cursor's stays in sight.
  set_size(10, 80);
  raise(SIGWINCH);
  line::ansi_screen_filter("!");
  e2e::VtermScreen small(10, 80);
  small.feed(drain());
  EXPECT_EQ(line::local_screen().text_rows, 8);
  expect_screen_shown(small);
  EXPECT_EQ(small.row_text(9), "last!");
}

TEST_F(ResizeTest, ATerminalThatIsNotTheDoorsOwnIsLookedAtNowAndThen) {
  line::ansi_screen_filter("hello");
  drain();
  set_size(30, 80);  // no signal reaches a terminal the door did not start on
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  line::ansi_screen_filter(" world");
  e2e::VtermScreen after(30, 80);
  after.feed(drain());
  EXPECT_EQ(line::local_screen().text_rows, 28);
  EXPECT_EQ(after.row_text(0), "hello world");
}

}  // namespace
