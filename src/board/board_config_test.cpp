// Tests of the PCBOARD.DAT reader: every line of the table and its conversion, the values
// derived after the file, short files, long lines and odd line ends.
#include "board/board_config.h"

#include <functional>
#include <map>
#include <string>

#include "board/board_fixture.h"  // brings in GoogleTest
#include "board/caller_info.h"
#include "board/session.h"
#include "platform/fake/fake_memory.h"

namespace board {
namespace {

// The text is 37 characters long, the same count that the test of CR-only line ends takes from the
// start of version_line, so changing its length means changing that number too.
constexpr const char* kVersion14 = "*** PCBoard Version 14.5 DAT File ***";

// Holds the configuration file as a sparse map from 1-based line number to text. A test fills the
// numbers it cares about, calls write_dat() and then read_board_config(), and checks
// board_config().
class BoardConfigTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // Must follow BoardTest::SetUp(), which resets the session. The "." also shows up in the path
    // of the error text that the missing-file test looks for.
    session().system_dir = ".";
    // Nothing here clears lines_, so a test that calls SetUp() again keeps the entries it made
    // before.
    lines_[1] = kVersion14;
  }

  // Writes lines 1..count (missing ones empty) with the given line end.
  void write_dat(int count = 119, const std::string& eol = "\r\n") {
    // Each line gets the line end, the last one too. Entries numbered above count stay out of the
    // file, which is how a short file is made; the default of 119 reaches the printer port, the
    // last line in the table.
    std::string text;
    for (int n = 1; n <= count; ++n) {
      auto it = lines_.find(n);
      text += (it == lines_.end() ? std::string() : it->second) + eol;
    }
    files_.write_file("PCBOARD.DAT", text);
  }

  platform::ScopedFakeMemory memory_;
  std::map<int, std::string> lines_;
};

TEST_F(BoardConfigTest, ReadsEveryLineOfTheTable) {
  lines_[2] = "DAVE HOLLOWAY";
  lines_[5] = "-1";
  lines_[29] = "C:\\PCB\\USERS";
  lines_[30] = "C:\\PCB\\CALLER";
  lines_[33] = "C:\\PCB\\FILES.LST";
  lines_[41] = "forty-one";
  lines_[47] = "C:\\PCB\\GEN\\LOGOFF";
  // Leading blanks and a trailing remark must not hide the port digit: this line gives 2.
  lines_[52] = "  COM2  # the modem";
  lines_[56] = "ATH1M0";
  lines_[57] = "-1";
  lines_[61] = "Y";
  lines_[71] = "-1";
  lines_[78] = "-1";
  lines_[81] = "-1";
  lines_[82] = "-1";
  lines_[89] = "  3";
  lines_[90] = "0";
  lines_[91] = "4";
  lines_[93] = "7";
  lines_[94] = "The Porch Light BBS";
  lines_[96] = ".ZIPPED";
  for (int n = 97; n <= 106; ++n) lines_[n] = "key " + std::to_string(n);
  // Longer than the field on purpose: the first 10 characters, "37;44;5;7;", are kept.
  lines_[110] = "37;44;5;7;9;XX";
  lines_[111] = "1";
  lines_[112] = "-1";
  lines_[113] = "  04:30   # nightly";
  lines_[114] = "10";
  lines_[116] = "-1";
  lines_[119] = "1";
  write_dat();
  read_board_config();

  const BoardConfig& c = board_config();
  EXPECT_EQ(c.version_line, kVersion14);
  EXPECT_EQ(c.sysop_name, "DAVE HOLLOWAY");
  EXPECT_TRUE(c.local_graphics);
  EXPECT_EQ(c.users_path, "C:\\PCB\\USERS");
  EXPECT_EQ(c.caller_log_path, "C:\\PCB\\CALLER");  // not multi-node: no node appended
  EXPECT_EQ(c.access_list, "C:\\PCB\\FILES.LST");
  EXPECT_EQ(c.line41, "forty-one");
  EXPECT_EQ(c.logoff_display, "C:\\PCB\\GEN\\LOGOFF");
  EXPECT_EQ(c.comm_port, 2);
  EXPECT_EQ(c.offhook_command, "ATH1M0");
  EXPECT_TRUE(c.ignore_cts);
  EXPECT_TRUE(c.offhook_on_logoff);
  EXPECT_TRUE(c.allow_all_chars);
  EXPECT_TRUE(c.exit_after_call);
  EXPECT_TRUE(c.enforce_expiration);
  EXPECT_TRUE(c.escape_is_key);
  EXPECT_EQ(c.keyboard_timeout_minutes, 3);
  EXPECT_FALSE(c.multi_node);
  EXPECT_EQ(c.node_id, "4");
  EXPECT_EQ(c.line93, 7);
  EXPECT_EQ(c.board_name, "The Porch Light BBS");
  EXPECT_EQ(c.compressed_ext, ".ZIP");
  EXPECT_EQ(c.sysop_keys[0], "key 97");
  EXPECT_EQ(c.sysop_keys[9], "key 106");
  EXPECT_EQ(c.colour_text, "37;44;5;7;");
  EXPECT_EQ(c.intensity_text, "1");
  // Intensity 1 puts "0;1;" before the colour text already cut to 10, giving "0;1;37;44;5;7;", and
  // the limit of 12 then drops the final "7;".
  EXPECT_EQ(c.default_colour, "0;1;37;44;5;");  // cut to 12 characters
  EXPECT_TRUE(c.event_active);
  EXPECT_EQ(c.event_time, "04:30");
  EXPECT_EQ(c.event_margin, 10);
  EXPECT_TRUE(c.event_slides);
  EXPECT_EQ(c.printer_port, 1);
  EXPECT_EQ(c.highest_conference, 0);
}

TEST_F(BoardConfigTest, LineConversions) {
  struct Case {
    int line;
    std::string text;
    std::function<bool(const BoardConfig&)> check;
    const char* what;
  };
  // Switches are compared exactly, so a leading blank or a lower-case word means off. Numbers
  // allow leading blanks, but anything after the digits makes the whole value 0: "5 minutes" gives
  // 0, not 5.
  const Case cases[] = {
      {52, "COM1", [](const BoardConfig& c) { return c.comm_port == 1; }, "COM1"},
      {52, "COM1:", [](const BoardConfig& c) { return c.comm_port == 1; }, "COM1: as setup writes"},
      {52, "NONE", [](const BoardConfig& c) { return c.comm_port == 0; }, "NONE"},
      {52, "COM", [](const BoardConfig& c) { return c.comm_port == 0; }, "too short"},
      {52, "COMX", [](const BoardConfig& c) { return c.comm_port == 0; }, "not a digit"},
      {57, " -1", [](const BoardConfig& c) { return !c.ignore_cts; }, "switch with a blank"},
      {57, "Y", [](const BoardConfig& c) { return c.ignore_cts; }, "switch Y"},
      {57, "yes", [](const BoardConfig& c) { return !c.ignore_cts; }, "switch lower-case y"},
      {89, "5 minutes", [](const BoardConfig& c) { return c.keyboard_timeout_minutes == 0; },
       "number with words"},
      {89, "12 ", [](const BoardConfig& c) { return c.keyboard_timeout_minutes == 0; },
       "number with a trailing blank"},
      {89, "   12", [](const BoardConfig& c) { return c.keyboard_timeout_minutes == 12; },
       "number with leading blanks"},
      {111, "0", [](const BoardConfig& c) { return c.default_colour == "0;37"; }, "intensity 0"},
      {111, "1", [](const BoardConfig& c) { return c.default_colour == "0;1;37"; }, "intensity 1"},
  };
  for (const Case& k : cases) {
    // Resets the configuration, so a value read for one case cannot satisfy the next.
    SetUp();
    // The two intensity cases need a colour to join: "0" adds nothing of its own and gives "0;37",
    // while "1" gives "0;1;37".
    lines_[110] = "37";
    lines_[k.line] = k.text;
    write_dat();
    read_board_config();
    EXPECT_TRUE(k.check(board_config())) << k.what;
  }
}

TEST_F(BoardConfigTest, MultiNodeAppendsTheNodeToTheCallerLog) {
  lines_[30] = "C:\\PCB\\CALLER";
  lines_[90] = "-1";
  lines_[91] = "3";
  write_dat();
  read_board_config();
  EXPECT_TRUE(board_config().multi_node);
  EXPECT_EQ(board_config().caller_log_path, "C:\\PCB\\CALLER3");
}

TEST_F(BoardConfigTest, SevenBitModeComesFromTheCallerFile) {
  write_dat();
  // The flag comes from the caller image in memory, so that must be filled before the
  // configuration is read.
  caller_info().main[caller_offset::kGraphics] = '7';
  read_board_config();
  EXPECT_TRUE(board_config().seven_bit_mode);
  caller_info().main[caller_offset::kGraphics] = 'N';
  // Read again without a reset in between: the flag has to be cleared as well as set.
  read_board_config();
  EXPECT_FALSE(board_config().seven_bit_mode);
}

TEST_F(BoardConfigTest, AShortFileReadsAsEmptyLines) {
  lines_[2] = "SYSOP";
  lines_[5] = "-1";
  write_dat(10);
  read_board_config();
  const BoardConfig& c = board_config();
  EXPECT_EQ(c.sysop_name, "SYSOP");
  EXPECT_TRUE(c.local_graphics);
  EXPECT_EQ(c.users_path, "");
  EXPECT_EQ(c.caller_log_path, "");
  EXPECT_EQ(c.comm_port, 0);
  EXPECT_FALSE(c.multi_node);
  EXPECT_EQ(c.node_id, "");
  EXPECT_EQ(c.compressed_ext, "");
  EXPECT_EQ(c.printer_port, 0);
  EXPECT_EQ(c.event_time, "");
  EXPECT_TRUE(c.texts_read) << "the empty texts are values read from the file";
}

TEST_F(BoardConfigTest, LongLinesAreCutAndTheNextLineStaysInPlace) {
  lines_[29] = std::string(300, 'U');
  lines_[30] = "CALLER";
  lines_[96] = std::string(300, '.');
  lines_[97] = "after the long one";
  write_dat();
  read_board_config();
  EXPECT_EQ(board_config().users_path, std::string(254, 'U'));
  EXPECT_EQ(board_config().caller_log_path, "CALLER");
  EXPECT_EQ(board_config().compressed_ext, "....");
  EXPECT_EQ(board_config().sysop_keys[0], "after the long one");
}

TEST_F(BoardConfigTest, LinesEndedByLineFeedAloneReadTheSame) {
  lines_[29] = "USERS";
  lines_[91] = "2";
  write_dat(119, "\n");
  read_board_config();
  EXPECT_EQ(board_config().users_path, "USERS");
  EXPECT_EQ(board_config().node_id, "2");
}

// Carriage returns are dropped and only a line feed ends a line, so a file with CR-only line
// ends is one long first line: every other value is empty and the USERS file has no name.
TEST_F(BoardConfigTest, CarriageReturnOnlyLineEndsGiveOneLine) {
  lines_[29] = "USERS";
  write_dat(119, "\r");
  read_board_config();
  EXPECT_EQ(board_config().users_path, "");
  EXPECT_EQ(board_config().version_line.substr(0, 37), kVersion14);
}

TEST_F(BoardConfigTest, MissingFileIsFatalWithCode108) {
  // The exit happens in a child process, with status 99 for the fatal error; 108 appears only in
  // the log, which the test reads afterwards.
  EXPECT_EXIT(read_board_config(), ::testing::ExitedWithCode(99), "");
  std::string log = files_.read_file("$door.err");
  EXPECT_NE(log.find("Error: [108] Can't open: .\\PCBOARD.DAT"), std::string::npos) << log;
}

}  // namespace
}  // namespace board
