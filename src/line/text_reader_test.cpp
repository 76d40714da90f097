// The settings reader on fake files and a fake memory budget: lines, settings with
// comments, numbers, flags, fields and paths, the buffer's life, and a nested open.
#include "line/text_reader.h"

#include <string>
#include <vector>

#include "board/dos_files.h"
#include "line/dos_memory.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_memory.h"
#include <gtest/gtest.h>

namespace line {
namespace {

// The lines live in a static because capture is a plain function that cannot reach the fixture.
// They outlast a test, so SetUp must empty them before any count of reports means anything.
std::vector<std::string>& reported() {
  static std::vector<std::string> lines;
  return lines;
}
void capture(std::string_view line) { reported().emplace_back(line); }

class TextReaderTest : public ::testing::Test {
 protected:
  // The hooks go in after the resets, so no reset can undo them, and from then on what either
  // module reports lands in reported().
  void SetUp() override {
    board::reset_dos_files();
    reset_dos_memory();
    reset_text_reader();
    text_reader().report_hook = capture;
    board::dos_file_state().report_hook = capture;
    reported().clear();
  }
  // Runs while the fakes below still exist, since members are destroyed only after TearDown
  // returns; a file left open by a test is thus dealt with against the fake files and memory.
  void TearDown() override { reset_text_reader(); }

  // A failed ASSERT leaves only this helper: the test that called it goes on, with the failure
  // recorded.
  void open_with(std::string_view content) {
    fs.write_file("SETTINGS.DAT", content);
    reader_open("SETTINGS.DAT");
    ASSERT_TRUE(text_reader().reader_open_ok);
  }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles fs;
  platform::ScopedFakeMemory mem;
};

TEST_F(TextReaderTest, BufferIsTakenAtOpenAndGivenBackAtClose) {
  open_with("line\r\n");
  // The last request and the total in use are both the full buffer size, so opening holds that one
  // block and nothing else.
  EXPECT_EQ(mem.last_request(), kReaderBufferSize);
  EXPECT_EQ(mem.in_use(), kReaderBufferSize);
  EXPECT_EQ(reader_read_line(256), "line");
  reader_close();
  EXPECT_EQ(mem.in_use(), 0u);
  EXPECT_EQ(fs.open_handles(), 0);
  EXPECT_TRUE(reader_eof());
  EXPECT_TRUE(is_eof_marker(reader_read_line(256).view()));
}

// No allocation is counted for a name that cannot be opened, so the buffer may be asked for only
// once the file is known to be there. An empty name counts as missing too, and neither case is
// reported.
TEST_F(TextReaderTest, MissingFileTakesNoBuffer) {
  reader_open("NOFILE.DAT");
  EXPECT_FALSE(text_reader().reader_open_ok);
  EXPECT_EQ(mem.allocations(), 0);
  reader_open("");
  EXPECT_FALSE(text_reader().reader_open_ok);
  EXPECT_TRUE(reported().empty());
  reader_close();  // nothing open: nothing happens
}

TEST_F(TextReaderTest, LinesAreCutToTheLimit) {
  open_with(std::string(300, 'x') + "\r\nabcdef\r\nlast");
  EXPECT_EQ(reader_read_line(256), std::string(255, 'x'));
  // The limit is one more than the characters returned: 4 gives "abc", as 256 gave 255. The
  // cut-off "def" is dropped with its line, so the next read starts at "last".
  EXPECT_EQ(reader_read_line(4), "abc");
  EXPECT_FALSE(reader_eof());
  EXPECT_EQ(reader_read_line(256), "last");  // no final line feed
  EXPECT_TRUE(reader_eof());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(is_eof_marker(reader_read_line(256).view()));
}

// Blanks before a comment go with it, but without a comment they stay. Leading control bytes are
// skipped like blanks, the comment character needs no blank before it, and a line that is all
// comment still counts as one empty setting.
TEST_F(TextReaderTest, SettingsLoseLeadingBlanksAndComments) {
  struct Case {
    const char* line;
    const char* setting;
  } cases[] = {
      {"  5   # the node", "5"},
      {"# all comment", ""},
      {"value  ", "value  "},  // no comment: trailing blanks stay
      {"\t\x01 x", "x"},
      {"C:\\PCB\\USERS#x", "C:\\PCB\\USERS"},
      {"", ""},
  };
  std::string content;
  for (const Case& c : cases) content += std::string(c.line) + "\r\n";
  open_with(content);
  for (const Case& c : cases) EXPECT_EQ(reader_read_setting(256), c.setting) << c.line;
  EXPECT_TRUE(is_eof_marker(reader_read_setting(256).view()));
}

TEST_F(TextReaderTest, CommentCharacterCanChange) {
  open_with("a;b#c\r\n");
  // Changed after the open and still obeyed by the next read; with '#' the setting would be "a;b".
  text_reader().comment_char = ';';
  EXPECT_EQ(reader_read_setting(256), "a");
}

TEST_F(TextReaderTest, Numbers) {
  // A trailing blank spoils a number while leading ones do not. Worked values: 70000 - 65536 =
  // 4464; 1234567890 is cut to 123456789, whose low 16 bits are 52501, or -13035 signed. $FFFFFFFF
  // just fits the 9 characters and wraps to -1.
  struct Case {
    const char* line;
    std::int16_t int_value;
    std::int32_t long_value;
  } cases[] = {
      {"12", 12, 12},
      {"12 ", 0, 0},
      {"   12", 12, 12},
      {"-5", -5, -5},
      {"+7", 7, 7},
      {"$1F", 31, 31},
      {"$ff", 255, 255},
      {"-$10", -16, -16},
      {"x", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"$", 0, 0},
      {"70000", 4464, 70000},             // the low 16 bits
      {"1234567890", -13035, 123456789},  // only the first 9 characters count
      {"$FFFFFFFF", -1, -1},
      {"1 2", 0, 0},
  };
  std::string content;
  // Each line is written twice because the int read and the long read below consume one line
  // apiece.
  for (const Case& c : cases) content += std::string(c.line) + "\r\n" + c.line + "\r\n";
  open_with(content);
  for (const Case& c : cases) {
    EXPECT_EQ(reader_read_int(), c.int_value) << c.line;
    EXPECT_EQ(reader_read_long(), c.long_value) << c.line;
  }
  EXPECT_EQ(reader_read_int(), 0);  // past the end
  EXPECT_EQ(reader_read_long(), 0);
}

TEST_F(TextReaderTest, Flags) {
  // Case matters: "Y" and "YES" are true, "y" and "yes" false. The number -1 is true and 0 false.
  struct Case {
    const char* line;
    bool value;
  } cases[] = {{"-1", true}, {" 0", false}, {"yes", false}, {"Y", true},
               {"y", false}, {"", false},   {"YES", true},  {"N", false}};
  std::string content;
  for (const Case& c : cases) content += std::string(c.line) + "\r\n";
  open_with(content);
  for (const Case& c : cases) EXPECT_EQ(reader_read_flag(), c.value) << c.line;
  EXPECT_FALSE(reader_read_flag());  // past the end
}

TEST_F(TextReaderTest, SkipLinesKeepsTheLastSetting) {
  open_with("one\r\n  two # x\r\nthree\r\n");
  // Counts of zero and below consume nothing, otherwise the skip of 2 would not end on "two".
  reader_skip_lines(0);
  reader_skip_lines(-3);
  reader_skip_lines(2);
  EXPECT_EQ(text_reader().scratch_line, "two");
  EXPECT_EQ(reader_read_line(256), "three");
}

TEST_F(TextReaderTest, StoredStrings) {
  open_with(std::string(300, 's') + "\r\nsecond\r\n");
  console::HeapString a, b, c;
  reader_read_stored_string(a);
  reader_read_stored_string(b);
  reader_read_stored_string(c);
  // One character shorter than a 256-limit line read gives; the other 46 are dropped, so the
  // second string starts on its own line. Past the end the marker is stored, not an empty string.
  EXPECT_EQ(a.view(), std::string(254, 's'));
  EXPECT_EQ(b.view(), "second");
  EXPECT_TRUE(is_eof_marker(c.view()));
}

TEST_F(TextReaderTest, FieldsOfAListFile) {
  open_with(
      "C:\\uploads\\,*.ZIP,20\r\n"
      "# a comment line\r\n"
      "  lead, in side ,x1y2\n"  // a bare line feed ends a field as CR LF does
      "abcdefghijklmnop,\r\r\n"
      "last");
  // A path comes back in capitals and without its closing backslash.
  EXPECT_EQ(reader_read_path(), "C:\\UPLOADS");
  EXPECT_EQ(reader_read_field(20), "*.ZIP");
  EXPECT_EQ(reader_read_number_field(), 20);
  // The comment line is passed over on the way to this field. Leading blanks are dropped, while
  // the next field keeps its trailing one.
  EXPECT_EQ(reader_read_field(20), "lead");
  EXPECT_EQ(reader_read_field(20), "in side ");
  // Only the digits of "x1y2" are gathered, giving 12.
  EXPECT_EQ(reader_read_number_field(), 12);
  // Here the limit is the number of characters itself, unlike reader_read_line, where 5 would give
  // four.
  EXPECT_EQ(reader_read_field(5), "abcde");  // the rest of a long field is dropped
  // Between the comma and the line feed stand only two carriage returns, which add nothing to the
  // field.
  EXPECT_EQ(reader_read_field(5), "");
  EXPECT_EQ(reader_read_field(20), "last");
  EXPECT_TRUE(reader_eof());
  EXPECT_TRUE(is_eof_marker(reader_read_field(20).view()));
  EXPECT_TRUE(is_eof_marker(reader_read_path().view()));
  EXPECT_EQ(reader_read_number_field(), 0);
}

TEST_F(TextReaderTest, DataEndsAtByte26) {
  // The escape \x1A ends at 't' only because 't' is no hex digit; a following a to f would be
  // swallowed into it.
  open_with("one\r\ntwo\x1Athree\r\nfour\r\n");
  EXPECT_EQ(reader_read_line(256), "one");
  EXPECT_EQ(reader_read_line(256), "two");
  EXPECT_TRUE(reader_eof());
  EXPECT_TRUE(is_eof_marker(reader_read_line(256).view()));
  EXPECT_TRUE(is_eof_marker(reader_read_field(10).view()));
}

TEST_F(TextReaderTest, EmptyAndNulFiles) {
  open_with("");
  EXPECT_TRUE(reader_eof());
  EXPECT_TRUE(is_eof_marker(reader_read_line(256).view()));
  // Closed first, because opening over an open file would be reported as a nested open.
  reader_close();
  // The explicit length keeps the NUL; built from the bare literal, the string would stop after
  // "a".
  open_with(std::string("a\0b\r\n", 5));
  EXPECT_EQ(reader_read_line(256), std::string("a\0b", 3));
}

TEST_F(TextReaderTest, NestedOpenIsReportedAndTheEarlierFileReleased) {
  fs.write_file("FIRST.DAT", "1\r\n");
  fs.write_file("SECOND.DAT", "2\r\n");
  reader_open("FIRST.DAT");
  reader_open("SECOND.DAT");
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_EQ(reported()[0], "?READBAS: openfile SECOND.DAT during FIRST.DAT!");
  EXPECT_TRUE(text_reader().reader_open_ok);
  EXPECT_EQ(reader_read_line(256), "2");
  // One handle and one buffer remain, so the first file's were both released when the second was
  // opened.
  EXPECT_EQ(fs.open_handles(), 1);
  EXPECT_EQ(mem.in_use(), kReaderBufferSize);
  reader_close();
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST_F(TextReaderTest, ADirectoryOrALockedFileIsNotRead) {
  fs.make_dir("PCBOARD.DAT");
  reader_open("PCBOARD.DAT");
  EXPECT_FALSE(text_reader().reader_open_ok);
  EXPECT_EQ(mem.allocations(), 0);
  // Locked by another node for good: five reports, then the data simply ends.
  reported().clear();
  fs.write_file("LOCKED.DAT", "x\r\n");
  reader_open("LOCKED.DAT");
  ASSERT_TRUE(text_reader().reader_open_ok);
  // The lock is set after the open, so the open succeeds and it is the read that meets the lock.
  fs.hold_lock("LOCKED.DAT", 0, 0);
  EXPECT_TRUE(is_eof_marker(reader_read_line(256).view()));
  EXPECT_EQ(reported().size(), 5u);
}

TEST_F(TextReaderTest, LongNamesAreCut) {
  std::string name(70, 'L');
  // Two separate cuts show here: the 70-character name opens the file named with 64, while
  // current_name keeps just 50.
  fs.write_file(std::string(64, 'L'), "cut\r\n");
  reader_open(name);
  ASSERT_TRUE(text_reader().reader_open_ok);
  EXPECT_EQ(text_reader().current_name.size(), 50u);
  EXPECT_EQ(reader_read_line(256), "cut");
}

}  // namespace
}  // namespace line
