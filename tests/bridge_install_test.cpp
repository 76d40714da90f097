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
  e2e::RunOptions o;
  o.env = {{"LC_ALL", "C"}, {"MANWIDTH", "80"}};
  const DoorRun warnings = e2e::run_in(
      dir_, "/bin/sh", {"-c", "man --warnings -l \"$0\" 2>&1 >/dev/null", page.string()}, o);
  EXPECT_EQ(warnings.exit_code, 0);
  EXPECT_EQ(warnings.out, "") << "man and groff warn";
  const DoorRun text = e2e::run_in(dir_, "/usr/bin/env", {"man", "-l", page.string()}, o);
  EXPECT_EQ(text.exit_code, 0);
  for (const char* section : {"SYNOPSIS", "OPTIONS", "REQUEST FILES", "ENVIRONMENT", "LOGGING",
                              "EXIT STATUS", "LIMITS", "--node N=listen:HOST:PORT", "RESCAN"})
    EXPECT_NE(text.out.find(section), std::string::npos) << section;
}

}  // namespace
