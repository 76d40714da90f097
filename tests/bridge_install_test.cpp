// The bridge as `make install` leaves it: the program beside the door, and its manual page,
// which renders without a single warning from man and groff.
#include <string>

#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;

class BridgeInstallTest : public e2e::BoardTest {};

TEST_F(BridgeInstallTest, TheBridgeAndItsManualPageAreInstalled) {
  const fs::path prefix = dir_ / "prefix";
  const std::string build = fs::path(door_).parent_path().string();
  DoorRun r =
      e2e::run_in(dir_, "/usr/bin/env", {"cmake", "--install", build, "--prefix", prefix.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const fs::path bridge = prefix / "bin/porchlight-bridge";
  ASSERT_TRUE(fs::exists(bridge));
  EXPECT_TRUE(fs::exists(prefix / "bin/porchlight"));  // the door it runs by default
  DoorRun help = e2e::run_in(dir_, bridge.string(), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--node N=tcp:HOST:PORT"), std::string::npos) << help.out;

  const fs::path page = prefix / "share/man/man1/porchlight-bridge.1";
  ASSERT_TRUE(fs::exists(page));
  const std::string text = e2e::rendered_man_page(dir_, page);
  for (const char* section : {"SYNOPSIS", "OPTIONS", "REQUEST FILES", "ENVIRONMENT", "LOGGING",
                              "EXIT STATUS", "LIMITS", "--node N=listen:HOST:PORT", "RESCAN"})
    EXPECT_NE(text.find(section), std::string::npos) << section;
}

}  // namespace
