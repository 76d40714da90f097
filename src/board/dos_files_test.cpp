// The retrying DOS file layer on fake files, a fake clock and a fake environment: retries,
// report lines and pauses, names for messages, append positioning and the verified
// operations' fatal messages.
#include "board/dos_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/board_config.h"
#include "console/console_state.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"

namespace board {
namespace {

std::vector<std::string>& reports() {
  static std::vector<std::string> lines;
  return lines;
}
void capture_report(std::string_view line) { reports().emplace_back(line); }

// In a death test's child: shows the message with its parameters, then ends as the fatal
// path would.
void print_fatal(std::string_view message) {
  const console::ConsoleState& c = console::console_state();
  std::fprintf(stderr, "%.*s|%s|%u|%u|%d\n", static_cast<int>(message.size()), message.data(),
               c.param4.str().c_str(), c.param5, c.param6, c.param7);
  std::_Exit(99);
}

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { restart(); }
  // Re-reads RETRY_COUNT, as a new run of the door would.
  void restart() {
    reset_dos_files();
    dos_file_state().report_hook = capture_report;
    dos_file_state().fatal_hook = print_fatal;
    reports().clear();
  }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles fs;
};

TEST_F(DosFilesTest, RetryCountFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    int retries;
  } cases[] = {{nullptr, 5}, {"0", 5},  {"abc", 5}, {"", 5},      {"3x", 5}, {"1", 1},
               {"12", 12},   {" 3", 3}, {"-1", -1}, {"40000", 5}, {"+2", 2}};
  for (const Case& c : cases) {
    if (c.value)
      env.set("RETRY_COUNT", c.value);
    else
      env.unset("RETRY_COUNT");
    restart();
    EXPECT_EQ(dos_file_state().retry_count, c.retries) << (c.value ? c.value : "unset");
  }
}

TEST_F(DosFilesTest, MissingFileFailsQuietly) {
  EXPECT_EQ(dos_open("NOSUCH.DAT", 0), -1);
  EXPECT_EQ(dos_file_state().last_error, kErrFileNotFound);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(clock.slept_ms(), 0u);
  EXPECT_EQ(fs.opens(), 1);
}

TEST_F(DosFilesTest, MissingDirectoryIsReportedOnceWithoutRetries) {
  EXPECT_EQ(dos_open("NODIR\\FILE.DAT", 0), -1);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], " DOS error [DIR NOT FOUND] on file [NODIR\\FILE.DAT] during [OPEN]");
  EXPECT_EQ(clock.slept_ms(), 3000u);
  EXPECT_EQ(fs.opens(), 1);
  EXPECT_EQ(dos_file_state().result, 65535);
}

TEST_F(DosFilesTest, LockedFileIsRetriedWithAReportAndPauseEach) {
  fs.make_dir("pcb");
  fs.write_file("pcb/USERS", "x");
  env.set("PORCHLIGHT_DRIVE_C", fs.dir());
  struct Case {
    const char* retry_count;
    int attempts;
  } cases[] = {{nullptr, 5}, {"1", 1}, {"3", 3}, {"-2", 0}};
  for (const Case& c : cases) {
    if (c.retry_count)
      env.set("RETRY_COUNT", c.retry_count);
    else
      env.unset("RETRY_COUNT");
    restart();
    fs.fail_open_locked(1, platform::FakeFiles::kForever);
    int opens_before = fs.opens();
    std::uint64_t slept_before = clock.slept_ms();
    EXPECT_EQ(dos_open("C:\\PCB\\USERS", 2), -1);
    EXPECT_EQ(fs.opens() - opens_before, c.attempts);
    EXPECT_EQ(static_cast<int>(reports().size()), c.attempts);
    EXPECT_EQ(clock.slept_ms() - slept_before, 3000u * c.attempts);
    for (const std::string& line : reports())
      EXPECT_EQ(line, " DOS error [ACCESS DENIED] on file [C:\\PCB\\USERS] during [OPEN]");
  }
  // Freed on the third attempt: the open succeeds after two reports.
  env.unset("RETRY_COUNT");
  restart();
  fs.fail_open_locked(1, 2);
  EXPECT_EQ(dos_open("C:\\PCB\\USERS", 2), 5);
  EXPECT_EQ(reports().size(), 2u);
}

TEST_F(DosFilesTest, APermissionRefusalIsReportedOnceAndNotRetried) {
  // The refusal's entry in the logs is another test's: here only the report lines count.
  dos_file_state().report_refusals = false;
  fs.write_file("F.DAT", "0123456789");
  fs.fail_open(1, kErrAccessDenied, platform::FakeFiles::kForever);
  std::uint64_t slept_before = clock.slept_ms();
  EXPECT_EQ(dos_open("F.DAT", 0), -1);
  EXPECT_EQ(dos_file_state().last_error, kErrAccessDenied);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], " DOS error [ACCESS DENIED] on file [F.DAT] during [OPEN]");
  EXPECT_EQ(clock.slept_ms() - slept_before, 3000u);
  fs.clear_faults();

  // Reads: a permission refusal once, another node's lock for each attempt.
  int h = dos_open("F.DAT", 0);
  ASSERT_GE(h, 0);
  reports().clear();
  fs.fail_read(1, kErrAccessDenied, platform::FakeFiles::kForever);
  EXPECT_EQ(dos_read(h, nullptr, 0), -1);
  EXPECT_EQ(reports().size(), 1u);
  fs.clear_faults();
  reports().clear();
  fs.fail_read_locked(1, 2);
  char buf[4];
  EXPECT_EQ(dos_read(h, buf, 4), 4);
  EXPECT_EQ(reports().size(), 2u);
  dos_close(h);
}

// A file refused for its permissions when the door opens it to read is not a missing file:
// the error log gets an entry and the caller log lines that name it, "permission denied" and
// its host path, once however often it is tried.  A missing file, another node's lock and a
// refused write (which the caller's own failure reports) add nothing there.
TEST_F(DosFilesTest, AReadRefusedForItsPermissionsIsReportedOnceInTheLogs) {
  reset_board_config();
  board_config().caller_log_path = "CALLER";
  fs.write_file("JOHNDOE.CMT", "x");
  fs.write_file("LOCKED.DAT", "x");
  fs.make_unreadable("JOHNDOE.CMT");
  fs.make_read_only("LOCKED.DAT");
  EXPECT_EQ(dos_open("JOHNDOE.CMT", 0), -1);
  EXPECT_TRUE(dos_file_state().last_refused);
  EXPECT_TRUE(read_refused("JOHNDOE.CMT"));
  const std::string err = fs.read_file("$door.err");
  EXPECT_EQ(err.substr(err.find("\r\n")),
            "\r\n Can't read JOHNDOE.CMT: permission denied (" + fs.path("JOHNDOE.CMT") + ")\r\n");
  const std::string log = fs.read_file("CALLER");
  std::string first = "      Can't read JOHNDOE.CMT: permission denied";
  first.resize(62, ' ');
  EXPECT_EQ(log.substr(0, 64), first + "\r\n");
  std::string host_lines;
  for (std::size_t at = 64; at + 64 <= log.size(); at += 64) host_lines += log.substr(at + 6, 56);
  EXPECT_EQ(host_lines.substr(0, host_lines.find_last_not_of(' ') + 1), fs.path("JOHNDOE.CMT"));

  EXPECT_EQ(dos_open("JOHNDOE.CMT", 0), -1);
  EXPECT_EQ(dos_open("NOSUCH.CMT", 0), -1);
  EXPECT_FALSE(dos_file_state().last_refused);
  EXPECT_EQ(dos_open("LOCKED.DAT", 2), -1);
  EXPECT_TRUE(dos_file_state().last_refused);
  EXPECT_GE(dos_open("LOCKED.DAT", 0), 0);
  fs.fail_open_locked(1, platform::FakeFiles::kForever);
  EXPECT_EQ(dos_open("LOCKED.DAT", 0), -1);
  EXPECT_FALSE(dos_file_state().last_refused);
  fs.clear_faults();
  EXPECT_EQ(fs.read_file("$door.err"), err);
  EXPECT_EQ(fs.read_file("CALLER"), log);
  EXPECT_FALSE(read_refused("NOSUCH.CMT"));
}

TEST_F(DosFilesTest, OtherErrorsShowTheirNumber) {
  fs.write_file("F", "x");
  fs.fail_create(1, 82);
  EXPECT_EQ(dos_create("NEW.DAT  "), -1);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], " DOS error [82] on file [NEW.DAT] during [CREAT]");
}

TEST_F(DosFilesTest, NamesAreTrimmedAndEmptyNamesDoNothing) {
  fs.write_file("F.TXT", "x");
  int h = dos_open("F.TXT \t\r\n", 0);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(dos_file_state().last_dos_file, "F.TXT");
  EXPECT_EQ(dos_open("   ", 0), -1);
  EXPECT_EQ(dos_create(""), -1);
  EXPECT_FALSE(file_exists(" "));
  EXPECT_EQ(fs.opens() + fs.creates(), 1);
  // Names are cut to 64 characters, as DOS was given them.
  std::string long_name(70, 'A');
  EXPECT_EQ(dos_open(long_name, 0), -1);
  EXPECT_EQ(dos_file_state().last_dos_file.size(), 64u);
}

TEST_F(DosFilesTest, FileExistsFindsAnyEntry) {
  fs.make_dir("SUBDIR");
  fs.write_file("Ballot.Dat", "");
  EXPECT_TRUE(file_exists("SUBDIR"));
  EXPECT_TRUE(file_exists("BALLOT.DAT"));
  EXPECT_FALSE(file_exists("NOPE"));
  EXPECT_TRUE(reports().empty());
}

TEST_F(DosFilesTest, HandlesTwoToTenAreNamedForMessages) {
  std::vector<int> handles;
  for (int i = 0; i < 7; ++i) {
    std::string name = "FILE" + std::to_string(i);
    fs.write_file(name, "");
    handles.push_back(dos_open(name, 0));
  }
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 11);
  name_handle(6);
  EXPECT_EQ(dos_file_state().last_dos_file, "FILE1");
  EXPECT_EQ(console::console_state().param4, "FILE1");
  file_exists("OTHER");
  name_handle(11);  // beyond 10: the last name-taking call stays
  EXPECT_EQ(dos_file_state().last_dos_file, "OTHER");
  EXPECT_EQ(console::console_state().param4, "OTHER");
}

TEST_F(DosFilesTest, ReadOfALockedRegionIsRetried) {
  fs.write_file("GBLSTATS.DAT", "0123456789");
  int h = dos_open("GBLSTATS.DAT", 2);
  file_exists("SOMETHING.ELSE");
  fs.hold_lock("GBLSTATS.DAT", 0, 0, 2);
  char buf[10];
  EXPECT_EQ(dos_read(h, buf, 10), 10);
  ASSERT_EQ(reports().size(), 2u);
  // The report names the handle's own file, not the last name used.
  EXPECT_EQ(reports()[0], " DOS error [ACCESS DENIED] on file [GBLSTATS.DAT] during [READ]");
  EXPECT_EQ(clock.slept_ms(), 6000u);

  reports().clear();
  dos_seek(h, 0, 0);
  fs.hold_lock("GBLSTATS.DAT", 0, 0);
  EXPECT_EQ(dos_read(h, buf, 10), -1);
  EXPECT_EQ(reports().size(), 5u);

  // Any other error is not retried.
  reports().clear();
  fs.release_lock();
  fs.fail_read(1, 30, platform::FakeFiles::kForever);
  EXPECT_EQ(dos_read(h, buf, 10), -1);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], " DOS error [30] on file [GBLSTATS.DAT] during [READ]");
}

TEST_F(DosFilesTest, ReadWithoutAttemptsReturnsMinusOne) {
  fs.write_file("F", "abc");
  int h = dos_open("F", 0);
  env.set("RETRY_COUNT", "-1");
  restart();
  char buf[3];
  EXPECT_EQ(dos_read(h, buf, 3), -1);
  EXPECT_EQ(fs.reads(), 0);
  EXPECT_TRUE(reports().empty());
}

TEST_F(DosFilesTest, WritesSetTheShortWriteFlag) {
  int h = dos_create("OUT.DAT");
  dos_write(h, "abcd", 4);
  EXPECT_FALSE(dos_file_state().short_write);
  EXPECT_EQ(dos_file_state().result, 4);
  fs.short_write(1, 2);
  dos_write(h, "efgh", 4);
  EXPECT_TRUE(dos_file_state().short_write);
  EXPECT_EQ(dos_file_state().result, 2);
  EXPECT_TRUE(reports().empty());
  fs.fail_write(1, kErrAccessDenied);
  dos_write(h, "ijkl", 4);
  EXPECT_TRUE(dos_file_state().short_write);
  EXPECT_EQ(dos_file_state().result, 65535);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], " DOS error [ACCESS DENIED] on file [OUT.DAT] during [WRITE]");
  dos_close(h);
  EXPECT_EQ(fs.read_file("OUT.DAT"), "abcdef");
}

TEST_F(DosFilesTest, SeeksKeepTheirPosition) {
  fs.write_file("F", std::string(1000, 'x'));
  int h = dos_open("F", 0);
  ASSERT_TRUE(dos_seek(h, 10, 0));
  ASSERT_TRUE(dos_seek(h, -3, 1));
  EXPECT_EQ(dos_file_state().position, 7);
  ASSERT_TRUE(dos_seek(h, 0, 2));
  EXPECT_EQ(dos_file_state().position, 1000);
  // The record offset is an unsigned 32-bit product, not a 16-bit one.
  ASSERT_TRUE(dos_seek_record(h, 300, 400, 0));
  EXPECT_EQ(dos_file_state().position, 120000);
  EXPECT_EQ(dos_file_state().result, 120000 & 0xFFFF);
  EXPECT_FALSE(dos_seek(h, -5, 0));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0], " DOS error [25] on file [F] during [LSEEK]");
}

TEST_F(DosFilesTest, SeekTextEndLandsOnTheEndOfFileMark) {
  struct Case {
    std::string content;
    std::int32_t position;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"abc\x1A", 3},
      // A mark with text after it is data: the append goes after the text.
      {"ab\x1A"
       "cd",
       5},
      {"ab\x1A"
       "cd\x1A\x1A",
       5},
      {std::string(100, 'x') + "\x1A" + std::string(20, 'y') + "\x1A", 121},
      {"\x1A\x1A\x1A", 0},
      {std::string(127, 'x') + "\x1A", 127},  // one full block
      {std::string(128, 'x') + "\x1A", 128},  // the mark opens the second block
      {std::string(50, 'x') + "\x1A" + std::string(149, 'y'), 200},  // not in the last block
      {std::string(130, 'x') + "\x1A\x1A", 130},
  };
  for (const Case& c : cases) {
    fs.write_file("T.TXT", c.content);
    int h = dos_open("T.TXT", 2);
    seek_text_end(h);
    EXPECT_EQ(dos_file_state().position, c.position) << c.content.size();
    dos_close(h);
  }
}

// An append finds the end as seek_text_end does and ends a line left open first; one cut
// short (a full disk that takes part of the text and then nothing more, a file that may grow
// no further) leaves the file as it was, so the next append starts on a line of its own.
TEST_F(DosFilesTest, AppendsEndAnOpenLineFirstAndAFailedOneLeavesTheFileAsItWas) {
  enum class Fault { kNone, kShortWrite, kDiskFull, kRefused };
  struct Case {
    std::string before;
    Fault fault;
    std::string after;
  } cases[] = {
      {"", Fault::kNone, "new\r\n"},
      {"old\r\n", Fault::kNone, "old\r\nnew\r\n"},
      {"old", Fault::kNone, "old\r\nnew\r\n"},
      {"old\r", Fault::kNone, "old\r\nnew\r\n"},
      {"old\n", Fault::kNone, "old\nnew\r\n"},  // a line feed ends a line for every reader
      {"old\r\n\x1A", Fault::kNone, "old\r\nnew\r\n"},
      {"old\x1A\x1A", Fault::kNone, "old\r\nnew\r\n"},
      {std::string(127, 'x') + "\r\n\x1A", Fault::kNone, std::string(127, 'x') + "\r\nnew\r\n"},
      {std::string(128, 'x') + "\x1A", Fault::kNone, std::string(128, 'x') + "\r\nnew\r\n"},
      {"old\r\n", Fault::kShortWrite, "old\r\n"},
      {"old", Fault::kShortWrite, "old"},
      {"old\r\n\x1A\x1A", Fault::kShortWrite, "old\r\n\x1A\x1A"},
      {"old\r\n", Fault::kDiskFull, "old\r\n"},
      {"old\r\n\x1A", Fault::kDiskFull, "old\r\n"},  // no room even for the mark again
      {"old\r\n", Fault::kRefused, "old\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before) + " fault " +
                 std::to_string(static_cast<int>(c.fault)));
    fs.clear_faults();
    fs.write_file("T.TXT", c.before);
    const int h = dos_open_append("T.TXT");
    ASSERT_GE(h, 0);
    switch (c.fault) {
      case Fault::kNone:
        break;
      case Fault::kShortWrite:
        fs.short_write(1, 2);
        break;
      case Fault::kDiskFull:
        fs.short_write(1, 2);
        fs.fail_write(2, platform::kDosDiskFull, platform::FakeFiles::kForever);
        break;
      case Fault::kRefused:
        fs.fail_write(1, kErrAccessDenied);
        break;
    }
    EXPECT_EQ(dos_append_text(h, "new\r\n"), c.fault == Fault::kNone);
    EXPECT_EQ(dos_file_state().short_write, c.fault != Fault::kNone);
    dos_close(h);
    EXPECT_EQ(fs.read_file("T.TXT"), c.after);
  }
  // A missing file is made.
  fs.clear_faults();
  const int h = dos_open_append("NEW.TXT");
  EXPECT_TRUE(dos_append_text(h, "first\r\n"));
  dos_close(h);
  EXPECT_EQ(fs.read_file("NEW.TXT"), "first\r\n");
}

TEST_F(DosFilesTest, RenameDeleteAndLength) {
  fs.write_file("OLD", "12345");
  EXPECT_TRUE(dos_rename("OLD ", "NEW"));
  EXPECT_FALSE(file_exists("OLD"));
  int h = dos_open("NEW", 0);
  EXPECT_EQ(dos_file_length(h), 5);
  dos_close(h);
  EXPECT_EQ(dos_file_length(h), -1);
  dos_delete("NEW");
  EXPECT_FALSE(file_exists("NEW"));
  dos_delete("NEW");  // never reported
  EXPECT_FALSE(dos_rename("NEW", "OTHER"));
  EXPECT_TRUE(reports().empty());
}

TEST_F(DosFilesTest, CreateNewLeavesAnExistingFile) {
  fs.write_file("VOTES", "keep");
  EXPECT_EQ(dos_create_new("VOTES"), -1);
  EXPECT_EQ(dos_file_state().last_error, 80);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(fs.read_file("VOTES"), "keep");
  EXPECT_GE(dos_create_new("FRESH"), 5);
}

TEST_F(DosFilesTest, LocksWaitForTheOtherNode) {
  fs.write_file("STATS", "x");
  int h = dos_open("STATS", 2);
  fs.hold_lock("STATS", 0, 0, 3);
  EXPECT_TRUE(dos_lock(h, 0, 0));
  EXPECT_EQ(clock.slept_ms(), 300u);  // three tries, 100 ms apart
  dos_unlock(h, 0, 0);
}

// Records: 4-byte records in a 3-record file.
class RecordTest : public DosFilesTest {
 protected:
  void SetUp() override {
    DosFilesTest::SetUp();
    fs.write_file("USERS", "AAAABBBBCCCC");
  }
};

TEST_F(RecordTest, ReadsAndWritesRecords) {
  char rec[4];
  read_record("USERS", 1, rec, 4);
  EXPECT_EQ(std::string(rec, 4), "BBBB");
  write_record("USERS", 1, "bbbb", 4);
  write_record("USERS", 3, "DDDD", 4);  // index == count appends
  EXPECT_EQ(fs.read_file("USERS"), "AAAAbbbbCCCCDDDD");
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST_F(RecordTest, ReadBeyondTheEndIsFatal) {
  char rec[4];
  EXPECT_EXIT(read_record("USERS", 4, rec, 4), ::testing::ExitedWithCode(99),
              "ATTEMPTED READ BEYOND EOF, FN=\\$4\\$ N=\\$5W\\$ EOF=\\$6W\\$\\|USERS\\|4\\|3\\|");
  // An index equal to the count passes the check and then reads nothing.
  EXPECT_EXIT(read_record("USERS", 3, rec, 4), ::testing::ExitedWithCode(99),
              "READ FAILURE, FN=\\$4\\$ B=\\$5W\\$ N=\\$6W\\$ P=\\$7L\\$\\|USERS\\|4\\|0\\|12");
}

TEST_F(RecordTest, WriteBeyondTheEndIsFatal) {
  EXPECT_EXIT(write_record("USERS", 5, "EEEE", 4), ::testing::ExitedWithCode(99),
              "ATTEMPTED WRITE BEYOND EOF, FN=\\$4\\$ N=\\$5W\\$ EOF=\\$6W\\$\\|USERS\\|5\\|3\\|");
}

TEST_F(RecordTest, ShortWriteIsFatal) {
  fs.short_write(1, 3);
  EXPECT_EXIT(write_record("USERS", 0, "aaaa", 4), ::testing::ExitedWithCode(99),
              "WRITE FAILURE, FN=\\$4\\$ AX=\\$5W\\$ CX=\\$6W\\$\\|USERS\\|3\\|4\\|");
  fs.fail_write(1, kErrAccessDenied);
  EXPECT_EXIT(write_record("USERS", 0, "aaaa", 4), ::testing::ExitedWithCode(99),
              "WRITE FAILURE.*\\|USERS\\|65535\\|4\\|");
}

TEST_F(RecordTest, FailedReadIsFatalWithThePosition) {
  fs.fail_read(1, 30);
  char rec[4];
  EXPECT_EXIT(read_record("USERS", 2, rec, 4), ::testing::ExitedWithCode(99),
              "READ FAILURE.*\\|USERS\\|4\\|65535\\|8");
}

}  // namespace
}  // namespace board
