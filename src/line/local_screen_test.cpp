// The local screen cell by cell: ANSI sequences from a table, writes split anywhere, the
// bounded parameters, the window, the two writers, start-up switches, the console's place
// and keys, and the real screens of the fixtures.
#include "line/local_screen.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "board/board_config.h"
#include "board/session.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_video.h"
#include <gtest/gtest.h>
#include "platform/video.h"

namespace line {
namespace {

// The tests feed bytes to the ANSI filter, or call the screen directly, and then read back cells,
// cursor and attribute, with scoped fakes standing in for the environment, display, keyboard,
// line, clock and idle calls. Each test starts from a reset session, board configuration and
// screen, but must call init() itself, because start-up reads switches and the display size that
// some tests set first. Sequences run from a table, split writes and the two writers are compared
// through whole-screen snapshots, and the fixtures' real screens are checked against a separate
// model.
class LocalScreenTest : public ::testing::Test {
 protected:
  // The fakes are members, so they are already constructed when this runs, and the resets act on
  // them.
  void SetUp() override {
    board::reset_session();
    board::reset_board_config();
    reset_local_screen();
  }
  // Runs before the fixture's members are destroyed, so the reset still finds the fakes in place.
  void TearDown() override { reset_local_screen(); }

  void init() { local_screen_init(); }
  void feed(std::string_view s) { ansi_screen_filter(s); }
  // Rows and columns count from 1, and the text comes back without the blanks that fill the row.
  std::string row(int r) { return platform::screen().row_text(r); }
  std::uint8_t attr_at(int column, int row) { return platform::screen().cell(column, row).attr; }
  std::uint8_t char_at(int column, int row) { return platform::screen().cell(column, row).ch; }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeVideo video;
  platform::ScopedFakeKeyboard keyboard;
  platform::ScopedFakeBiosSerial line;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeIdle idle;
};

// ---------------------------------------------------------------------------------------
// Sequences

struct SequenceCase {
  const char* name;
  // A std::string, since some inputs are built from hundreds of repeated digits or separators.
  std::string input;
  int x, y;           // cursor afterwards
  // The low three bits are the foreground, bit 3 intensity, bits 4 to 6 the background and bit 7
  // blink. Bright red on blue is 4 + 8 + (1 << 4) = 0x1C.
  std::uint8_t attr;  // screen_attr afterwards
  bool positioned;    // cursor_was_positioned afterwards
};

// With 297 zeros and "287" the parameter has 300 digits, and its value 287 wraps to 287 - 256 =
// 31, red.
std::string digits_then(int zeros, const char* tail) { return std::string(zeros, '0') + tail; }

// Moves up and left clamp at 1, while a move or goto beyond the right or bottom edge is dropped
// whole. An omitted colour parameter counts as 1, so ten separators fill the ten slots with 1 and
// a later 31 or 44 is lost: the result is 0x0F. After an escape one byte is skipped unseen, so in
// ESC 5;5H the first 5 vanishes, the row is empty and the cursor lands on row 1, column 5.
const SequenceCase kSequences[] = {
    {"goto row 10 column 5", "\x1b[10;5H", 5, 10, 0x07, true},
    {"goto with f", "\x1b[10;5f", 5, 10, 0x07, true},
    {"missing row", "\x1b[;5H", 5, 1, 0x07, true},
    {"home", "\x1b[10;5H\x1b[H", 1, 1, 0x07, true},
    {"goto row 0 is row 1", "\x1b[0;0H", 1, 1, 0x07, true},
    {"up clamps at row 1", "\x1b[3;1H\x1b[5A", 1, 1, 0x07, true},
    {"up", "\x1b[9;4H\x1b[2A", 4, 7, 0x07, true},
    {"down", "\x1b[5;5H\x1b[2B", 5, 7, 0x07, true},
    {"down past the window stays", "\x1b[24;5H\x1b[3B", 5, 24, 0x07, true},
    {"right", "\x1b[5;5H\x1b[3C", 8, 5, 0x07, true},
    {"right past the window stays", "\x1b[5;5H\x1b[100C", 5, 5, 0x07, true},
    {"right to column 80", "\x1b[5;5H\x1b[75C", 80, 5, 0x07, true},
    {"left clamps at column 1", "\x1b[5;5H\x1b[9D", 1, 5, 0x07, true},
    {"goto outside the window stays", "\x1b[5;5H\x1b[26;1H", 5, 5, 0x07, true},
    {"goto column 81 stays", "\x1b[5;5H\x1b[5;81H", 5, 5, 0x07, true},
    {"save and restore", "\x1b[5;7H\x1b[s\x1b[1;1H\x1b[u", 7, 5, 0x07, true},
    {"restore before any save", "\x1b[5;7H\x1b[u", 1, 1, 0x07, true},
    {"reset", "\x1b[1;33m\x1b[0m", 1, 1, 0x07, false},
    {"bright red on blue", "\x1b[0m\x1b[1;31;44m", 1, 1, 0x1C, false},
    {"no parameter changes nothing", "\x1b[1;31;44m\x1b[m", 1, 1, 0x1C, false},
    {"blink", "\x1b[5m", 1, 1, 0x87, false},
    {"green on red", "\x1b[32;41m", 1, 1, 0x42, false},
    {"colours stay with the filter", "\x1b[36m\x1b[1m", 1, 1, 0x0B, false},
    {"unknown values ignored", "\x1b[2;4;38;48;99m", 1, 1, 0x07, false},
    {"300 wraps to 44", "\x1b[300m", 1, 1, 0x17, false},
    {"empty parameter is the preset 1", "\x1b[;m", 1, 1, 0x0F, false},
    {"eleventh parameter ignored", "\x1b[1;1;1;1;1;1;1;1;1;1;31m", 1, 1, 0x0F, false},
    {"tenth parameter counts", "\x1b[0;0;0;0;0;0;0;0;0;31m", 1, 1, 0x04, false},
    {"300 digits wrap", "\x1b[" + digits_then(297, "287") + "m", 1, 1, 0x04, false},
    {"hundreds of separators", "\x1b[" + std::string(500, ';') + "31m", 1, 1, 0x0F, false},
    {"digits after ten separators wrap unseen", "\x1b[" + std::string(10, ';') + "44m", 1, 1, 0x0F,
     false},
    {"unknown letter ends the sequence", "\x1b[5;5zAB", 3, 1, 0x07, false},
    {"escape then another escape is ignored", "\x1b[\x1b[5;5H", 5, 5, 0x07, true},
    {"byte after escape is skipped unseen",
     "\x1b"
     "5;5H",
     5, 1, 0x07, true},
    {"non-bracket after escape", "\x1bXhello", 5, 1, 0x07, false},
};

// WithParamInterface is used rather than TestWithParam because the fixture already derives from
// ::testing::Test, and a second Test base would be ambiguous.
class SequenceTest : public LocalScreenTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, CursorAndAttribute) {
  init();
  const SequenceCase& c = GetParam();
  feed(c.input);
  EXPECT_EQ(local_where_x(), c.x);
  EXPECT_EQ(local_where_y(), c.y);
  EXPECT_EQ(local_screen().screen_attr, c.attr);
  EXPECT_EQ(local_screen().cursor_was_positioned, c.positioned);
  // Every input in the table finishes its last sequence with a letter, so none may leave the
  // filter waiting for more.
  EXPECT_FALSE(local_screen().in_sequence);
}

// Test names may hold only letters, digits and underscores and must be distinct, so two table
// names may not differ in punctuation alone. The cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Ansi, SequenceTest, ::testing::ValuesIn(kSequences), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST_F(LocalScreenTest, TextAfterASequenceIsDrawnInItsColour) {
  init();
  feed("ab\x1b[1;31;44mcd\x1b[0mef");
  EXPECT_EQ(row(1), "abcdef");
  EXPECT_EQ(attr_at(2, 1), 0x07);
  EXPECT_EQ(attr_at(3, 1), 0x1C);
  EXPECT_EQ(attr_at(4, 1), 0x1C);
  EXPECT_EQ(attr_at(5, 1), 0x07);
}

TEST_F(LocalScreenTest, NonBracketAfterEscapeSkipsOneByteAndEndsAtTheNextLetter) {
  init();
  feed("\x1bXhello");
  EXPECT_EQ(row(1), "ello");  // X skipped, h ended the sequence as a command
}

// All three forms clear the window and home the cursor. Cell (40, 12) was never written, so its
// 0x17 shows that the clear itself paints blanks in the current colours.
TEST_F(LocalScreenTest, ClearingSequences) {
  for (const char* clear : {"\x1b[2J", "\x1b[J", "\x1b[0J"}) {
    // SetUp ran once for all three rounds; without this the blue background of one round would
    // carry over into the next.
    reset_local_screen();
    init();
    feed("line one\r\nline two\x1b[44m");
    feed(clear);
    EXPECT_EQ(row(1), "") << clear;
    EXPECT_EQ(row(2), "") << clear;
    EXPECT_EQ(attr_at(40, 12), 0x17) << "cleared with the current attribute";
    EXPECT_EQ(local_where_x(), 1);
    EXPECT_EQ(local_where_y(), 1);
  }
}

TEST_F(LocalScreenTest, ClearToEndOfLineKeepsTheCursor) {
  init();
  // The cursor stands on the d in column 4, so the erase takes that cell and all to its right.
  feed("abcdefgh\x1b[1;4H\x1b[K");
  EXPECT_EQ(row(1), "abc");
  EXPECT_EQ(local_where_x(), 4);
  // The parameter makes no difference here: 2 does not erase the whole line, and the text left of
  // the cursor stays.
  feed("\x1b[2K");  // any parameter
  EXPECT_EQ(row(1), "abc");
}

TEST_F(LocalScreenTest, MonochromeDropsTheForegroundUnderABackground) {
  init();
  platform::screen().set_video_mode(7);
  // In colour this would give 0x74; in mode 7 the foreground nibble is dropped, leaving 0x70.
  feed("\x1b[31;47m");
  EXPECT_EQ(local_screen().screen_attr, 0x70);
  // The red of the earlier sequence was hidden, not forgotten: with background 0 it returns as 4,
  // plus 8 for intensity.
  feed("\x1b[1;40m");  // no background: the foreground stays
  EXPECT_EQ(local_screen().screen_attr, 0x0C);
}

// ---------------------------------------------------------------------------------------
// Writes split anywhere

const char kArt[] =
    "\x1b[2J\x1b[1;1H\x1b[0;1;33;44m\xC9\xCD\xCD\xBB\x1b[0m Title\r\n"
    "\x1b[5;10H\x1b[s\x1b[31mred\x1b[u\x1b[1A\x1b[K\x1b[32;45mXY\x1b[300;5m!\x1b[m\r\n"
    "\x1b[;;;;;;;;;;;;;;;;;;1m\x1b[10;70Hwrap past the right edge of the window\x1b[3D\x1b[2B"
    "\x1b[007;020f\x07\x08"
    "end";

// Everything a writer can change that the caller sees: all 25 rows of 80 cells, the cursor and the
// current attribute.
struct Snapshot {
  platform::Cell cells[25][80];
  int x, y;
  std::uint8_t attr;
  bool operator==(const Snapshot& o) const {
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c)
        if (!(cells[r][c] == o.cells[r][c])) return false;
    return x == o.x && y == o.y && attr == o.attr;
  }
};

Snapshot snapshot() {
  Snapshot s{};
  // The array counts from 0 and the screen from 1.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) s.cells[r][c] = platform::screen().cell(c + 1, r + 1);
  s.x = local_where_x();
  s.y = local_where_y();
  s.attr = local_screen().screen_attr;
  return s;
}

// The filter's state must survive between writes for this to hold. The art uses only escapes
// followed by a bracket, because any other byte after an escape is treated differently when a
// write ends between the two.
TEST_F(LocalScreenTest, EverySplitDrawsTheSameScreen) {
  // The array size less its terminating NUL.
  const std::string art(kArt, sizeof kArt - 1);
  init();
  feed(art);
  const Snapshot whole = snapshot();
  // Makes sure the reference screen was really drawn; otherwise the comparisons below could pass
  // on blank screens.
  EXPECT_EQ(row(1), "\xC9\xCD\xCD\xBB Title");

  // Cuts from 1 to size - 1, so both pieces hold at least one byte.
  for (std::size_t cut = 1; cut < art.size(); ++cut) {
    reset_local_screen();
    init();
    feed(std::string_view(art).substr(0, cut));
    feed(std::string_view(art).substr(cut));
    ASSERT_TRUE(snapshot() == whole) << "split at byte " << cut;
  }

  reset_local_screen();
  init();
  for (char ch : art) feed(std::string_view(&ch, 1));
  EXPECT_TRUE(snapshot() == whole) << "one byte per write";
}

TEST_F(LocalScreenTest, SequenceSplitAcrossTwoWrites) {
  init();
  // The digit 1 must wait in the accumulator, so that the 0 opening the next write makes it 10 and
  // not a new parameter.
  feed("\x1b[1");
  EXPECT_TRUE(local_screen().in_sequence);
  feed("0;5H");
  EXPECT_EQ(local_where_x(), 5);
  EXPECT_EQ(local_where_y(), 10);
}

TEST_F(LocalScreenTest, EscapeAtTheEndOfAWriteScansTheNextFirstByte) {
  init();
  feed("abc\x1b");
  EXPECT_TRUE(local_screen().in_sequence);
  feed("[1;33mX");
  EXPECT_EQ(row(1), "abcX");
  EXPECT_EQ(attr_at(4, 1), 0x0E);
  // A letter right after an escape that ended the write is a command, not skipped.
  feed("\x1b");
  // H homes the cursor and y is drawn at the top left. In a single write the H would be skipped,
  // and y would end the sequence without being drawn.
  feed("Hy");
  EXPECT_EQ(char_at(1, 1), 'y');
}

// ---------------------------------------------------------------------------------------
// The console: control bytes, wrapping, scrolling and the window

TEST_F(LocalScreenTest, ControlBytes) {
  init();
  // After the first backspace c replaces b, four more stop at column 1, and d replaces a, giving
  // "dc". The last LF leaves the cursor in column 4 of row 3.
  feed(
      "ab\x08"
      "c\x08\x08\x08\x08"
      "d\r\n  e\x07\n");
  EXPECT_EQ(row(1), "dc");  // backspace stops at the left edge
  EXPECT_EQ(row(2), "  e");
  EXPECT_EQ(video.bells, 1);
  EXPECT_EQ(local_where_x(), 4);  // LF keeps the column
  EXPECT_EQ(local_where_y(), 3);
  // Drawing starts in column 4, hence the three blanks expected below. Tab is drawn as one cell,
  // not expanded.
  feed("\x01\x1a\t\xfe");  // other control bytes show their glyphs
  EXPECT_EQ(row(3), "   \x01\x1a\t\xfe");
}

TEST_F(LocalScreenTest, WrapsAfterColumn80AndScrollsAtTheBottom) {
  init();
  feed(std::string(80, 'x') + "y");
  EXPECT_EQ(row(1), std::string(80, 'x'));
  EXPECT_EQ(row(2), "y");
  EXPECT_EQ(local_where_x(), 2);

  reset_local_screen();
  init();
  for (int i = 1; i <= 26; ++i) feed("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(row(1), "line 3");
  EXPECT_EQ(row(24), "line 26");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(local_where_y(), 25);
}

TEST_F(LocalScreenTest, TextWindowKeepsTheStatusRows) {
  init();
  // Row 24 can be written only while the window still covers the whole screen.
  local_goto_xy(1, 24);
  feed("status bar");
  set_text_window(local_screen().text_rows);
  EXPECT_EQ(local_where_x(), 1);
  EXPECT_EQ(local_where_y(), 1);
  feed("\x1b[44m");
  // Thirty lines in a window of 23 rows force scrolling, which must stay above the status rows.
  for (int i = 0; i < 30; ++i) feed("scrolling\r\n");
  EXPECT_EQ(row(24), "status bar");
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(attr_at(1, 23), 0x17) << "the scrolled-in row takes the current attribute";
  feed("\x1b[24;1H");
  EXPECT_EQ(local_where_y(), 23) << "row 24 lies outside the window";
  local_clear_screen();
  EXPECT_EQ(row(24), "status bar");

  // The window keeps its 23 rows, so the goto to row 24 is dropped and the cursor stays where the
  // clear put it, on row 1.
  set_text_window(26);  // beyond the screen: unchanged
  local_goto_xy(1, 24);
  EXPECT_EQ(local_where_y(), 1);
  full_text_window();
  local_goto_xy(1, 25);
  EXPECT_EQ(local_where_y(), 25);
  // Values below 1 are raised to 1, unlike those beyond the window, which leave the cursor alone.
  local_goto_xy(-4, 0);
  EXPECT_EQ(local_where_x(), 1);
  EXPECT_EQ(local_where_y(), 1);
}

TEST_F(LocalScreenTest, HideCursorUntilTheNextWrite) {
  init();
  feed("abc");
  hide_cursor();
  EXPECT_TRUE(platform::screen().cursor_hidden());
  EXPECT_EQ(local_where_x(), 4) << "the text goes on where it was";
  feed("d");
  EXPECT_FALSE(platform::screen().cursor_hidden());
  EXPECT_EQ(row(1), "abcd");
}

TEST_F(LocalScreenTest, ColourCalls) {
  init();
  normal_colours();
  EXPECT_EQ(local_screen().screen_attr, 0x0F);
  save_colours();
  status_colours();
  EXPECT_EQ(local_screen().screen_attr, 0x70);
  alert_colours();
  EXPECT_EQ(local_screen().screen_attr, 0xF0);
  EXPECT_EQ(saved_attribute(), 0x0F);
  restore_colours();
  EXPECT_EQ(local_screen().screen_attr, 0x0F);
  // The filter keeps its own colours: intensity comes from the attribute, colours from it.
  feed("\x1b[5m");
  EXPECT_EQ(local_screen().screen_attr, 0x8F);
}

// ---------------------------------------------------------------------------------------
// Start-up

TEST_F(LocalScreenTest, FiftyRowDisplayGivesFortyEightTextRows) {
  // Set before init(), which takes the size from the display. Two rows are kept for status, so 50
  // gives 48 just as 25 gives 23.
  video.rows = 50;
  init();
  EXPECT_TRUE(local_screen().direct_video);
  EXPECT_EQ(local_screen().text_rows, 48);
  EXPECT_EQ(platform::screen().rows(), 50);
  local_goto_xy(1, 50);
  EXPECT_EQ(local_where_y(), 50);
}

TEST_F(LocalScreenTest, UnknownDisplaySizeKeepsTwentyFiveRows) {
  init();
  EXPECT_EQ(local_screen().text_rows, 23);
  EXPECT_EQ(platform::screen().rows(), 25);
}

TEST_F(LocalScreenTest, VideoSwitches) {
  // /BIO counts anywhere in PCB but only in capitals, and OVCRT counts when it is not empty.
  struct Case {
    const char* pcb;
    const char* ovcrt;
    bool direct;
  } cases[] = {
      {nullptr, nullptr, true}, {"/BIO", nullptr, false}, {"X /BIO Y", nullptr, false},
      {"/bio", nullptr, true},  {nullptr, "1", false},    {nullptr, "", true},
  };
  for (const Case& c : cases) {
    reset_local_screen();
    // Drops the previous case's variables, which would otherwise still select the BIOS writer.
    env.clear();
    if (c.pcb) env.set("PCB", c.pcb);
    if (c.ovcrt) env.set("OVCRT", c.ovcrt);
    video.rows = 50;
    init();
    EXPECT_EQ(local_screen().direct_video, c.direct)
        << (c.pcb ? c.pcb : "") << "|" << (c.ovcrt ? c.ovcrt : "");
    // Through the BIOS the font-information call is not made: the screen keeps 25 rows.
    EXPECT_EQ(local_screen().text_rows, c.direct ? 48 : 23);
  }
}

// A made-up screen through both writers: the same cells.
TEST_F(LocalScreenTest, BiosWriterDrawsTheSameScreen) {
  const std::string art(kArt, sizeof kArt - 1);
  std::string more;
  // Lengths run from 0 to 117 characters, so from i = 27 (81 characters) the lines wrap, and
  // together they scroll the screen many times in changing colours.
  for (int i = 0; i < 40; ++i)
    more += "\x1b[3" + std::to_string(i % 8) + "m" + std::string(i * 3, 'a' + i % 26) + "\r\n";
  init();
  feed(art + more);
  const Snapshot direct = snapshot();
  reset_local_screen();
  env.set("OVCRT", "1");
  init();
  // Without this check the test could compare the direct writer with itself.
  ASSERT_FALSE(local_screen().direct_video);
  feed(art + more);
  EXPECT_TRUE(snapshot() == direct);
}

// ---------------------------------------------------------------------------------------
// Where the console is

TEST_F(LocalScreenTest, ConsolePlaceByMode) {
  init();
  set_local_console(true);
  EXPECT_EQ(video.target.kind, platform::ConsoleKind::kStandardIo);
  EXPECT_EQ(keyboard.target.kind, platform::ConsoleKind::kStandardIo);
  EXPECT_FALSE(line.attached) << "standard input is the keyboard, not the line";

  set_local_console(false);
  EXPECT_EQ(video.target.kind, platform::ConsoleKind::kNone);
  EXPECT_EQ(keyboard.target.kind, platform::ConsoleKind::kNone);
  EXPECT_TRUE(line.attached);

  reset_local_screen();
  // The variable is set before set_local_console, which sends both the picture and the keyboard to
  // the named terminal.
  env.set("PORCHLIGHT_LOCAL_TTY", "/dev/pts/7");
  set_local_console(false);
  EXPECT_EQ(video.target.kind, platform::ConsoleKind::kDevice);
  EXPECT_EQ(video.target.device, "/dev/pts/7");
  EXPECT_EQ(keyboard.target.device, "/dev/pts/7");
}

TEST_F(LocalScreenTest, RemoteCallWithNobodyOnTheLineKeepsStandardIo) {
  init();
  set_local_console(false);
  board::session().local_caller = false;
  // With a port and a caller who is not local, the remote choice made above stands; only
  // local_caller changes between the two refinements.
  board::board_config().comm_port = 1;
  refine_local_console();
  EXPECT_EQ(video.target.kind, platform::ConsoleKind::kNone);
  board::session().local_caller = true;  // the caller sits at the board's console
  refine_local_console();
  EXPECT_EQ(video.target.kind, platform::ConsoleKind::kStandardIo);
  EXPECT_FALSE(line.attached);
}

TEST_F(LocalScreenTest, TextIsHandedOnUnchanged) {
  init();
  // The text ends in a lone escape, which must be passed on as it came even though the filter is
  // still inside a sequence.
  const std::string text = "\x1b[1;31mred \xB0\xB1\xB2\x07\r\n\x1b";
  feed(text);
  feed("[0m");
  EXPECT_EQ(video.passed_through, text + "[0m");
  EXPECT_GT(video.refreshes, 0);
}

// ---------------------------------------------------------------------------------------
// Keys

TEST_F(LocalScreenTest, KeysInOrderWithExtendedKeys) {
  init();
  EXPECT_FALSE(local_key_pressed());
  keyboard.type("a");
  // An extended key arrives as two reads: 0 first, then its code.
  keyboard.press_extended(0x3B);
  ASSERT_TRUE(local_key_pressed());
  EXPECT_EQ(local_read_key(), 'a');
  EXPECT_EQ(local_read_key(), 0);
  EXPECT_EQ(local_read_key(), 0x3B);
  EXPECT_FALSE(local_key_pressed());
}

TEST_F(LocalScreenTest, ReadKeyWaitsThenGivesUpWhenNoKeyCanCome) {
  init();
  int waits = 0;
  // The key is typed during the third wait, so the read must keep polling between waits, without a
  // real delay.
  idle.on_wait = [&](int) {
    if (++waits == 3) keyboard.type("z");
  };
  EXPECT_EQ(local_read_key(), 'z');
  EXPECT_EQ(waits, 3);
  // With the input closed and nothing typed ahead, the read returns 255 instead of waiting
  // forever.
  keyboard.closed = true;
  EXPECT_EQ(local_read_key(), 255);
}

// The key wait ends the session on this; the local screen only tells when it has come.
TEST_F(LocalScreenTest, EndOfScriptedInputEndsALocalSession) {
  init();
  keyboard.closed = true;
  board::session().local_caller = true;
  EXPECT_FALSE(local_key_pressed());
  EXPECT_FALSE(local_input_ended()) << "before start-up chose the console";

  set_local_console(false);  // remote: the keyboard is the sysop's terminal, or none
  EXPECT_FALSE(local_key_pressed());
  EXPECT_FALSE(local_input_ended());

  set_local_console(true);
  // The input is still closed; a key typed ahead keeps the session alive until it has been read.
  keyboard.type("q");
  EXPECT_TRUE(local_key_pressed());
  EXPECT_FALSE(local_input_ended()) << "a key is still waiting";
  local_read_key();
  EXPECT_FALSE(local_key_pressed());
  EXPECT_TRUE(local_input_ended());
  // Reporting the end changes no session state; ending the call is left to the key wait.
  EXPECT_FALSE(board::session().logoff_pending);
}

// ---------------------------------------------------------------------------------------
// Real screens

std::string fixture(const char* name) {
  std::string path = std::string(PORCHLIGHT_SOURCE_TREE "/tests/fixtures/real/") + name;
  // Binary mode keeps CR, LF and byte 26 as they are in the file. A missing file yields an empty
  // string, which the tests assert against.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PCBoard @X codes as the colour module sends them to an ANSI terminal.
std::string with_ansi_colours(std::string_view text) {
  // Indexed by screen colour, giving the ANSI digit: red and blue swap their bits, so 1 becomes 4,
  // 4 becomes 1, 3 becomes 6 and 6 becomes 3.
  static const char kAnsi[] = "04261537";
  // Only capital digits count; -1 marks anything else, and the text is then copied as it stands.
  auto hex = [](char ch) {
    return ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 3 < text.size() && text[i + 1] == 'X' && hex(text[i + 2]) >= 0 &&
        hex(text[i + 3]) >= 0) {
      // The first digit is the background, the second the foreground: @X1F becomes ESC[0;1;37;44m,
      // which the filter turns into 0x1F.
      const int b = hex(text[i + 2]);
      const int f = hex(text[i + 3]);
      // The leading 0 clears intensity and blink left by the previous code, since each @X code
      // names the complete colour.
      out += "\x1b[0";
      if (f & 8) out += ";1";
      out += ";3";
      out += kAnsi[f & 7];
      out += ";4";
      out += kAnsi[b & 7];
      if (b & 8) out += ";5";
      out += 'm';
      // Three here and one from the loop step over all four characters of the code.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

class RealScreenTest : public LocalScreenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealScreenTest, RawBytesDrawWithoutError) {
  const std::string file = fixture(GetParam());
  ASSERT_FALSE(file.empty()) << "fixture not found";
  // Without a byte 26, find returns npos and the whole file is taken.
  const std::string text = file.substr(0, file.find('\x1a'));
  init();
  feed(text);
  EXPECT_FALSE(local_screen().in_sequence);
  // Then the SAUCE record that follows byte 26, which a display-file reader stops before.
  feed(file.substr(text.size()));
  EXPECT_GE(local_where_y(), 1);
  EXPECT_LE(local_where_y(), 25);
  EXPECT_LE(local_where_x(), 80);
}

// With the codes turned into ANSI, every cell has the colour its code named, checked
// against a plain model of the screen (the window is tall enough that nothing scrolls).
TEST_P(RealScreenTest, ColourCodesBecomeTheirAttributes) {
  const std::string file = fixture(GetParam());
  ASSERT_FALSE(file.empty()) << "fixture not found";
  const std::string text = file.substr(0, file.find('\x1a'));
  for (bool bios : {false, true}) {
    reset_local_screen();
    env.clear();
    if (bios) env.set("PCB", "/BIO");
    // Tall enough that no line scrolls away, so the model below needs only a column and a row.
    video.rows = 100;
    init();
    // Through the BIOS the screen keeps 25 rows: give it the tall window by hand.
    if (bios) {
      platform::screen().reset(100);
      local_screen().text_rows = 98;
      full_text_window();
    }
    feed(with_ansi_colours(text));

    auto hex = [](char ch) { return ch >= 'A' ? ch - 'A' + 10 : ch - '0'; };
    std::uint8_t attr = 0x07;
    int x = 1, y = 1, checked = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char ch = text[i];
      // isxdigit also accepts small letters, so they are excluded to recognise the same codes as
      // with_ansi_colours.
      if (ch == '@' && i + 3 < text.size() && text[i + 1] == 'X' &&
          std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
          std::isxdigit(static_cast<unsigned char>(text[i + 3])) && !std::islower(text[i + 2]) &&
          !std::islower(text[i + 3])) {
        // The two digits are the attribute itself, so the check does not depend on the colour
        // table used for the conversion.
        attr = static_cast<std::uint8_t>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
        i += 3;
      } else if (ch == '\r') {
        x = 1;
      } else if (ch == '\n') {
        ++y;
      } else {
        // Guards the cell read below against a row beyond the screen.
        ASSERT_LE(y, 100);
        const platform::Cell& cell = platform::screen().cell(x, y);
        ASSERT_EQ(cell.ch, static_cast<std::uint8_t>(ch)) << "row " << y << " column " << x;
        ASSERT_EQ(cell.attr, attr) << "row " << y << " column " << x;
        ++checked;
        // The model wraps as soon as column 80 is filled, as the console does.
        if (++x > 80) {
          x = 1;
          ++y;
        }
      }
    }
    // Shows that the loop compared a substantial screen and did not pass on an almost empty one.
    EXPECT_GT(checked, 1000);
  }
}

// The hyphen in the first file name is not allowed in a test name, hence the mapping. A further
// fixture needs its own branch, as every other name becomes Members01 and names must be distinct.
INSTANTIATE_TEST_SUITE_P(Fixtures, RealScreenTest,
                         ::testing::Values("bs-alove.pcb", "Members01.pcb"), [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.')) == "bs-alove" ? std::string("BsAlove")
                                                                         : std::string("Members01");
                         });

}  // namespace
}  // namespace line
