// The board's files as other processes and the host's file system see them: a caller-file
// write-back keeps the file's permissions, side files never follow a link planted at their
// names, a link the sysop made stays a link, and the caller's USERS record waits for a lock
// another process (another node) holds on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "board/board_fixture.h"
#include "board/caller_info.h"
#include "board/session.h"
#include "board/sysop_console.h"
#include "board/user_record.h"
#include "voting/config.h"
#include "voting/info_forms.h"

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

struct stat stat_of(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A local user who may write the door's or PCBoard's directory plants a link at the name of
// a side file, pointing at a file of his choice.  The door removes the link itself: the file
// it points to keeps its bytes and its mode, no set-user-id bit is copied onto anything, and
// the file put in place is a file of the door's own, not the planted link.
TEST_F(BoardFilesOsTest, SideFilesNeverFollowALinkPlantedAtTheirName) {
  files_.write_file("PCBOARD.SYS", caller_file(1300));
  files_.write_file("ANSWERS.TXT", "*\r\nName: JOHN DOE 01-02-93\r\nx\r\n");
  voting::VotingConfig& c = voting::voting_config();
  c.answers_path = "ANSWERS.TXT";
  c.header_mark = '*';
  c.dash_char = '-';
  c.header_lines = 1;
  struct Case {
    const char* side;
    const char* replaced;  // "" for a backup, which replaces nothing
    std::function<void()> write;
  } cases[] = {
      {"PCBOARD.$$$", "PCBOARD.SYS",
       [] {
         read_caller_info();
         write_caller_info();
       }},
      {"PORCHLT.T1", "PORCHLT.N1", [] { EXPECT_TRUE(write_node_status()); }},
      {"ANSWERS.$$$", "ANSWERS.TXT", [] { voting::remove_form_entry("JOHN DOE"); }},
      {"ANSWERS.BAK", "", [] { voting::remove_form_entry("JOHN DOE"); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.side);
    const std::string victim = files_.path("VICTIM");
    files_.write_file("VICTIM", "the planter's file");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    if (*k.replaced) {
      // The file replaced is set-user-id: a mode that must never reach the planted file.
      if (!files_.has_file(k.replaced)) files_.write_file(k.replaced, "old");
      ASSERT_EQ(chmod(files_.path(k.replaced).c_str(), 04750), 0);
    }
    remove(files_.path(k.side).c_str());  // the backup an earlier case left
    ASSERT_EQ(symlink(victim.c_str(), files_.path(k.side).c_str()), 0);
    k.write();
    EXPECT_EQ(files_.read_file("VICTIM"), "the planter's file");
    EXPECT_EQ(stat_of(victim).st_mode & 07777, 0644u);
    if (*k.replaced) {
      const struct stat st = stat_of(files_.path(k.replaced));
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "not the planted link";
      EXPECT_EQ(st.st_mode & 07777, 0750u) << "the permissions, without set-user-id";
      EXPECT_FALSE(files_.has_file(k.side));
    } else {
      EXPECT_TRUE(S_ISREG(stat_of(files_.path(k.side)).st_mode));
      remove(files_.path(k.side).c_str());
    }
    files_.write_file("ANSWERS.TXT", "*\r\nName: JOHN DOE 01-02-93\r\nx\r\n");
  }
  remove_node_status();
}

// The sysop keeps each node's PCBOARD.SYS in the node's own directory and links it into
// PCBoard's: the write-back replaces the node's file, beside it, and the link stays a link.
TEST_F(BoardFilesOsTest, ASysopsLinkToTheCallerFileStaysALink) {
  files_.make_dir("NODE1");
  std::string bytes = caller_file(1300);
  files_.write_file("NODE1/PCBOARD.SYS", bytes);
  ASSERT_EQ(chmod(files_.path("NODE1/PCBOARD.SYS").c_str(), 0640), 0);
  ASSERT_EQ(symlink("NODE1/PCBOARD.SYS", files_.path("PCBOARD.SYS").c_str()), 0);
  read_caller_info();
  caller_record().bytes[kLastConf] = 7;  // the write-back changes the conference byte
  write_caller_info();
  EXPECT_TRUE(S_ISLNK(stat_of(files_.path("PCBOARD.SYS")).st_mode));
  char target[64] = {};
  ASSERT_GT(readlink(files_.path("PCBOARD.SYS").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "NODE1/PCBOARD.SYS");
  const std::string written = files_.read_file("NODE1/PCBOARD.SYS");
  ASSERT_EQ(written.size(), bytes.size());
  EXPECT_NE(written, bytes);
  EXPECT_EQ(stat_of(files_.path("NODE1/PCBOARD.SYS")).st_mode & 07777, 0640u);
  EXPECT_FALSE(files_.has_file("PCBOARD.$$$"));
  EXPECT_FALSE(files_.has_file("NODE1/PCBOARD.$$$"));
  // And a second write-back finds it as the first did.
  write_caller_info();
  EXPECT_TRUE(S_ISLNK(stat_of(files_.path("PCBOARD.SYS")).st_mode));
  EXPECT_EQ(files_.read_file("NODE1/PCBOARD.SYS"), written);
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
