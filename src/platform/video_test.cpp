// The cell buffer's two writers against each other, the window's bounds, the painter's
// output (only changed cells, CP437 as UTF-8, colours) and the CP437 table.
#include "platform/video.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/fake/fake_video.h"

namespace platform {
namespace {

// Compares sizes first, because the loops read rows of b up to a's count. The cursors are relative
// to their windows, so equal values mean the same screen position only when both screens have the
// same window, as they do below.
bool same_cells(const Screen& a, const Screen& b) {
  if (a.rows() != b.rows()) return false;
  for (int r = 1; r <= a.rows(); ++r)
    for (int c = 1; c <= kScreenColumns; ++c)
      if (!(a.cell(c, r) == b.cell(c, r))) return false;
  return a.where_x() == b.where_x() && a.where_y() == b.where_y();
}

// Random text rich in the console's control bytes, long runs (wrapping) and line ends
// (scrolling), drawn in several windows: direct video and the BIOS calls give one screen.
TEST(ScreenTest, BothWritersDrawTheSameCells) {
  ScopedFakeVideo video;
  // The fixed seed gives the same texts on the next run, so the window and round in a failure
  // message can be reproduced.
  std::mt19937 rng(1992);
  // The space after \x08 also ends the hex escape: without it the letters abc would be read as
  // more hex digits. Bytes 1 and 9 are not among the controls that write interprets, so they are
  // drawn as characters.
  const char kPick[] = "\r\n\x07\x08 abcXYZ\xB0\xDB\xC4\x01\t";
  // Besides the full screen: one that leaves two rows below it, one inside on all sides, and a
  // single cell in the corner, where every drawn character wraps and scrolls.
  struct Window {
    int left, top, right, bottom;
  } windows[] = {{1, 1, 80, 25}, {1, 1, 80, 23}, {10, 5, 30, 9}, {80, 25, 80, 25}};
  for (const Window& w : windows) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      const int n = 1 + static_cast<int>(rng() % 2000);
      for (int i = 0; i < n; ++i) {
        // About one step in ten adds a run of 0 to 99 equal letters, which can pass the 80th
        // column. The others add one byte from kPick, whose closing NUL the - 1 keeps out.
        if (rng() % 10 == 0)
          text.append(static_cast<std::size_t>(rng() % 100), static_cast<char>('A' + rng() % 26));
        else
          text += kPick[rng() % (sizeof kPick - 1)];
      }
      Screen direct, bios;
      direct.reset(25);
      bios.reset(25);
      ASSERT_TRUE(direct.set_window(w.left, w.top, w.right, w.bottom));
      ASSERT_TRUE(bios.set_window(w.left, w.top, w.right, w.bottom));
      // The cast keeps the low 8 bits, so any attribute can come up, blinking ones included.
      const std::uint8_t attr = static_cast<std::uint8_t>(rng());
      direct.write(text, attr, VideoWriter::kDirect);
      bios.write(text, attr, VideoWriter::kBios);
      ASSERT_TRUE(same_cells(direct, bios))
          << "window " << w.left << "," << w.top << " round " << round;
    }
  }
}

TEST(ScreenTest, WritingStaysInsideTheWindow) {
  ScopedFakeVideo video;
  Screen s;
  s.reset(25);
  ASSERT_TRUE(s.set_window(11, 3, 20, 4));
  // The window is 10 columns by 2 rows. Characters 1 to 20 fill it, and the wraps after the 20th,
  // 30th and 40th each scroll it. Row 3 ends up with 31 to 40 and row 4 with 41 to 45, which
  // leaves the cursor at column 6 of the window's row 2.
  s.write(std::string(45, '#'), 0x1E, VideoWriter::kDirect);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // The last row holds the last 5 characters after scrolling.
      const bool drawn = c >= 11 && c <= 20 && r >= 3 && r <= 4 && !(r == 4 && c > 15);
      EXPECT_EQ(s.cell(c, r).ch, drawn ? '#' : ' ') << c << "," << r;
    }
  }
  EXPECT_EQ(s.where_x(), 6);
  EXPECT_EQ(s.where_y(), 2);
  EXPECT_EQ(s.cell(16, 4).attr, 0x1E) << "the scrolled-in blanks take the attribute";
}

TEST(ScreenTest, WindowAndCursorBounds) {
  Screen s;
  s.reset(25);
  EXPECT_FALSE(s.set_window(1, 1, 80, 26));
  EXPECT_FALSE(s.set_window(0, 1, 80, 25));
  EXPECT_FALSE(s.set_window(1, 1, 81, 25));
  EXPECT_FALSE(s.set_window(5, 1, 4, 25));
  // The four refused windows must have left the full one in place.
  EXPECT_EQ(s.window_bottom(), 25);
  // This window is 46 columns wide and 19 rows high, so 47 and 20 are the first positions outside
  // it although they are still on the screen.
  ASSERT_TRUE(s.set_window(5, 2, 50, 20));
  EXPECT_FALSE(s.goto_xy(47, 1));
  EXPECT_FALSE(s.goto_xy(1, 20));
  EXPECT_FALSE(s.goto_xy(0, 1));
  EXPECT_TRUE(s.goto_xy(46, 19));
  EXPECT_EQ(s.where_x(), 46);
  EXPECT_EQ(s.where_y(), 19);
  // Sizes outside the limits are clamped, not refused: 3 becomes 5 and 1000 becomes 100.
  s.reset(3);
  EXPECT_EQ(s.rows(), kMinScreenRows);
  s.reset(1000);
  EXPECT_EQ(s.rows(), kMaxScreenRows);
}

// "L<a>\r\n" .. "L<b>\r\n".
std::string numbered_lines(int a, int b) {
  // The line end after the last number counts too: 30 lines on 25 rows scroll 6 times, not 5, so
  // L7 is at the top and the bottom row is blank.
  std::string s;
  for (int n = a; n <= b; ++n) s += "L" + std::to_string(n) + "\r\n";
  return s;
}

// Scrolls at the edges of the window and of the screen, and resizes after the rows have
// scrolled many times: what each row shows and where the cursor is.
TEST(ScreenTest, ScrollsAtTheBoundariesKeepEveryRow) {
  // The kind decides which fields count: kText uses the text, kWindow all four numbers, kGoto the
  // position a, b and then the text, kResize the row count in a.
  struct Step {
    enum Kind { kText, kWindow, kGoto, kResize } kind;
    std::string text;
    int a = 0, b = 0, c = 0, d = 0;
  };
  auto text = [](std::string t) { return Step{Step::kText, std::move(t)}; };
  auto window = [](int l, int t, int r, int b) { return Step{Step::kWindow, "", l, t, r, b}; };
  auto go = [](int x, int y, std::string t) { return Step{Step::kGoto, std::move(t), x, y}; };
  auto resize = [](int rows) { return Step{Step::kResize, "", rows}; };
  // The last of the 24 full rows wraps the cursor to row 25 without scrolling, so row 3 is still
  // all c. A 25th full row would move every letter up by one.
  std::string rows_a_to_x;  // rows 1..24 each filled with its own letter
  for (char ch = 'a'; ch < 'a' + 24; ++ch) rows_a_to_x.append(80, ch);
  // Six lines in a window of four rows scroll it twice. W3 was written on row 5 over the e's and
  // moves up to row 3 with the 8 e's to its right, while the c's outside columns 11 to 20 stay
  // put.
  const std::string c_row =
      std::string(10, 'c') + "W3" + std::string(8, 'e') + std::string(60, 'c');
  // W6 lands on a row scrolled in blank, so spaces follow it inside the window, not the f's that
  // were there.
  const std::string f_row =
      std::string(10, 'f') + "W6" + std::string(8, ' ') + std::string(60, 'f');
  // The x and y expected are relative to the window at the end. In the last case the window's
  // bottom stays two rows above the screen's, going from 23 to 28, so the old bar rows 24 and 25
  // now lie inside it and keep their text.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int, std::string>> rows;  // screen row, its text
    int x, y, window_bottom;
  } cases[] = {
      {"the whole screen",
       {text(numbered_lines(1, 30))},
       {{1, "L7"}, {2, "L8"}, {24, "L30"}, {25, ""}},
       1,
       25,
       25},
      {"the window above the status bar",
       {go(1, 24, "BAR1"), go(1, 25, "BAR2"), window(1, 1, 80, 23), text(numbered_lines(1, 30))},
       {{1, "L9"}, {22, "L30"}, {23, ""}, {24, "BAR1"}, {25, "BAR2"}},
       1,
       23,
       23},
      {"a region in the middle",
       {text(numbered_lines(1, 24) + "L25"), window(1, 5, 80, 10), text(numbered_lines(101, 108))},
       {{4, "L4"}, {5, "L104"}, {9, "L108"}, {10, ""}, {11, "L11"}, {25, "L25"}},
       1,
       6,
       10},
      {"a window of part rows",
       {text(rows_a_to_x), window(11, 3, 20, 6), text("W1\r\nW2\r\nW3\r\nW4\r\nW5\r\nW6")},
       {{2, std::string(80, 'b')}, {3, c_row}, {6, f_row}, {7, std::string(80, 'g')}},
       3,
       4,
       6},
      {"part rows after whole rows scrolled",
       {text(numbered_lines(1, 30)), window(11, 3, 20, 6), text("W1\r\nW2\r\nW3\r\nW4\r\nW5")},
       {{2, "L8"}, {3, "L9        W2"}, {6, "L12       W5"}, {7, "L13"}},
       3,
       4,
       6},
      {"a one-row window at the bottom",
       {text(numbered_lines(1, 24)), window(1, 25, 80, 25), text("A\r\nB\r\nC")},
       {{24, "L24"}, {25, "C"}},
       2,
       1,
       25},
      {"a larger screen after scrolls",
       {text(numbered_lines(1, 40)), resize(50), text(numbered_lines(41, 70))},
       {{1, "L22"}, {24, "L45"}, {49, "L70"}, {50, ""}},
       1,
       50,
       50},
      {"a smaller screen below the cursor after scrolls",
       {text(numbered_lines(1, 40)), resize(10), text(numbered_lines(41, 42))},
       {{1, "L34"}, {7, "L40"}, {8, "L41"}, {9, "L42"}, {10, ""}},
       1,
       10,
       10},
      {"the status bar rows through a resize after scrolls",
       {go(1, 24, "BAR1"), go(1, 25, "BAR2"), window(1, 1, 80, 23), text(numbered_lines(1, 30)),
        resize(30), text(numbered_lines(31, 31))},
       {{1, "L9"}, {22, "L30"}, {23, "L31"}, {24, "BAR1"}, {25, "BAR2"}, {26, ""}},
       1,
       24,
       28},
  };
  ScopedFakeVideo video;
  for (const Case& c : cases) {
    // The expected rows are written out by hand, so a mistake that both writers share shows up
    // here, which comparing them with each other cannot reveal.
    for (VideoWriter writer : {VideoWriter::kDirect, VideoWriter::kBios}) {
      Screen s;
      s.reset(25);
      for (const Step& step : c.steps) {
        switch (step.kind) {
          case Step::kText:
            s.write(step.text, 0x07, writer);
            break;
          case Step::kWindow:
            ASSERT_TRUE(s.set_window(step.a, step.b, step.c, step.d)) << c.name;
            break;
          case Step::kGoto:
            ASSERT_TRUE(s.goto_xy(step.a, step.b)) << c.name;
            // The bar texts carry no line end: one on row 25 would scroll the full-screen window
            // and move both bars.
            s.write(step.text, 0x07, writer);
            break;
          case Step::kResize:
            s.resize(step.a);
            break;
        }
      }
      // row_text drops trailing blanks, so an empty string stands for a blank row.
      for (const auto& [row, want] : c.rows)
        EXPECT_EQ(s.row_text(row), want) << c.name << " row " << row;
      EXPECT_EQ(s.where_x(), c.x) << c.name;
      EXPECT_EQ(s.where_y(), c.y) << c.name;
      EXPECT_EQ(s.window_bottom(), c.window_bottom) << c.name;
    }
  }
}

TEST(ScreenPainterTest, FirstPaintDrawsEverythingThenOnlyChanges) {
  ScopedFakeVideo video;
  Screen s;
  s.reset(25);
  ScreenPainter painter;
  s.write("A\xB0", 0x1F, VideoWriter::kDirect);
  const std::string first = painter.paint(s, 25, 80);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[2J", 0), 0u) << "starts from a cleared terminal";
  EXPECT_NE(first.find("\x1b[0;97;44mA\xE2\x96\x91"), std::string::npos)
      << "bright white on blue, CP437 B0h as U+2591";
  EXPECT_FALSE(s.changed());

  EXPECT_EQ(painter.paint(s, 25, 80), "") << "nothing changed, nothing painted";

  s.goto_xy(40, 10);
  // 0x8C is the blink bit, background 0 and foreground 12, bright red, hence 91;40;5 in the
  // output. The PC numbers red 4 and SGR numbers it 1, so the code is 91 and not 94.
  s.write("z", 0x8C, VideoWriter::kDirect);
  const std::string second = painter.paint(s, 25, 80);
  // The cursor is left where the write left it: nothing more to send for it.
  EXPECT_EQ(second, "\x1b[10;40H\x1b[0;91;40;5mz");

  // Hiding the cursor changes no cell, so only the hide sequence is sent.
  s.hide_cursor();
  EXPECT_EQ(painter.paint(s, 25, 80), "\x1b[?25l");

  // The same cell rewritten with the same content paints no cell.
  s.goto_xy(40, 10);
  // The write ends at column 41 again, where the terminal's cursor already is, so neither a move
  // nor a colour is needed, only showing the cursor.
  s.write("z", 0x8C, VideoWriter::kDirect);
  EXPECT_EQ(painter.paint(s, 25, 80), "\x1b[?25h");
}

TEST(ScreenPainterTest, ClipsToTheTerminalAndFinishesBelowIt) {
  ScopedFakeVideo video;
  Screen s;
  s.reset(25);
  ScreenPainter painter;
  char end[64];
  EXPECT_EQ(painter.finish(end), 0) << "nothing painted, nothing to finish";
  // Row 12 exists on the screen but not on the 10-row terminal painted below, so neither its text
  // nor a move to row 11 may appear.
  s.goto_xy(1, 12);
  s.write("row twelve", 0x07, VideoWriter::kDirect);
  const std::string out = painter.paint(s, 10, 40);
  EXPECT_EQ(out.find("row twelve"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[11;"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << "a cursor off the terminal is hidden";
  // The paint hid the cursor, so finish shows it again. It goes to row 10, the last one painted,
  // and the line end takes it below the picture.
  const int n = painter.finish(end);
  EXPECT_EQ(std::string(end, static_cast<std::size_t>(n)), "\x1b[0m\x1b[?25h\x1b[10;1H\r\n");
}

TEST(Cp437Test, EveryByteHasACharacterAndComesBack) {
  // Coming back to the same byte also proves that no two bytes share a character. Byte 0 is left
  // out and checked at the end, since it is drawn as a space like byte 32.
  for (int b = 1; b < 256; ++b) {
    const char32_t c = cp437_to_unicode(static_cast<std::uint8_t>(b));
    EXPECT_EQ(cp437_from_unicode(c), b) << b;
  }
  EXPECT_EQ(cp437_to_unicode(0xC9), U'\u2554');
  EXPECT_EQ(cp437_to_unicode(0x82), U'\u00E9');
  // Control codes have pictures on the PC, so byte 1 becomes a face and not U+0001.
  EXPECT_EQ(cp437_to_unicode(0x01), U'\u263A');
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1) << "the PC has no euro sign";
  char out[4];
  // The result is the number of UTF-8 bytes, 3, 2 or 1 here, and the strings are built from that
  // length instead of relying on a terminator.
  EXPECT_EQ(cp437_to_utf8(0xDB, out), 3);
  EXPECT_EQ(std::string(out, 3), "\xE2\x96\x88");
  EXPECT_EQ(cp437_to_utf8(0x82, out), 2);
  EXPECT_EQ(std::string(out, 2), "\xC3\xA9");
  EXPECT_EQ(cp437_to_utf8(0x00, out), 1);
  EXPECT_EQ(out[0], ' ');
}

}  // namespace
}  // namespace platform
