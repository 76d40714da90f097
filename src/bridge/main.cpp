// porchlight-bridge: the front end that passes telnet callers to a board's emulated serial
// ports and runs the Porchlight door on a caller's own connection when the board asks.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/options.h"
#include "platform/bridge_io.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bridge::Options options;
  std::string error;
  if (!bridge::parse_options(args, options, error)) {
    std::fprintf(stderr, "porchlight-bridge: %s\n(porchlight-bridge --help shows the usage)\n",
                 error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(bridge::kUsage, stdout);
    return 0;
  }
  bridge::Settings settings;
  settings.door = options.door;
  if (settings.door.empty()) {
    std::string self = platform::own_program_path();
    const std::size_t slash = self.rfind('/');
    settings.door =
        (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/porchlight";
  }
  const char* charset = std::getenv("PORCHLIGHT_CHARSET");
  settings.charset_setting = charset ? charset : "";
  const char* clear = std::getenv("PORCHLIGHT_CLEAR");
  settings.clear_home =
      clear != nullptr && (std::string(clear) == "home" || std::string(clear) == "HOME");
  bridge::Bridge b(options, settings);
  if (!b.start(error)) {
    std::fprintf(stderr, "porchlight-bridge: %s\n", error.c_str());
    return 1;
  }
  return b.run();
}
