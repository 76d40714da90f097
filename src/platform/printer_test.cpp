// The host's printer ports: PORCHLIGHT_LPTn names a file that the printed bytes are appended
// to, and a port that cannot be opened reports the time-out bit.
#include "platform/printer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fake/fake_environment.h"

namespace platform {
namespace {

TEST(HostPrinterTest, PortNamedByTheEnvironmentAppendsToItsFile) {
  std::string pattern = (std::filesystem::temp_directory_path() / "porchlight-lpt-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  { std::ofstream(dir / "lpt3.txt") << "before\n"; }
  ScopedFakeEnvironment env;
  env.set("PORCHLIGHT_LPT3", (dir / "lpt3.txt").string());
  env.set("PORCHLIGHT_LPT4", (dir / "no such dir" / "lpt4").string());

  for (char c : std::string("printed\r\n")) {
    const std::uint8_t status = printer().print_char(3, static_cast<std::uint8_t>(c));
    EXPECT_EQ(status & kPrinterTimeOut, 0);
  }
  std::ifstream in(dir / "lpt3.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "before\nprinted\r\n");

  EXPECT_EQ(printer().print_char(4, 'x') & kPrinterTimeOut, kPrinterTimeOut);
  EXPECT_EQ(printer().print_char(0, 'x') & kPrinterTimeOut, kPrinterTimeOut) << "no port 0";
  std::filesystem::remove_all(dir);
}

// Without PORCHLIGHT_LPTn the port is the device /dev/lp(n-1), which is opened but never
// made: a board without that printer gets the time-out bit and /dev stays as it was.
TEST(HostPrinterTest, MissingDefaultDeviceIsATimeOutAndIsNotCreated) {
  ScopedFakeEnvironment env;
  int tried = 0;
  // Ports 5 to 8: the port adapter keeps what it opened for the run, and the test above
  // opened ports 3 and 4.
  for (int port = 5; port <= 8; ++port) {
    const std::filesystem::path device = "/dev/lp" + std::to_string(port - 1);
    if (std::filesystem::exists(device)) continue;
    ++tried;
    EXPECT_EQ(printer().print_char(port, 'x') & kPrinterTimeOut, kPrinterTimeOut) << device;
    EXPECT_FALSE(std::filesystem::exists(device)) << device << " was created";
  }
  EXPECT_GT(tried, 0) << "every /dev/lp4../dev/lp7 exists on this machine";
}

}  // namespace
}  // namespace platform
