// Names looked up without regard to case while other nodes change the directory: the host
// files keep each directory's names between lookups, and must still see what another
// process (a child here) creates, removes or renames, whatever the directory's time says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/files.h"

namespace {

// Sets a directory's modification time: a time long past stands for a change another node
// made a while ago, so that the names read after it are kept.
bool set_mtime(const std::string& path, std::time_t sec, long nsec) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

struct timespec mtime_of(const std::string& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return st.st_mtim;
}

// Runs `change` in a child process, as another node would; true when it succeeded.
bool other_node(const std::function<bool()>& change) {
  pid_t pid = fork();
  if (pid == 0) _exit(change() ? 0 : 1);
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool make_file(const std::string& path) { return static_cast<bool>(std::ofstream(path) << "x"); }

class CaseLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::make_temp_directory();
    ASSERT_FALSE(dir_.empty());
    files_.reset(platform::new_host_files());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  // The host name a lookup finds in the directory, "" when none.
  std::string found(const std::string& name) {
    platform::HostPath hp = files_->host_path(at(name));
    if (hp.error) return {};
    return hp.path.substr(dir_.size() + 1);
  }
  // An hour ago, with a fraction of a second, so that the time is plainly settled.
  static bool settle(const std::string& path) {
    return set_mtime(path, std::time(nullptr) - 3600, 123456789);
  }

  std::string dir_;
  std::unique_ptr<platform::Files> files_;
};

TEST_F(CaseLookupTest, FilesAnotherNodeCreatesRemovesOrRenamesAreSeen) {
  const std::time_t past = std::time(nullptr) - 3600;
  ASSERT_TRUE(make_file(at("USERS")));
  ASSERT_TRUE(set_mtime(dir_, past, 500));
  EXPECT_EQ(found("BALLOT.BAL"), "");  // a miss: the directory's names are kept
  EXPECT_EQ(found("users"), "USERS");

  // A plain creation: the directory's time moves on.
  ASSERT_TRUE(other_node([&] { return make_file(at("ballot.bal")); }));
  EXPECT_EQ(found("BALLOT.BAL"), "ballot.bal");
  EXPECT_TRUE(files_->exists(at("Ballot.Bal")));

  // Each change below leaves a settled time that differs from the one before in its
  // nanoseconds alone or in its seconds alone; the names read after it are kept, and must be
  // given up at the next change.
  struct Step {
    std::function<bool()> change;
    int seconds;  // after `past`
    long nanoseconds;
    const char* lookup;
    const char* want;
  } steps[] = {
      {[&] { return std::rename(at("ballot.bal").c_str(), at("Other.Bal").c_str()) == 0; }, 0, 501,
       "BALLOT.BAL", ""},
      {[&] { return make_file(at("OTHER.BAL")); }, 1, 501, "other.bal", "OTHER.BAL"},
      {[&] { return std::rename(at("Other.Bal").c_str(), at("BALLOT.bal").c_str()) == 0; }, 1, 502,
       "ballot.BAL", "BALLOT.bal"},
      {[&] { return std::remove(at("BALLOT.bal").c_str()) == 0; }, 2, 502, "BALLOT.BAL", ""},
      {[&] { return make_file(at("ballot.BAL")); }, 2, 503, "Ballot.bal", "ballot.BAL"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(other_node([&] {
      return s.change() && set_mtime(dir_, past + s.seconds, s.nanoseconds);
    })) << s.lookup;
    EXPECT_EQ(found(s.lookup), s.want) << s.lookup;
    EXPECT_EQ(found(s.lookup), s.want) << s.lookup << ", again";
  }
}

TEST_F(CaseLookupTest, ChangeThatLeavesTheTimeAsItWasIsSeenWhileTheTimeIsRecent) {
  // A directory whose time is not yet past: a second change may come within the same tick
  // of the file system's clock and leave the time unchanged.  Names read now are not kept.
  struct timespec soon = {std::time(nullptr) + 60, 5000};
  ASSERT_TRUE(set_mtime(dir_, soon.tv_sec, soon.tv_nsec));
  EXPECT_EQ(found("NEWUSER.BAL"), "");
  ASSERT_TRUE(other_node(
      [&] { return make_file(at("newuser.bal")) && set_mtime(dir_, soon.tv_sec, soon.tv_nsec); }));
  struct timespec now = mtime_of(dir_);
  ASSERT_EQ(now.tv_sec, soon.tv_sec);
  ASSERT_EQ(now.tv_nsec, soon.tv_nsec);
  EXPECT_EQ(found("NEWUSER.BAL"), "newuser.bal");
}

// The door's own start-up writes leave its directory changed a moment ago, on the real
// clock: a lookup then may keep the names it reads only once the clock has moved past the
// directory's time, and each file another node makes straight after, in another case, is
// still found.
TEST_F(CaseLookupTest, NamesReadJustAfterAChangeStillFollowOtherNodes) {
  ASSERT_TRUE(make_file(at("START.BAL")));
  for (const char* name : {"First.Bal", "second.BAL", "THIRD.bal"}) {
    EXPECT_EQ(found(name), "") << name;
    const std::string made = std::string(name) + "x";  // FIRST.BALX and so on, as typed
    ASSERT_TRUE(other_node([&] { return make_file(at(made)); })) << name;
    std::string upper = made;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(found(upper), made) << "made by another node just after a lookup";
    EXPECT_EQ(found(name), "") << name << ", again";
  }
}

TEST_F(CaseLookupTest, ExactNameIsFoundWhateverWasKept) {
  ASSERT_TRUE(settle(dir_));
  EXPECT_EQ(found("EXACT.BAL"), "");
  // Another node's file, with the directory's time put back as it was: the names kept are
  // out of date, but a file of the very name asked for is still found.
  struct timespec was = mtime_of(dir_);
  ASSERT_TRUE(other_node(
      [&] { return make_file(at("EXACT.BAL")) && set_mtime(dir_, was.tv_sec, was.tv_nsec); }));
  EXPECT_EQ(found("EXACT.BAL"), "EXACT.BAL");
  EXPECT_TRUE(files_->exists(at("EXACT.BAL")));
}

TEST_F(CaseLookupTest, CaseVariantsAndDirectories) {
  for (const char* name : {"abc", "ABC", "Abc", "DATA"}) ASSERT_TRUE(make_file(at(name)));
  std::filesystem::create_directory(at("data"));
  ASSERT_TRUE(make_file(at("data/Inner")));
  std::filesystem::create_directory(at("Sub"));
  ASSERT_TRUE(make_file(at("Sub/FILE.TXT")));
  for (const char* d : {"data", "Sub", ""}) ASSERT_TRUE(settle(at(d))) << d;

  struct Case {
    const char* lookup;
    const char* want;
  } cases[] = {
      {"Abc", "Abc"},                // the exact name first
      {"aBC", "ABC"},                // else the first in byte order
      {"dAtA", "DATA"},              // a file: the first in byte order
      {"Data/INNER", "data/Inner"},  // a directory: the file of that name is passed over
      {"sub/file.txt", "Sub/FILE.TXT"},
      {"SUB/missing", ""},
      {"abcd", ""},  // longer than every match
      {"ab", ""},    // shorter
  };
  for (int round = 0; round < 2; ++round)  // the second round from the names kept
    for (const Case& c : cases) EXPECT_EQ(found(c.lookup), c.want) << c.lookup;
}

// A door directory of a big board holds tens of thousands of ballot and comment files: the
// names are kept at any size (a change that puts the time back as it was shows it), and a
// change another node makes is still seen.
TEST_F(CaseLookupTest, LargeDirectoriesAreKeptAndStillFollowOtherNodes) {
  constexpr int kEntries = 9000;  // beyond any small fixed bound
  for (int i = 0; i < kEntries; ++i)
    ASSERT_TRUE(make_file(at("F" + std::to_string(i) + ".BAL"))) << i;
  ASSERT_TRUE(settle(dir_));
  EXPECT_EQ(found("f8999.bal"), "F8999.BAL");
  EXPECT_EQ(found("f9000.bal"), "");

  struct timespec was = mtime_of(dir_);
  ASSERT_TRUE(other_node(
      [&] { return make_file(at("hidden.bal")) && set_mtime(dir_, was.tv_sec, was.tv_nsec); }));
  EXPECT_EQ(found("HIDDEN.BAL"), "") << "the names read before were not kept";

  ASSERT_TRUE(other_node([&] {
    return make_file(at("late.bal")) && std::remove(at("F0.BAL").c_str()) == 0 &&
           set_mtime(dir_, was.tv_sec + 1, was.tv_nsec);
  }));
  EXPECT_EQ(found("LATE.BAL"), "late.bal");
  EXPECT_EQ(found("HIDDEN.BAL"), "hidden.bal");
  EXPECT_EQ(found("f0.bal"), "");
}

// The door makes, renames and removes its own files in a directory of thousands of ballot
// files: the names kept stay in use across those changes (a pass over the directory after
// each would cost more than the lookups save), take the names the door made, and still give
// way to what another node changes, before the door's change or after it.
TEST_F(CaseLookupTest, TheDoorsOwnChangesKeepTheNamesInUse) {
  ASSERT_TRUE(make_file(at("USERS")));
  ASSERT_TRUE(make_file(at("GONE.DAT")));
  ASSERT_TRUE(settle(dir_));
  EXPECT_EQ(found("MISSING.BAL"), "");  // the names are read and kept

  platform::FileResult side = files_->create_fresh(at("PORCHLT.T1"));
  ASSERT_EQ(side.error, 0);
  files_->close(static_cast<int>(side.value));
  ASSERT_EQ(files_->rename(at("PORCHLT.T1"), at("PORCHLT.N1")), 0);
  platform::FileResult own = files_->create_new(at("OWN.DAT"));
  ASSERT_EQ(own.error, 0);
  files_->close(static_cast<int>(own.value));
  ASSERT_EQ(files_->remove(at("GONE.DAT")), 0);

  // Another node's file, with the directory's time put back as the door's changes left it:
  // names read again would show it, names kept do not.
  const struct timespec was = mtime_of(dir_);
  ASSERT_TRUE(other_node(
      [&] { return make_file(at("hidden.bal")) && set_mtime(dir_, was.tv_sec, was.tv_nsec); }));
  EXPECT_EQ(found("HIDDEN.BAL"), "") << "the names were read again";
  EXPECT_EQ(found("porchlt.n1"), "PORCHLT.N1");
  EXPECT_EQ(found("own.dat"), "OWN.DAT");
  EXPECT_EQ(found("porchlt.t1"), "");
  EXPECT_EQ(found("gone.dat"), "");

  // A name of both cases is not kept by itself: the names are read again at the next miss.
  platform::FileResult mixed = files_->create_new(at("MaryAnnO.DAT"));
  ASSERT_EQ(mixed.error, 0);
  files_->close(static_cast<int>(mixed.value));
  EXPECT_EQ(found("MARYANNO.DAT"), "MaryAnnO.DAT");
  EXPECT_EQ(found("HIDDEN.BAL"), "hidden.bal");

  // A change another node makes later moves the time on and is seen.
  ASSERT_TRUE(settle(dir_));
  EXPECT_EQ(found("MISSING.BAL"), "");
  ASSERT_TRUE(other_node([&] {
    return make_file(at("late.bal")) && set_mtime(dir_, std::time(nullptr) - 60, 7);
  }));
  EXPECT_EQ(found("LATE.BAL"), "late.bal");

  // So is one made before the door's own change, which then keeps nothing stale.
  ASSERT_TRUE(settle(dir_));
  EXPECT_EQ(found("MISSING.BAL"), "");
  ASSERT_TRUE(other_node([&] {
    return make_file(at("prior.bal")) && set_mtime(dir_, std::time(nullptr) - 30, 9);
  }));
  platform::FileResult after = files_->create(at("AFTER.DAT"));
  ASSERT_EQ(after.error, 0);
  files_->close(static_cast<int>(after.value));
  EXPECT_EQ(found("PRIOR.BAL"), "prior.bal");
  EXPECT_EQ(found("after.dat"), "AFTER.DAT");
}

TEST_F(CaseLookupTest, DirectoryReplacedUnderTheSameNameAndTime) {
  std::filesystem::create_directory(at("door"));
  ASSERT_TRUE(make_file(at("door/OLD.BAL")));
  ASSERT_TRUE(settle(at("door")));
  EXPECT_EQ(found("door/old.bal"), "door/OLD.BAL");
  EXPECT_EQ(found("door/new.bal"), "");

  // The sysop moves the directory aside and puts another in its place with the same time:
  // only the inode tells them apart.
  struct timespec was = mtime_of(at("door"));
  std::filesystem::rename(at("door"), at("door.old"));
  std::filesystem::create_directory(at("door"));
  ASSERT_TRUE(make_file(at("door/NEW.BAL")));
  ASSERT_TRUE(set_mtime(at("door"), was.tv_sec, was.tv_nsec));
  EXPECT_EQ(found("door/old.bal"), "");
  EXPECT_EQ(found("door/new.bal"), "door/NEW.BAL");
}

}  // namespace
