// The installed door: `cmake --install` of the build that made the door under test into a
// temporary prefix, then the installed program run on a board set up the way a sysop does,
// with the installed sample screens and configuration copied into the door's directory.
#include <string>
#include <vector>

#include "board/user_record.h"
#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;

class InstallE2eTest : public e2e::BoardTest {
 protected:
  // Installs into dir_/prefix; the build directory is the one holding the door.
  void install() {
    prefix_ = dir_ / "prefix";
    const std::string build = fs::path(door_).parent_path().string();
    DoorRun r = e2e::run_in(dir_, "/usr/bin/env",
                            {"cmake", "--install", build, "--prefix", prefix_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.out;
  }
  // A board in dir_/board with the installed screens and sample configuration.
  void board(const std::vector<std::string>& options) {
    board_ = dir_ / "board";
    fs::create_directory(board_);
    make_board(options, board_);
    for (const fs::directory_entry& e :
         fs::directory_iterator(prefix_ / "share/porchlight/screens"))
      fs::copy_file(e.path(), board_ / e.path().filename(), fs::copy_options::overwrite_existing);
    fs::copy_file(prefix_ / "share/porchlight/PORCHLT.CNF", board_ / "PORCHLT.CNF",
                  fs::copy_options::overwrite_existing);
  }
  DoorRun installed_door(const std::vector<std::string>& args, const std::string& keys,
                         bool local) {
    e2e::RunOptions o;
    o.input = keys;
    o.close_input = local;  // a LOCAL script ends; a caller's line stays open
    o.timeout_s = 20;
    DoorRun r = e2e::run_in(board_, (prefix_ / "bin/porchlight").string(), args, o);
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r;
  }

  fs::path prefix_;
  fs::path board_;
};

TEST_F(InstallE2eTest, TheInstalledDoorRunsWithTheInstalledScreens) {
  install();
  ASSERT_TRUE(fs::exists(prefix_ / "bin/porchlight"));
  EXPECT_NE(fs::status(prefix_ / "bin/porchlight").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  for (const char* screen : {"PORCHLT.M", "PORCHLT.MG", "NEWSCAN.M", "STATSHDR.M", "NEWUSER.M",
                             "NEWYAE.M", "NEWNAY.M", "DONATE.M", "PROMORE", "PORCHLT.APP"})
    EXPECT_TRUE(fs::exists(prefix_ / "share/porchlight/screens" / screen)) << screen;
  ASSERT_TRUE(fs::exists(prefix_ / "share/porchlight/PORCHLT.CNF"));

  // The sysop at the console: the menu in colour, the list, and back to the board.
  board({"--connect=38400"});
  DoorRun local = installed_door({"PORCHLT.CNF", ".", "LOCAL"}, "L\rQ\rY", true);
  EXPECT_NE(local.out.find("voting menu"), std::string::npos) << local.out;
  EXPECT_NE(local.out.find("WALT EMERSON"), std::string::npos);
  EXPECT_NE(local.out.find("Thanks for calling, DAVE!"), std::string::npos);

  // A new user whose votes are in, on a caller's line without graphics: the plain screens.
  board({"--connect=38400", "--graphics=N", "--caller=4", "--ballot=ANNIE FULLER/MARY JENKINS/Y",
         "--ballot=ANNIE FULLER/RAY TORRES/Y", "--ballot=ANNIE FULLER/GINA ROSSI/Y"});
  DoorRun remote = installed_door({"PORCHLT.CNF", "."}, "\r", false);
  EXPECT_NE(remote.out.find("Here is how it stands so far."), std::string::npos) << remote.out;
  EXPECT_NE(remote.out.find("Congratulations, ANNIE!"), std::string::npos) << remote.out;
  EXPECT_EQ(remote.out.find("@X"), std::string::npos);
  const std::string users = e2e::read_file(board_ / "USERS");
  EXPECT_EQ(static_cast<std::uint8_t>(users[3 * 400 + board::user_offset::kSecurity]), 20);
}

// The manual page and the sysop's guide go with the door; the page renders without a single
// warning from man and groff.
TEST_F(InstallE2eTest, TheManualPageAndTheGuideAreInstalled) {
  install();
  const fs::path page = prefix_ / "share/man/man1/porchlight.1";
  ASSERT_TRUE(fs::exists(page));
  EXPECT_TRUE(fs::exists(prefix_ / "share/doc/porchlight/README.md"));
  const std::string text = e2e::rendered_man_page(dir_, page);
  for (const char* section :
       {"SYNOPSIS", "PARAMETERS", "CONFIGURATION", "ENVIRONMENT", "FILES", "EXIT STATUS",
        "--check CONFIG_FILE SYSTEM_DIR", "PORCHLIGHT_DRIVE_C"})
    EXPECT_NE(text.find(section), std::string::npos) << section;
}

}  // namespace
