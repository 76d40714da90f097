// Record locks between real processes: another node (a child process) holding a write lock
// makes the door's reads of that region fail with error 5, retried with a report each; the
// door's own locks wait for the other node and survive closing another handle of the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/dos_files.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/files.h"

namespace {

std::vector<std::string>& reports() {
  static std::vector<std::string> lines;
  return lines;
}
void capture(std::string_view line) { reports().emplace_back(line); }

bool lock_region(int fd, short type, off_t start, off_t len, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0;
}

// Another node: a child process that locks a region, says so through a pipe, and lets go
// when told (or, with release_after_ms, on its own after that long).
class OtherNode {
 public:
  OtherNode(const std::string& path, off_t start, off_t len, int release_after_ms = -1) {
    if (pipe(ready_) != 0 || pipe(go_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(path.c_str(), O_RDWR);
      if (fd < 0 || !lock_region(fd, F_WRLCK, start, len, true)) _exit(2);
      char c = 'L';
      if (write(ready_[1], &c, 1) != 1) _exit(3);
      if (release_after_ms >= 0) {
        usleep(static_cast<useconds_t>(release_after_ms) * 1000);
        c = 'R';
        if (write(ready_[1], &c, 1) != 1) _exit(3);
      } else if (read(go_[0], &c, 1) != 1) {
        _exit(4);
      }
      lock_region(fd, F_UNLCK, start, len, false);
      _exit(0);
    }
    char c = 0;
    locked_ = read(ready_[0], &c, 1) == 1 && c == 'L';
  }
  ~OtherNode() {
    release();
    int status = 0;
    waitpid(pid_, &status, 0);
    close(ready_[0]);
    close(ready_[1]);
    close(go_[0]);
    close(go_[1]);
  }
  bool locked() const { return locked_; }
  void release() {
    char c = 'G';
    if (!released_ && write(go_[1], &c, 1) == 1) released_ = true;
  }
  // True when the node has said it lets go (release_after_ms nodes).
  bool said_released() {
    char c = 0;
    return read(ready_[0], &c, 1) == 1 && c == 'R';
  }

 private:
  pid_t pid_ = -1;
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  bool locked_ = false;
  bool released_ = false;
};

class FileLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::make_temp_directory();
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/GBLSTATS.DAT";
    std::ofstream(path_, std::ios::binary) << "0123456789ABCDEF";
    env.set("RETRY_COUNT", "3");
    board::reset_dos_files();
    board::dos_file_state().report_hook = capture;
    reports().clear();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;  // the 3-second pauses take no time
  std::string dir_, path_;
};

TEST_F(FileLocksTest, ReadOfARegionAnotherNodeLockedIsRetried) {
  int h = board::dos_open(path_, 2);
  ASSERT_GE(h, 5);
  OtherNode other(path_, 4, 4);
  ASSERT_TRUE(other.locked());
  EXPECT_TRUE(platform::files().locked_by_other(h, 6, 1));
  EXPECT_FALSE(platform::files().locked_by_other(h, 0, 4));

  char buf[16];
  EXPECT_EQ(board::dos_read(h, buf, 4), 4);  // bytes 0..3 are free
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(board::dos_read(h, buf, 4), -1);  // bytes 4..7 are not
  ASSERT_EQ(reports().size(), 3u);
  EXPECT_EQ(reports()[0], " DOS error [ACCESS DENIED] on file [" + path_ + "] during [READ]");
  EXPECT_EQ(clock.slept_ms(), 9000u);

  other.release();
  reports().clear();
  // Let the other node finish letting go.
  for (int i = 0; i < 200 && platform::files().locked_by_other(h, 4, 4); ++i) usleep(5000);
  EXPECT_EQ(board::dos_read(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "4567");
  EXPECT_TRUE(reports().empty());
  board::dos_close(h);
}

TEST_F(FileLocksTest, LockWaitsUntilTheOtherNodeLetsGo) {
  int h = board::dos_open(path_, 2);
  OtherNode other(path_, 0, 0, 100);
  ASSERT_TRUE(other.locked());
  EXPECT_TRUE(board::dos_lock(h, 0, 0));
  // The node had said it lets go before the door got the lock.
  EXPECT_TRUE(other.said_released());
  board::dos_unlock(h, 0, 0);
  board::dos_close(h);
}

// Closing any descriptor of a file drops all of a process's locks on it; the platform
// keeps such descriptors open until the lock is released.
TEST_F(FileLocksTest, OwnLockSurvivesClosingAnotherHandle) {
  int locker = board::dos_open(path_, 2);
  ASSERT_TRUE(board::dos_lock(locker, 0, 0));
  int reader = board::dos_open(path_, 0);
  char buf[4];
  EXPECT_EQ(board::dos_read(reader, buf, 4), 4);  // our own lock never blocks us
  board::dos_close(reader);

  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path_.c_str(), O_RDWR);
    _exit(fd >= 0 && !lock_region(fd, F_WRLCK, 0, 1, false) ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was lost";

  board::dos_unlock(locker, 0, 0);
  board::dos_close(locker);
  pid = fork();
  if (pid == 0) {
    int fd = open(path_.c_str(), O_RDWR);
    _exit(fd >= 0 && lock_region(fd, F_WRLCK, 0, 1, false) ? 0 : 1);
  }
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was kept";
}

TEST_F(FileLocksTest, WriteIntoARegionAnotherNodeLockedIsDenied) {
  int h = board::dos_open(path_, 2);
  OtherNode other(path_, 0, 8);
  ASSERT_TRUE(other.locked());
  board::dos_write(h, "xx", 2);
  EXPECT_TRUE(board::dos_file_state().short_write);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_NE(reports()[0].find("[ACCESS DENIED]"), std::string::npos);
  EXPECT_NE(reports()[0].find("during [WRITE]"), std::string::npos);
  board::dos_close(h);
}

}  // namespace
