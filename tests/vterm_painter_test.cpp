// The sysop's screen as a real terminal shows it: what the painter sends, rendered by
// libvterm, equals the cell buffer after every paint, through writes, colours, windows,
// scrolling and changes of the terminal's size; a scrolled line costs a scroll and one new
// row, not a repaint; and the paced painter paints a burst of output a few times, never
// leaves a wait for a key with the screen unshown, and ends showing what the screen holds.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "board/session.h"
#include "line/local_screen.h"
#include "platform/cp437.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_video.h"
#include "platform/video.h"
#include "vterm_screen.h"

namespace {

using platform::Screen;
using platform::ScreenPainter;
using platform::VideoWriter;

// Every cell the terminal can show, and the cursor when it is shown.
void expect_same(const Screen& s, const e2e::VtermScreen& term, const std::string& where) {
  const int rows = std::min(s.rows(), term.rows());
  const int columns = std::min(platform::kScreenColumns, term.columns());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const platform::Cell& want = s.cell(c + 1, r + 1);
      const e2e::VtermScreen::Cell got = term.cell(r, c);
      if (got.ch != platform::cp437_to_unicode(want.ch) || got.attr != want.attr) {
        ADD_FAILURE() << where << ": row " << r + 1 << " column " << c + 1 << " shows U+"
                      << std::hex << static_cast<unsigned>(got.ch) << " attr "
                      << static_cast<int>(got.attr) << ", the screen has byte "
                      << static_cast<int>(want.ch) << " attr " << static_cast<int>(want.attr)
                      << "\n"
                      << term.text();
        return;
      }
    }
  }
  const int cursor_row = s.window_top() + s.where_y() - 2;
  const int cursor_col = s.window_left() + s.where_x() - 2;
  if (!s.cursor_hidden() && cursor_row < rows && cursor_col < columns) {
    EXPECT_EQ(term.cursor_row(), cursor_row) << where;
    EXPECT_EQ(term.cursor_column(), cursor_col) << where;
  }
}

std::string random_text(std::mt19937& rng) {
  static const char kPick[] = "abcXYZ \xB0\xB1\xB2\xDB\xC4\xCD\xBA\x82\x01\x10";
  std::string t;
  const int n = 1 + static_cast<int>(rng() % 120);
  for (int i = 0; i < n; ++i) {
    const unsigned pick = rng() % 40;
    if (pick == 0)
      t += "\r\n";
    else if (pick == 1)
      t += '\r';
    else if (pick == 2)
      t += '\b';
    else
      t += kPick[rng() % (sizeof kPick - 1)];
  }
  return t;
}

TEST(VtermPainterTest, TheTerminalShowsTheScreenAfterEveryPaint) {
  platform::ScopedFakeVideo video;  // bells go nowhere
  struct Size {
    int rows, columns;
  } const sizes[] = {{25, 80}, {50, 80}, {60, 132}, {12, 40}};
  for (const Size& size : sizes) {
    std::mt19937 rng(static_cast<unsigned>(size.rows * 1000 + size.columns));
    Screen s;
    s.reset(size.rows < platform::kMinScreenRows ? platform::kMinScreenRows : size.rows);
    ScreenPainter painter;
    auto term = std::make_unique<e2e::VtermScreen>(size.rows, size.columns);
    int term_rows = size.rows;
    for (int step = 0; step < 600; ++step) {
      const unsigned op = rng() % 100;
      const auto attr = static_cast<std::uint8_t>(rng() % 256);
      if (op < 60) {
        s.write(random_text(rng), attr, rng() % 2 ? VideoWriter::kDirect : VideoWriter::kBios);
      } else if (op < 70) {
        // Many line ends at once: several lines scrolled between two paints.
        s.write(std::string(1 + rng() % 30, '\n') + "end", attr, VideoWriter::kDirect);
      } else if (op < 78) {
        s.goto_xy(1 + static_cast<int>(rng() % 80), 1 + static_cast<int>(rng() % s.rows()));
      } else if (op < 84) {
        // The full screen, the text rows above a status bar, or a window of its own.
        const int kind = static_cast<int>(rng() % 3);
        if (kind == 0)
          s.set_window(1, 1, 80, s.rows());
        else if (kind == 1)
          s.set_window(1, 1, 80, s.rows() - 2);
        else
          s.set_window(1 + static_cast<int>(rng() % 10), 2, 70, s.rows() - 3);
      } else if (op < 88) {
        s.clear_window(attr);
      } else if (op < 91) {
        s.clear_to_eol(attr);
      } else if (op < 93) {
        s.hide_cursor();
      } else if (op < 95 && size.columns == 80) {
        // The sysop's terminal changes size: the screen follows it, the painter starts again.
        term_rows = 8 + static_cast<int>(rng() % 50);
        term = std::make_unique<e2e::VtermScreen>(term_rows, size.columns);
        s.resize(term_rows);
        painter.forget();
      }
      if (rng() % 3 == 0 || step == 599) {
        const std::string painted = painter.paint(s, term_rows, size.columns);
        term->feed(painted);
        expect_same(s, *term,
                    std::to_string(size.rows) + "x" + std::to_string(size.columns) + " step " +
                        std::to_string(step));
        if (HasFailure()) return;
      }
    }
  }
}

TEST(VtermPainterTest, AScrolledLineIsAScrollAndOneRow) {
  platform::ScopedFakeVideo video;
  for (int rows : {25, 50, 60}) {
    SCOPED_TRACE(rows);
    Screen s;
    s.reset(rows);
    ScreenPainter painter;
    e2e::VtermScreen term(rows, 80);
    for (int r = 0; r < rows; ++r)
      s.write(std::string(79, static_cast<char>('A' + r % 26)) + "\r\n", 0x1E,
              VideoWriter::kDirect);
    term.feed(painter.paint(s, rows, 80));
    const std::string line = "a new line at the bottom\r\n";
    s.write(line, 0x1E, VideoWriter::kDirect);
    const std::string out = painter.paint(s, rows, 80);
    term.feed(out);
    expect_same(s, term, "after the scroll");
    EXPECT_LT(out.size(), 3 * line.size() + 40) << "a scroll is not a repaint";
    // The status bar's two rows stay: the text window scrolls in a region.
    s.set_window(1, 1, 80, rows - 2);
    s.goto_xy(1, rows - 2);
    s.write("\r\nin the window\r\n", 0x07, VideoWriter::kDirect);
    const std::string windowed = painter.paint(s, rows, 80);
    term.feed(windowed);
    expect_same(s, term, "after the window scrolled");
    EXPECT_LT(windowed.size(), 120u);
  }
}

// A terminal of 25 rows painted as the terminal adapter paints it: through the paced
// painter, each paint's bytes fed to libvterm.
class PacedTerminal : public platform::Video {
 public:
  void attach(const platform::ConsoleTarget&) override {}
  int font_last_row(int) override { return 24; }
  void text_written(std::string_view) override {}
  void refresh(Screen& s) override {
    out_.clear();
    pacer_.refresh(s, 25, 80, out_);
    take();
  }
  void show(Screen& s) override {
    out_.clear();
    pacer_.show(s, 25, 80, out_);
    take();
  }
  void bell() override {}
  bool write_failed() override { return false; }

  e2e::VtermScreen term{25, 80};
  int paints = 0;

 private:
  void take() {
    if (out_.empty()) return;
    ++paints;
    term.feed(out_);
  }
  platform::PacedPainter pacer_;
  std::string out_;
};

TEST(VtermPainterTest, PacedPaintsCoalesceBurstsAndAlwaysShowBeforeAWait) {
  platform::ScopedFakeClock clock;
  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeIdle idle;
  platform::ScopedFakeKeyboard keyboard;
  PacedTerminal video;
  platform::set_video(&video);
  board::reset_session();
  line::reset_local_screen();
  line::local_screen_init();
  clock.advance_ms(1000);

  // After a quiet spell the first change is painted at once (a key's echo).
  int before = video.paints;
  line::ansi_screen_filter("\x1b[1;33mhello");
  EXPECT_EQ(video.paints, before + 1);
  expect_same(platform::screen(), video.term, "the echo");

  // A burst: 600 writes over 300 ms of output.  At most one paint per 15 ms.
  std::mt19937 rng(7);
  before = video.paints;
  for (int i = 0; i < 600; ++i) {
    line::ansi_screen_filter(random_text(rng) + "\x1b[" + std::to_string(30 + i % 8) + "m");
    if (i % 2 == 1) clock.advance_ms(1);
  }
  const int burst_paints = video.paints - before;
  EXPECT_GE(burst_paints, 300 / 15 - 1);
  EXPECT_LE(burst_paints, 300 / 15 + 1);

  // A burst held back, then the door waits for a key: the wait shows the screen first.
  line::ansi_screen_filter("\r\nthe last line before the prompt: ");
  bool shown_at_wait = false;
  idle.on_wait = [&](int) {
    const platform::Screen& s = platform::screen();
    shown_at_wait =
        video.term.row_text(s.where_y() - 1).find("before the prompt") != std::string::npos;
    expect_same(s, video.term, "at the wait");
    keyboard.type("y");
    idle.end_early = true;
  };
  EXPECT_EQ(line::local_read_key(), 'y');
  EXPECT_TRUE(shown_at_wait);

  // The key's echo and whatever follows end on the terminal as on the screen.
  line::ansi_screen_filter("y\r\n\x1b[0mdone");
  platform::show_screen();
  expect_same(platform::screen(), video.term, "the end");
  platform::set_video(nullptr);
  line::reset_local_screen();
}

}  // namespace
