// A verdict on the host's own disk when the activity log cannot grow (a file-size limit, as
// a full disk leaves it): the built door changes nothing, says so, and renders the verdict
// whole at the next call once the log has room.
#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;

class VerdictRoomE2eTest : public e2e::BoardTest {
 protected:
  int level(int record) const {
    return static_cast<std::uint8_t>(file("USERS")[(record - 1) * 400 + 107]);
  }
};

TEST_F(VerdictRoomE2eTest, ALogThatCannotGrowHoldsTheVerdictBack) {
  constexpr int kAnnie = 4;
  make_board({"--caller=4", "--yea=1", "--graphics=N", "--ballot=ANNIE FULLER/MARY JENKINS/Y",
              "--stats=3/2"});
  // 4096 bytes of log: at a limit of eight 512-byte blocks no file may grow past them; the
  // board's other files are smaller and are written in place.
  std::string log = "* New Log File Created *\r\n";
  while (log.size() < 4096) log += "OLDER LINE\r\n";
  log.resize(4094);
  log += "\r\n";
  e2e::write_file(dir_ / "PORCHLT.LOG", log);
  const std::string stats = file("GBLSTATS.DAT");

  e2e::RunOptions o;
  o.input = "\r";
  DoorRun r =
      e2e::run_in(dir_, "/bin/sh", {"-c", "ulimit -f 8; exec \"$0\" PORCHLT.CNF .", door_}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Your verdict cannot be recorded now"), std::string::npos) << r.out;
  EXPECT_EQ(level(kAnnie), 10);
  EXPECT_TRUE(exists("ANNIEFUL.DAT"));
  EXPECT_EQ(file("PORCHLT.LOG"), log);
  EXPECT_EQ(file("GBLSTATS.DAT"), stats);
  EXPECT_NE(file("CALLER").find("Verdict held: PORCHLT.LOG cannot be written"), std::string::npos)
      << file("CALLER");

  // The next call, with room again: the verdict, counted and logged once.
  r = door({"PORCHLT.CNF", "."}, o);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(level(kAnnie), 20);
  EXPECT_FALSE(exists("ANNIEFUL.DAT"));
  EXPECT_EQ(file("PORCHLT.LOG"),
            log + "ANNIE FULLER voted in! -> 1:0\r\nAccess Upgraded to 20\r\n");
  EXPECT_EQ(file("GBLSTATS.DAT"), std::string("\x04\x00\x02\x00", 4));
}

}  // namespace
