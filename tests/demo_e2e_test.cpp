// The demo board: `make demo`'s script run with scripted keys at the console, and a remote
// call on a copy of the board, which must hold what the demo promises (a new user at each
// threshold, comments, answers, statistics).
#include <string>
#include <vector>

#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;

class DemoE2eTest : public e2e::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    source_ = PORCHLIGHT_SOURCE_TREE;
  }
  fs::path source_;
};

// What `make demo` runs, with its copy of the board in the test's directory.
TEST_F(DemoE2eTest, TheDemoScriptRunsALocalSessionThatEndsCleanly) {
  e2e::RunOptions o;
  o.input =
      "L\rS\rV\r2\rYNY\rN"
      "Q\rY";
  o.close_input = true;
  o.env = {{"PORCHLIGHT_DEMO_RUN", (dir_ / "run").string()}};
  o.timeout_s = 20;
  const DoorRun r = e2e::run_in(
      dir_, "/bin/sh",
      {(source_ / "demo/run-demo.sh").string(), fs::path(door_).parent_path().string()}, o);
  EXPECT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  for (const char* name : {"CAROL DUNN", "WALT EMERSON", "BOB KRAMER", "ANNIE FULLER"})
    EXPECT_NE(r.out.find(name), std::string::npos) << name;
  EXPECT_NE(r.out.find("accounts granted access."), std::string::npos);
  EXPECT_NE(r.out.find("Thanks for calling, DAVE!"), std::string::npos) << r.out;
  // The sysop's Yea went to the copy, not to the demo board.
  const std::string yea = e2e::read_file(dir_ / "run/WALTEMER.DAT");
  ASSERT_EQ(yea.size(), 257u);
  EXPECT_EQ(yea.substr(0, 14),
            "\x0d"
            "DAVE HOLLOWAY");
  EXPECT_FALSE(fs::exists(source_ / "demo/WALTEMER.DAT"));
}

TEST_F(DemoE2eTest, ARemoteVoterSeesOneNewUserAcceptedAndOneDenied) {
  for (const fs::directory_entry& e : fs::directory_iterator(source_ / "demo"))
    if (e.is_regular_file() && e.path().extension() != ".sh")
      fs::copy_file(e.path(), dir_ / e.path().filename());
  for (const fs::directory_entry& e : fs::directory_iterator(source_ / "demo/screens"))
    fs::copy_file(e.path(), dir_ / e.path().filename());
  e2e::RunOptions o;
  // Abstain on ANNIE FULLER (entry 4) and BOB KRAMER (entry 3), then Q.
  o.input = "V\r4\rYNNA\rV\r3\rYNNA\rQ\rY";
  o.timeout_s = 20;
  const DoorRun r = door({"PORCHLT.CNF", "."}, o);
  EXPECT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("YAE : 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(ACCEPTED)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(DENIED)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("See existing user Comments on Annie Fuller? "), std::string::npos);
}

}  // namespace
