// The cell buffer's two writers against each other, the window's bounds, the painter's
// output (only changed cells, CP437 as UTF-8, colours) and the CP437 table.
#include "platform/video.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/cp437.h"
#include "platform/fake/fake_video.h"

namespace platform {
namespace {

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
  std::mt19937 rng(1992);
  const char kPick[] = "\r\n\x07\x08 abcXYZ\xB0\xDB\xC4\x01\t";
  struct Window {
    int left, top, right, bottom;
  } windows[] = {{1, 1, 80, 25}, {1, 1, 80, 23}, {10, 5, 30, 9}, {80, 25, 80, 25}};
  for (const Window& w : windows) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      const int n = 1 + static_cast<int>(rng() % 2000);
      for (int i = 0; i < n; ++i) {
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
  EXPECT_EQ(s.window_bottom(), 25);
  ASSERT_TRUE(s.set_window(5, 2, 50, 20));
  EXPECT_FALSE(s.goto_xy(47, 1));
  EXPECT_FALSE(s.goto_xy(1, 20));
  EXPECT_FALSE(s.goto_xy(0, 1));
  EXPECT_TRUE(s.goto_xy(46, 19));
  EXPECT_EQ(s.where_x(), 46);
  EXPECT_EQ(s.where_y(), 19);
  s.reset(3);
  EXPECT_EQ(s.rows(), kMinScreenRows);
  s.reset(1000);
  EXPECT_EQ(s.rows(), kMaxScreenRows);
}

TEST(ScreenPainterTest, FirstPaintDrawsEverythingThenOnlyChanges) {
  ScopedFakeVideo video;
  Screen s;
  s.reset(25);
  ScreenPainter painter;
  s.write("A\xB0", 0x1F, VideoWriter::kDirect);
  const std::string first = painter.paint(s, 25, 80);
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[2J", 0), 0u) << "starts from a cleared terminal";
  EXPECT_NE(first.find("\x1b[0;97;44mA\xE2\x96\x91"), std::string::npos)
      << "bright white on blue, CP437 B0h as U+2591";
  EXPECT_FALSE(s.changed());

  EXPECT_EQ(painter.paint(s, 25, 80), "") << "nothing changed, nothing painted";

  s.goto_xy(40, 10);
  s.write("z", 0x8C, VideoWriter::kDirect);
  const std::string second = painter.paint(s, 25, 80);
  // The cursor is left where the write left it: nothing more to send for it.
  EXPECT_EQ(second, "\x1b[10;40H\x1b[0;91;40;5mz");

  s.hide_cursor();
  EXPECT_EQ(painter.paint(s, 25, 80), "\x1b[?25l");

  // The same cell rewritten with the same content paints no cell.
  s.goto_xy(40, 10);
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
  s.goto_xy(1, 12);
  s.write("row twelve", 0x07, VideoWriter::kDirect);
  const std::string out = painter.paint(s, 10, 40);
  EXPECT_EQ(out.find("row twelve"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[11;"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << "a cursor off the terminal is hidden";
  const int n = painter.finish(end);
  EXPECT_EQ(std::string(end, static_cast<std::size_t>(n)), "\x1b[0m\x1b[?25h\x1b[10;1H\r\n");
}

TEST(Cp437Test, EveryByteHasACharacterAndComesBack) {
  for (int b = 1; b < 256; ++b) {
    const char32_t c = cp437_to_unicode(static_cast<std::uint8_t>(b));
    EXPECT_EQ(cp437_from_unicode(c), b) << b;
  }
  EXPECT_EQ(cp437_to_unicode(0xC9), U'\u2554');
  EXPECT_EQ(cp437_to_unicode(0x82), U'\u00E9');
  EXPECT_EQ(cp437_to_unicode(0x01), U'\u263A');
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1) << "the PC has no euro sign";
  char out[4];
  EXPECT_EQ(cp437_to_utf8(0xDB, out), 3);
  EXPECT_EQ(std::string(out, 3), "\xE2\x96\x88");
  EXPECT_EQ(cp437_to_utf8(0x82, out), 2);
  EXPECT_EQ(std::string(out, 2), "\xC3\xA9");
  EXPECT_EQ(cp437_to_utf8(0x00, out), 1);
  EXPECT_EQ(out[0], ' ');
}

}  // namespace
}  // namespace platform
