// The host file services as the door sees them: DOS paths, handle numbers, error codes,
// DOS's zero-byte write and the record locks; and the fakes other tests build on.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_memory.h"

namespace platform {
namespace {

// Each FilesTest case gets fresh fakes for the environment, the clock and the file tree, lays out
// its files through fs, then works on them through files() as the door would and compares values
// and DOS errors. An opened handle comes back as the value of a FileResult and is narrowed to int
// for later calls. Order matters within a case: handle numbers, file positions, fault counts and
// lock attempts carry over from one call to the next. The plain TEST cases check the fake clock
// and the fake memory on their own.
class FilesTest : public ::testing::Test {
 protected:
  ScopedFakeEnvironment env;
  ScopedFakeClock clock;
  ScopedFakeFiles fs;
};

TEST_F(FilesTest, HandlesStartAtFiveAndReuseTheLowestFree) {
  fs.write_file("A", "a");
  int a = static_cast<int>(files().open("A", 0).value);
  int b = static_cast<int>(files().open("A", 0).value);
  int c = static_cast<int>(files().open("A", 0).value);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, 7);
  EXPECT_EQ(files().close(b), 0);
  // With 5 and 7 still open, the next open must fill the gap at 6 and not go on to 8.
  EXPECT_EQ(files().open("A", 0).value, 6);
  // b still holds 6, the number just given out again, so this close succeeds and the one after it
  // finds nothing open.
  EXPECT_EQ(files().close(b), 0);
  EXPECT_EQ(files().close(b), kDosInvalidHandle);
  // The null buffer must not be touched: the handle is refused first.
  EXPECT_EQ(files().read(b, nullptr, 1).error, kDosInvalidHandle);
}

TEST_F(FilesTest, ComponentsMatchExactlyThenWithoutCase) {
  fs.make_dir("pcb/Main");
  fs.write_file("pcb/Main/users", "U");
  for (const char* name : {"PCB\\MAIN\\USERS", "pcb/Main/users", "Pcb\\main\\Users"}) {
    FileResult r = files().open(name, 0);
    ASSERT_TRUE(r.ok()) << name;
    char c = 0;
    EXPECT_EQ(files().read(static_cast<int>(r.value), &c, 1).value, 1);
    EXPECT_EQ(c, 'U');
    files().close(static_cast<int>(r.value));
  }
  // A new file takes the name as given; an existing one of another case is reused.
  FileResult n = files().create("PCB\\MAIN\\NEWFILE.TXT");
  ASSERT_TRUE(n.ok());
  files().close(static_cast<int>(n.value));
  EXPECT_TRUE(fs.has_file("pcb/Main/NEWFILE.TXT"));
  FileResult t = files().create("PCB\\MAIN\\USERS");
  ASSERT_TRUE(t.ok());
  files().close(static_cast<int>(t.value));
  // The "U" is gone, which shows that create() emptied the existing file and did not make a second
  // one beside it.
  EXPECT_EQ(fs.read_file("pcb/Main/users"), "");
  // A host file system that ignores case finds users under this name too, so the name may exist as
  // long as it is empty.
  EXPECT_FALSE(fs.has_file("pcb/Main/USERS") && fs.read_file("pcb/Main/USERS") != "");
}

TEST_F(FilesTest, DosErrorCodes) {
  fs.make_dir("dir");
  fs.write_file("file", "x");
  // A missing last component is a file not found; a missing or unusable one before it is a path
  // not found. This test maps no drive Q, so that path fails at its drive.
  struct Case {
    const char* name;
    int error;
  } cases[] = {
      {"missing", kDosFileNotFound},
      {"nodir\\missing", kDosPathNotFound},
      {"file\\below", kDosPathNotFound},  // a file where a directory should be
      {"dir", kDosAccessDenied},          // a directory where a file should be
      {"Q:\\PCB\\USERS", kDosPathNotFound},
      {"", kDosFileNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(files().open(c.name, 0).error, c.error) << c.name;
  EXPECT_EQ(files().create("nodir\\x").error, kDosPathNotFound);
  EXPECT_EQ(files().create("dir").error, kDosAccessDenied);
  // The file exists, so the error can come only from the mode: 0 reads, 1 writes and 2 does both.
  EXPECT_EQ(files().open("file", 7).error, kDosInvalidAccess);
  EXPECT_EQ(files().remove("dir"), kDosAccessDenied);
  EXPECT_EQ(files().remove("missing"), kDosFileNotFound);
  EXPECT_TRUE(files().exists("DIR"));  // a directory counts
  EXPECT_TRUE(files().exists("FILE"));
  EXPECT_FALSE(files().exists("missing"));
}

TEST_F(FilesTest, PathEndsAtNulAndDrivesMapThroughTheEnvironment) {
  fs.make_dir("cdrive/PCB");
  fs.write_file("cdrive/PCB/USERS", "u");
  // The variable names the host directory that stands for the root of C:, so C:\PCB\USERS becomes
  // cdrive/PCB/USERS.
  env.set("PORCHLIGHT_DRIVE_C", fs.path("cdrive"));
  EXPECT_TRUE(files().exists("C:\\PCB\\USERS"));
  EXPECT_TRUE(files().exists("c:\\pcb\\users"));
  // The 18 bytes are the path's 12, a NUL, JUNK and the literal's own NUL. Without the explicit
  // length the view would stop at the first NUL and the test would show nothing.
  EXPECT_TRUE(files().exists(std::string_view("C:\\PCB\\USERS\0JUNK", 18)));
  EXPECT_FALSE(files().exists("D:\\PCB\\USERS"));
  // A native absolute path works as it is.
  EXPECT_TRUE(files().exists(fs.path("cdrive/PCB/USERS")));
}

TEST_F(FilesTest, AccessModesAreEnforced) {
  fs.write_file("f", "abc");
  int r = static_cast<int>(files().open("f", 0).value);
  int w = static_cast<int>(files().open("f", 1).value);
  char buf[4];
  EXPECT_EQ(files().write(r, "x", 1).error, kDosAccessDenied);
  EXPECT_EQ(files().read(w, buf, 1).error, kDosAccessDenied);
  EXPECT_EQ(files().write(w, "X", 1).value, 1);
  // Four bytes are asked for and three come: the end of the file shortens the count and is no
  // error. The X shows that r sees what w wrote while both are open, each at its own position.
  EXPECT_EQ(files().read(r, buf, 4).value, 3);
  EXPECT_EQ(std::string(buf, 3), "Xbc");
}

TEST_F(FilesTest, ZeroByteWriteSetsTheLengthToThePosition) {
  fs.write_file("f", "0123456789");
  int h = static_cast<int>(files().open("f", 2).value);
  EXPECT_EQ(files().seek(h, 4, 0).value, 4);
  EXPECT_TRUE(files().write(h, "", 0).ok());
  EXPECT_EQ(files().length(h).value, 4);
  // Origin 2 counts from the end, so 4 - 1 = 3 shows that seek uses the new length.
  EXPECT_EQ(files().seek(h, -1, 2).value, 3);
  files().close(h);
  EXPECT_EQ(fs.read_file("f"), "0123");
}

TEST_F(FilesTest, CreateNewNeverTruncates) {
  fs.write_file("Exists", "keep");
  // The name differs in case only, so it must find Exists and refuse.
  EXPECT_EQ(files().create_new("EXISTS").error, kDosFileExists);
  EXPECT_EQ(fs.read_file("Exists"), "keep");
  FileResult r = files().create_new("NEW");
  ASSERT_TRUE(r.ok());
  files().close(static_cast<int>(r.value));
  EXPECT_TRUE(fs.has_file("NEW"));
}

TEST_F(FilesTest, RenameRefusesAnExistingTarget) {
  fs.write_file("a", "A");
  fs.write_file("b", "B");
  EXPECT_EQ(files().rename("a", "b"), kDosAccessDenied);
  // This works only if the refused rename left "a" in place.
  EXPECT_EQ(files().rename("a", "C"), 0);
  EXPECT_EQ(fs.read_file("C"), "A");
  EXPECT_EQ(files().rename("missing", "d"), kDosFileNotFound);
}

// Closing one descriptor of a file drops all of a process's locks on it; the layer keeps
// such a descriptor open until the locks are released, so the lock survives.
TEST_F(FilesTest, LockSurvivesClosingAnotherHandleOfTheFile) {
  fs.write_file("f", "data");
  int locker = static_cast<int>(files().open("f", 2).value);
  EXPECT_EQ(files().lock(locker, 0, 0), 0);
  int other = static_cast<int>(files().open("f", 0).value);
  EXPECT_EQ(files().close(other), 0);
  EXPECT_EQ(files().open("f", 0).value, other);  // its number is free again at once
  // Our own locks never stand in our way.
  EXPECT_FALSE(files().locked_by_other(locker, 0, 0));
  char c;
  // other is now the number of the reopened handle, and the read passes while our own lock is
  // held.
  EXPECT_EQ(files().read(other, &c, 1).value, 1);
  EXPECT_EQ(files().unlock(locker, 0, 0), 0);
  EXPECT_EQ(files().close(locker), 0);
  EXPECT_EQ(files().close(other), 0);
}

TEST(FakeClockTest, SleepsAdvanceTimeAcrossMidnightAndMonths) {
  FakeClock c;
  c.set_time(LocalTime{1999, 12, 31, 23, 59, 58, 50});
  // 58.50 s plus 1.60 s is 60.10 s, which carries through minute, hour, day, month and year and
  // leaves 10 hundredths.
  c.sleep_ms(1600);
  LocalTime t = c.now();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 10);
  EXPECT_EQ(c.slept_ms(), 1600u);
  EXPECT_EQ(c.monotonic_ms(), 1600u);
  c.set_date(2024, 2, 28);
  // One whole day; 2024 is a leap year, so it lands on 29 February. Setting the date leaves the
  // monotonic count alone, while advancing adds to it.
  c.advance_ms(86'400'000);
  EXPECT_EQ(c.now().month, 2);
  EXPECT_EQ(c.now().day, 29);
  EXPECT_EQ(c.monotonic_ms(), 1600u + 86'400'000u);
}

TEST(FakeClockTest, ScopedFakesPutThePreviousOnesBack) {
  Clock* host = &clock();
  {
    ScopedFakeClock fake;
    EXPECT_EQ(&clock(), &fake);
    {
      // Each scoped fake restores the clock it found, here fake and not the host's, so nested ones
      // must end in reverse order.
      ScopedFakeClock inner;
      EXPECT_EQ(&clock(), &inner);
    }
    EXPECT_EQ(&clock(), &fake);
  }
  EXPECT_EQ(&clock(), host);
}

TEST(FakeMemoryTest, BudgetShrinksAndBlocksComeBack) {
  ScopedFakeMemory mem(1000);
  void* a = memory().allocate(600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(memory().largest_block(), 400u);
  // One byte more than the 400 left; a refused request is still recorded as the last one.
  EXPECT_EQ(memory().allocate(401), nullptr);
  EXPECT_EQ(mem.last_request(), 401u);
  // The budget is what is left to give out, not a total: with 0 left and 600 in use, releasing the
  // block makes 600 available.
  mem.set_budget(0);
  EXPECT_EQ(memory().allocate(1), nullptr);
  memory().release(a, 600);
  EXPECT_EQ(mem.in_use(), 0u);
  EXPECT_EQ(memory().largest_block(), 600u);
}

TEST_F(FilesTest, FakeFaultsCountDown) {
  fs.write_file("f", "abcdef");
  // Counting from here, the second open fails and so does the one after it; the fourth works.
  // Failed opens count in opens() too.
  fs.fail_open(2, kDosAccessDenied, 2);
  EXPECT_TRUE(files().open("f", 0).ok());
  EXPECT_EQ(files().open("f", 0).error, kDosAccessDenied);
  EXPECT_EQ(files().open("f", 0).error, kDosAccessDenied);
  FileResult r = files().open("f", 2);
  ASSERT_TRUE(r.ok());
  int h = static_cast<int>(r.value);
  fs.fail_read(1, 30);
  char buf[8];
  EXPECT_EQ(files().read(h, buf, 2).error, 30);
  // The failed read did not move the position, so this one takes "ab" and leaves it at 2.
  EXPECT_EQ(files().read(h, buf, 2).value, 2);
  fs.short_write(1, 1);
  // Only X is taken, at offset 2, so Z lands at 3 and Y is never written.
  EXPECT_EQ(files().write(h, "XY", 2).value, 1);
  EXPECT_EQ(files().write(h, "Z", 1).value, 1);
  EXPECT_EQ(fs.read_file("f"), "abXZef");
  EXPECT_EQ(fs.opens(), 4);
}

TEST_F(FilesTest, FakeLockHeldByAnotherProcess) {
  fs.write_file("f", "0123456789");
  int h = static_cast<int>(files().open("f", 2).value);
  // Bytes 4 and 5 are held for three attempts, and each call that meets the region uses one up.
  fs.hold_lock("F", 4, 2, 3);
  char buf[4];
  EXPECT_EQ(files().read(h, buf, 4).value, 4);                 // bytes 0..3: clear of the region
  EXPECT_TRUE(files().locked_by_other(h, 5, 1));               // attempt 1
  EXPECT_EQ(files().read(h, buf, 1).error, kDosAccessDenied);  // attempt 2
  EXPECT_EQ(files().lock(h, 4, 1), 0);  // waits through attempt 3, then gets it
  // The wait went through the fake clock, so the test itself does not pause.
  EXPECT_EQ(clock.slept_ms(), 100u);
  EXPECT_FALSE(files().locked_by_other(h, 4, 2));
  // With no attempt count the lock does not run out, so lock() has to give up with an error.
  fs.hold_lock("f", 0, 0);
  EXPECT_EQ(files().lock(h, 0, 1), kDosAccessDenied);  // held for ever: no endless wait
}

}  // namespace
}  // namespace platform
