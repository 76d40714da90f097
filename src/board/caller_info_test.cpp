// Tests of the PCBOARD.SYS image: the read with its logged-in check, the derived values, and
// a write-back that gives PCBoard exactly the bytes it left, at the file's own length.
#include "board/caller_info.h"

#include <string>

#include "board/board_fixture.h"  // brings in GoogleTest
#include "board/dos_files.h"
#include "board/session.h"
#include "board/user_record.h"

namespace board {
namespace {

using namespace caller_offset;

class CallerInfoTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    session().pcboard_sys_path = "PCBOARD.SYS";
    session().door_bat_path = "$DOOR.BAT";
    caller_record().bytes[user_offset::kLastConf] = 3;
    caller_record().put_u16(user_offset::kConf16, 0x0203);
  }

  // What the write-back must give for an input file: the same bytes, with the caller
  // record's conference at 65 and 142 where the file reaches them.
  static std::string expected_after_write(std::string bytes) {
    if (bytes.size() > kConference) bytes[kConference] = 3;
    if (bytes.size() > kConference16) bytes[kConference16] = 0x03;
    if (bytes.size() > kConference16 + 1) bytes[kConference16 + 1] = 0x02;
    return bytes;
  }
};

TEST_F(CallerInfoTest, ReadDerivesTheSessionValues) {
  files_.write_file("PCBOARD.SYS", caller_file(144));
  read_caller_info();
  const SessionState& s = session();
  EXPECT_FALSE(s.local_caller);
  EXPECT_EQ(s.connect_speed, "14400");
  EXPECT_TRUE(s.graphics_on);
  EXPECT_EQ(s.caller_first_name, "MARY");
  EXPECT_EQ(s.language_ext, ".SPA");
  EXPECT_EQ(caller_info().main_count, 144);
  EXPECT_EQ(caller_info().ext_count, 0);
}

TEST_F(CallerInfoTest, CallerAtTheLocalConsole) {
  std::string bytes = caller_file(144);
  bytes.replace(kConnectSpeed, 5, "Local");
  bytes[kGraphics] = 'N';
  files_.write_file("PCBOARD.SYS", bytes);
  session().local_caller = false;
  read_caller_info();
  EXPECT_TRUE(session().local_caller);
  EXPECT_EQ(session().connect_speed, "Local");
  EXPECT_FALSE(session().graphics_on);
}

// Every length is written back at its own length, byte for byte; the tail beyond the image
// is kept as it was.
TEST_F(CallerInfoTest, WriteBackKeepsTheFileAsRead) {
  for (std::size_t size : {100u, 128u, 143u, 144u, 145u, 200u, 1144u, 1145u, 2000u}) {
    SCOPED_TRACE(size);
    std::string bytes = caller_file(size);
    files_.write_file("PCBOARD.SYS", bytes);
    read_caller_info();
    EXPECT_EQ(caller_info().main_count, std::min<std::size_t>(size, 144));
    EXPECT_EQ(caller_info().ext_count, size > 144 ? std::min<std::size_t>(size - 144, 1000) : 0);
    write_caller_info();
    EXPECT_EQ(files_.read_file("PCBOARD.SYS"), expected_after_write(bytes));
  }
}

TEST_F(CallerInfoTest, ChangesInMemoryAreWrittenBack) {
  files_.write_file("PCBOARD.SYS", caller_file(200));
  read_caller_info();
  caller_info().put_i16(kMinutesLeft, -5);
  caller_info().main[kSysopExit] = 'X';
  write_caller_info();
  std::string written = files_.read_file("PCBOARD.SYS");
  ASSERT_EQ(written.size(), 200u);
  EXPECT_EQ(written[kSysopExit], 'X');
  EXPECT_EQ(static_cast<std::uint8_t>(written[kMinutesLeft]), 0xFB);
  EXPECT_EQ(static_cast<std::uint8_t>(written[kMinutesLeft + 1]), 0xFF);
}

TEST_F(CallerInfoTest, ShortFileReadsZerosBeyondItsEnd) {
  files_.write_file("PCBOARD.SYS", caller_file(100));
  read_caller_info();
  EXPECT_EQ(caller_info().main[120], 0);
  EXPECT_EQ(caller_info().get_u16(kConference16), 0);
}

TEST_F(CallerInfoTest, NotLoggedInIsFatalAndDeletesTheDoorBatchFile) {
  struct Case {
    const char* what;
    std::string bytes;
    char mode;
    bool bat_deleted;
    const char* u;
  };
  std::string blank_name = caller_file(144);
  blank_name.replace(kFullName, 25, std::string(25, ' '));
  std::string control_name = caller_file(144);
  control_name[kFullName] = '\x01';
  std::string minus_one = caller_file(144);
  minus_one.replace(kRecordNumber, 2, "-1");
  std::string blanks = caller_file(144);
  blanks.replace(kRecordNumber, 2, "  ");
  const Case cases[] = {
      {"name blank", blank_name, '-', true, "U=2"},
      {"name a control character", control_name, 'N', true, "U=2"},
      {"record number -1", minus_one, 'R', true, "U=12,589"},
      {"record number blanks", blanks, 'K', false, "U=8,224"},
      {"empty file", std::string(), '-', true, "U=0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    files_.write_file("PCBOARD.SYS", k.bytes);
    files_.write_file("$DOOR.BAT", "door");
    files_.write_file("$door.err", "");
    session().session_mode = k.mode;
    EXPECT_EXIT(read_caller_info(), ::testing::ExitedWithCode(99), "");
    EXPECT_EQ(files_.has_file("$DOOR.BAT"), !k.bat_deleted);
    std::string log = files_.read_file("$door.err");
    EXPECT_NE(log.find(std::string("Not Logged In or Invalid User Number in PCBOARD.SYS! ") + k.u),
              std::string::npos)
        << log;
    // Nothing of PCBoard's is written after a fatal error.
    EXPECT_EQ(files_.read_file("PCBOARD.SYS"), k.bytes);
  }
}

TEST_F(CallerInfoTest, MissingFileIsFatalWithCode9990) {
  EXPECT_EXIT(read_caller_info(), ::testing::ExitedWithCode(99), "");
  EXPECT_NE(files_.read_file("$door.err").find("[9,990] Can't open: PCBOARD.SYS"),
            std::string::npos)
      << files_.read_file("$door.err");
}

TEST_F(CallerInfoTest, ReadFailureAfterTheOpenWritesNothing) {
  std::string bytes = caller_file(144);
  files_.write_file("PCBOARD.SYS", bytes);
  files_.fail_read(1, 31, platform::FakeFiles::kForever);
  env_.set("RETRY_COUNT", "1");
  reset_dos_files();
  EXPECT_EXIT(read_caller_info(), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(files_.read_file("PCBOARD.SYS"), bytes);
}

TEST_F(CallerInfoTest, WriteBackThatCannotCreateIsFatalWithCode112) {
  files_.write_file("PCBOARD.SYS", caller_file(144));
  read_caller_info();
  files_.write_file("$door.err", "");
  files_.fail_create(1, 5);
  EXPECT_EXIT(write_caller_info(), ::testing::ExitedWithCode(99), "");
  // Refused for its permissions: the words say so, with the host path.
  EXPECT_NE(files_.read_file("$door.err")
                .find("[112] Permission denied: PCBOARD.SYS (" + files_.path("PCBOARD.SYS") + ")"),
            std::string::npos)
      << files_.read_file("$door.err");
}

TEST(CallerInfoFields, NumbersAreLittleEndianAndTextIsPadded) {
  CallerInfo c;
  c.put_i16(52, -2);
  EXPECT_EQ(c.main[52], 0xFE);
  EXPECT_EQ(c.main[53], 0xFF);
  EXPECT_EQ(c.get_i16(52), -2);
  EXPECT_EQ(c.get_u16(52), 65534);
  c.put_field(25, 4, "AB");
  EXPECT_EQ(c.field(25, 4), "AB  ");
  c.put_field(25, 4, "ABCDEFG");
  EXPECT_EQ(c.field(25, 5), std::string_view("ABCD\0", 5));
}

}  // namespace
}  // namespace board

namespace board {
namespace {

// A kill (here: a failed write, which ends the door) during the write-back leaves the old
// file whole, never an empty one that reads as "Not Logged In".
TEST_F(CallerInfoTest, AWriteBackCutShortLeavesTheOldFileWhole) {
  std::string bytes = caller_file(200);
  files_.write_file("PCBOARD.SYS", bytes);
  read_caller_info();
  files_.fail_write(2, 39);  // the extension block
  EXPECT_EXIT(write_caller_info(), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(files_.read_file("PCBOARD.SYS"), bytes);
  files_.clear_faults();
  reset_dos_files();
  read_caller_info();  // still logged in
  EXPECT_EQ(caller_info().main_count, 144);
}

}  // namespace
}  // namespace board
