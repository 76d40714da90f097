// Tests of the USERS file access: record numbering and its failures, the caller's record
// with its expiry rule and conference, and the write-back of that one record.
#include "board/user_record.h"

#include <string>

#include "board/board_config.h"
#include "board/board_fixture.h"  // brings in GoogleTest
#include "board/caller_info.h"
#include "board/session.h"
#include "board/time_limits.h"
#include "console/console_state.h"

namespace board {
namespace {

using namespace user_offset;

// Runs the USERS record code on files and a clock that each test sets up itself. The fixture
// points the caller file at record 3, so loading and saving the caller act on the third record of
// whatever USERS image the test wrote. Tests build that image, call the code, then compare session
// state or the raw bytes of the file. Calls that end the program run inside EXPECT_EXIT, and their
// message is then looked up in the error log file.
class UserRecordTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    clock_.set_date(1992, 11, 2);
    // The time state is shared by the whole process. save_caller_record charges time first, so a
    // charge factor left by another test could add credit minutes to the caller file.
    reset_time_limits();
    board_config().users_path = "USERS";
    caller_info().main_count = CallerInfo::kMainSize;
    caller_info().put_field(caller_offset::kFullName, 25, "USER 3");
    caller_info().put_u16(caller_offset::kRecordNumber, 3);
  }

  std::string error_log() const { return files_.read_file("$door.err"); }
};

TEST_F(UserRecordTest, RecordsCountFromOne) {
  files_.write_file("USERS", users_file(10));
  UserRecord r;
  read_user_record(1, r);
  EXPECT_EQ(r.field(kName, 25).substr(0, 6), "USER 1");
  read_user_record(10, r);
  EXPECT_EQ(r.field(kName, 25).substr(0, 7), "USER 10");
  EXPECT_EQ(r.bytes[kSecurity], 10);
}

TEST_F(UserRecordTest, RecordsBeyondTheEndAreFatal) {
  struct Case {
    std::uint16_t number;
    const char* message;
  };
  // Record 11 has index 10, exactly at the end of ten records, so the read is tried and gets 0
  // bytes. Index 11 lies past the end and is refused under another message. Number 0 wraps to
  // index 65535.
  const Case cases[] = {
      {11, "READ FAILURE, FN=USERS B=400 N=0"},
      {12, "ATTEMPTED READ BEYOND EOF, FN=USERS N=11 EOF=10"},
      {0, "ATTEMPTED READ BEYOND EOF, FN=USERS N=65,535 EOF=10"},
      {65535, "ATTEMPTED READ BEYOND EOF, FN=USERS N=65,534 EOF=10"},
  };
  files_.write_file("USERS", users_file(10));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.number);
    // Emptied for each case, so a message left by the previous one cannot satisfy the search.
    files_.write_file("$door.err", "");
    UserRecord r;
    // The statement runs in a child process, so its exit does not end the test; the log is read
    // back from the file afterwards.
    EXPECT_EXIT(read_user_record(k.number, r), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(error_log().find(k.message), std::string::npos) << error_log();
  }
}

// A USERS file that ends in part of a record: the whole records read, the part does not.
TEST_F(UserRecordTest, APartialLastRecordIsNeverRead) {
  std::string bytes = users_file(3);
  // Leaves 1050 bytes: record 3 starts at 800 and has only 250 left, the N=250 of the message.
  bytes.resize(bytes.size() - 150);
  files_.write_file("USERS", bytes);
  UserRecord r;
  read_user_record(2, r);
  EXPECT_EQ(r.field(kName, 25).substr(0, 6), "USER 2");
  EXPECT_EXIT(read_user_record(3, r), ::testing::ExitedWithCode(99), "");
  EXPECT_NE(error_log().find("READ FAILURE, FN=USERS B=400 N=250"), std::string::npos)
      << error_log();
}

TEST_F(UserRecordTest, MissingUsersFileIsFatalWithCode9999) {
  UserRecord r;
  // No USERS was written here. Reading reports code 9,999, while opening for a write passes 9998.
  EXPECT_EXIT(read_user_record(1, r), ::testing::ExitedWithCode(99), "");
  EXPECT_NE(error_log().find("[9,999] Can't open: USERS"), std::string::npos) << error_log();
}

TEST_F(UserRecordTest, WriteReplacesOneRecordOrAppendsOne) {
  files_.write_file("USERS", users_file(4));
  write_user_record(2, test_user("CHANGED", 77));
  // Index 4 equals the record count, so the write lands at byte 1600 and the file grows to 2000
  // bytes.
  write_user_record(5, test_user("APPENDED", 78));
  std::string bytes = files_.read_file("USERS");
  ASSERT_EQ(bytes.size(), 5u * 400);
  EXPECT_EQ(bytes.substr(400, 7), "CHANGED");
  EXPECT_EQ(bytes.substr(800, 6), "USER 3");
  EXPECT_EQ(bytes.substr(1600, 8), "APPENDED");
  // Index 6 would leave a gap after the five records, so it is refused rather than padded.
  EXPECT_EXIT(write_user_record(7, test_user("FAR", 1)), ::testing::ExitedWithCode(99), "");
  EXPECT_NE(error_log().find("ATTEMPTED WRITE BEYOND EOF, FN=USERS N=6 EOF=5"), std::string::npos)
      << error_log();
}

TEST_F(UserRecordTest, ExpiryDecidesTheSecurityLevel) {
  struct Case {
    bool enforce;
    const char* expires;
    int level;
  };
  // Dates compare as text against 921102. The leading '0' is tested first; otherwise "000000"
  // would sort before today and give the expired level, 5.
  const Case cases[] = {
      {true, "000000", 40}, {true, "0ABCDE", 40},  // a leading 0: never expires
      {true, "921102", 40},                        // expires today: still valid
      {true, "921101", 5},                         // expired yesterday
      {true, "921103", 40}, {true, "911231", 5},  {false, "921101", 40},  // expiry not enforced
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expires);
    board_config().enforce_expiration = k.enforce;
    UserRecord r = test_user("USER 3", 40);
    r.put_field(kExpireDate, 6, k.expires);
    std::string bytes = users_file(2);
    // Two records fill 800 bytes, so the appended one becomes record 3, the caller's.
    bytes.append(reinterpret_cast<const char*>(r.bytes), UserRecord::kSize);
    files_.write_file("USERS", bytes);
    load_caller_record();
    EXPECT_EQ(session().caller_security, k.level);
  }
}

TEST_F(UserRecordTest, ConferenceAndCallerName) {
  struct Case {
    std::uint8_t byte192;
    std::uint16_t word398;
    std::uint16_t conference;
  };
  // Both 0 and 255 hand over to the 16-bit word. 254 is the highest byte used as it stands, and
  // the differing word 1 shows that the word is then ignored.
  const Case cases[] = {{0, 300, 300}, {255, 300, 300}, {7, 300, 7}, {254, 1, 254}};
  for (const Case& k : cases) {
    UserRecord r = test_user("USER 3", 40);
    r.bytes[kLastConf] = k.byte192;
    r.put_u16(kConf16, k.word398);
    std::string bytes = users_file(2);
    bytes.append(reinterpret_cast<const char*>(r.bytes), UserRecord::kSize);
    files_.write_file("USERS", bytes);
    load_caller_record();
    EXPECT_EQ(session().current_conference, k.conference);
  }
  EXPECT_EQ(session().caller_name, "USER 3");
}

TEST_F(UserRecordTest, PageLengthComesFromTheCallersRecord) {
  UserRecord r = test_user("USER 3", 40);
  r.bytes[kPageLength] = 40;
  std::string bytes = users_file(2);
  bytes.append(reinterpret_cast<const char*>(r.bytes), UserRecord::kSize);
  files_.write_file("USERS", bytes);
  // Starts at a different value, so the 40 can only come from the record.
  console::console_state().page_length = 23;
  load_caller_record();
  EXPECT_EQ(console::console_state().page_length, 40);
}

TEST_F(UserRecordTest, SaveWritesTheCallersOwnRecord) {
  files_.write_file("USERS", users_file(4));
  load_caller_record();
  // Now differs from the copy kept at load, which is what makes the save keep 99 instead of the
  // level on disk.
  caller_record().bytes[kSecurity] = 99;
  caller_record().bytes[kDeleteFlag] = 'Y';
  save_caller_record();
  std::string bytes = files_.read_file("USERS");
  ASSERT_EQ(bytes.size(), 4u * 400);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[800 + kSecurity]), 99);
  EXPECT_EQ(bytes[800 + kDeleteFlag], 'Y');
  // Record 3 covers bytes 800 to 1199; everything on either side must come through unchanged.
  EXPECT_EQ(bytes.substr(0, 800), users_file(4).substr(0, 800));
  EXPECT_EQ(bytes.substr(1200), users_file(4).substr(1200));
}

TEST(UserRecordFields, TodayIsYymmdd) {
  platform::ScopedFakeClock clock;
  clock.set_date(2003, 4, 5);
  EXPECT_EQ(today_yymmdd(), "030405");
}

}  // namespace
}  // namespace board

namespace board {
namespace {

TEST_F(UserRecordTest, WritesAreCommittedAndLocksNest) {
  files_.write_file("USERS", users_file(4));
  int commits = files_.commits();
  lock_user_record(3);
  // The number matches the held lock, so this writes through the held handle and returns without
  // committing.
  write_user_record(3, test_user("USER 3", 9));
  // The inner write's own lock and release leave the outer lock held.
  std::uint16_t number = 0;
  EXPECT_TRUE(user_record_locked(&number));
  EXPECT_EQ(number, 3);
  unlock_user_record();
  EXPECT_FALSE(user_record_locked());
  // One commit, made by the release; a second would mean the write had also committed by itself.
  EXPECT_EQ(files_.commits() - commits, 1);
}

// A verdict on another node raised the caller's level while this session ran: the
// write-back keeps it, and this session's own changes still go out.
TEST_F(UserRecordTest, TheWriteBackKeepsALevelSetElsewhereMeanwhile) {
  files_.write_file("USERS", users_file(4));
  load_caller_record();
  // Plays the other node: it changes the file alone, leaving this session's record and its as-read
  // copy at the old level.
  write_user_record(3, [] {
    UserRecord r = test_user("USER 3", 30);
    r.bytes[kDeleteFlag] = 'Y';
    return r;
  }());
  // Times on is not one of the two fields merged from disk, so this session's value is written as
  // it is.
  caller_record().put_u16(kTimesOn, 12);
  save_caller_record();
  UserRecord back;
  read_user_record(3, back);
  EXPECT_EQ(back.bytes[kSecurity], 30);
  EXPECT_EQ(back.bytes[kDeleteFlag], 'Y');
  EXPECT_EQ(back.get_u16(kTimesOn), 12);
  // A level this session set itself wins.
  caller_record().bytes[kSecurity] = 40;
  // The first save refreshed the as-read copy to 30, so 40 counts as this session's own change.
  save_caller_record();
  read_user_record(3, back);
  EXPECT_EQ(back.bytes[kSecurity], 40);
}

}  // namespace
}  // namespace board
