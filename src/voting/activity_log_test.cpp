// The activity log: its first line on a new log, one line per call, appended after a
// trailing end-of-file mark.
#include "voting/activity_log.h"

#include "voting/door_files_fixture.h"

namespace voting {
namespace {

// Drives log_activity through the fixture's files and compares the whole log byte for byte, so a
// lost or doubled line end shows up as well as wrong text.
class ActivityLogTest : public DoorFilesTest {
 protected:
  void SetUp() override {
    DoorFilesTest::SetUp();
    // log_activity reads this path again on each call, so a test can point it elsewhere later.
    voting_config().log_path = "PORCHLT.LOG";
  }
};

TEST_F(ActivityLogTest, NewLogBeginsWithItsHeaderLine) {
  log_activity("JOHN DOE voted in! -> 5:0");
  EXPECT_EQ(fs.read_file("PORCHLT.LOG"),
            "* New Log File Created *\r\nJOHN DOE voted in! -> 5:0\r\n");
  // The log now has a length above zero, so the header is not written twice.
  log_activity("Access Upgraded to 30");
  EXPECT_EQ(fs.read_file("PORCHLT.LOG"),
            "* New Log File Created *\r\nJOHN DOE voted in! -> 5:0\r\nAccess Upgraded to 30\r\n");
}

TEST_F(ActivityLogTest, AppendsToAnOldLogAfterItsEndMark) {
  fs.write_file("PORCHLT.LOG", "old line\r\n\x1A");
  log_activity("new line");
  // The old file's 11 bytes rule out a header, and the new line starts where the 0x1A stood.
  EXPECT_EQ(fs.read_file("PORCHLT.LOG"), "old line\r\nnew line\r\n");
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST_F(ActivityLogTest, ALineCutShortIsTakenBackAndAnOpenLineIsEnded) {
  fs.write_file("PORCHLT.LOG", "old line\r\n");
  EXPECT_EXIT(
      {
        fs.short_write(1, 5);
        log_activity("JOHN DOE voted in! -> 5:0");
      },
      ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(fs.read_file("PORCHLT.LOG"), "old line\r\n");
  // With no CR LF at its end, this line must be closed first; log_has_room reserves two bytes for
  // that case.
  fs.write_file("PORCHLT.LOG", "cut by a crash");
  log_activity("Access Upgraded to 30");
  EXPECT_EQ(fs.read_file("PORCHLT.LOG"), "cut by a crash\r\nAccess Upgraded to 30\r\n");
}

TEST_F(ActivityLogTest, ALogThatCannotBeWrittenIsFatal) {
  // The failure comes before the lock is taken and ends the door through io_failure.
  voting_config().log_path = "NODIR\\PORCHLT.LOG";
  EXPECT_EXIT(log_activity("x"), ::testing::ExitedWithCode(99), "");
}

}  // namespace
}  // namespace voting
