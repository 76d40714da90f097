// The board's files as other processes and the host's file system see them: a caller-file
// write-back keeps the file's permissions, and the caller's USERS record waits for a lock
// another process (another node) holds on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "board/board_fixture.h"
#include "board/caller_info.h"
#include "board/session.h"
#include "board/user_record.h"

namespace board {
namespace {

using namespace user_offset;

class BoardFilesOsTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    session().pcboard_sys_path = "PCBOARD.SYS";
    board_config().users_path = "USERS";
    // The caller record in conference 9 (999 in 16 bits), as caller_file() has him, so the
    // write-back gives back the very bytes read.
    caller_record().bytes[kLastConf] = 9;
    caller_record().put_u16(kConf16, 999);
  }
};

TEST_F(BoardFilesOsTest, TheWriteBackKeepsTheFilesPermissionsAndWhatLiesBeyondTheImage) {
  std::string bytes = caller_file(1300);
  files_.write_file("PCBOARD.SYS", bytes);
  ASSERT_EQ(chmod(files_.path("PCBOARD.SYS").c_str(), 0640), 0);
  read_caller_info();
  write_caller_info();
  EXPECT_EQ(files_.read_file("PCBOARD.SYS"), bytes);
  struct stat st;
  ASSERT_EQ(stat(files_.path("PCBOARD.SYS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(files_.has_file("PCBOARD.$$$"));
}

// Another process (standing for a PCBoard node under dosemu2, which takes its DOS record
// locks as open-file-description locks) holds the caller's record: the write waits for it.
TEST_F(BoardFilesOsTest, TheWriteWaitsForAnotherProcessHoldingTheRecord) {
  files_.write_file("USERS", users_file(4));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string users = files_.path("USERS");
  const std::string released = files_.path("RELEASED");
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(users.c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 2 * UserRecord::kSize;  // record 3
    fl.l_len = UserRecord::kSize;
    if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &fl) != 0) _exit(1);
    if (write(ready[1], "L", 1) != 1) _exit(1);
    usleep(300 * 1000);
    int mark = ::open(released.c_str(), O_CREAT | O_WRONLY, 0644);
    ::close(mark);
    fl.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &fl);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  UserRecord r = test_user("USER 3", 77);
  write_user_record(3, r);
  // The record went out only after the other process had let go.
  EXPECT_TRUE(files_.has_file("RELEASED"));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  UserRecord back;
  read_user_record(3, back);
  EXPECT_EQ(back.bytes[kSecurity], 77);
  EXPECT_FALSE(user_record_locked());
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace board
