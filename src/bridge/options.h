// porchlight-bridge's command line: where callers come in, each node's serial port as the
// emulator offers it, the request directory, and the door to run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bridge {

struct NodeSpec {
  int number = 0;
  bool listen = false;  // the emulator connects to us (listen:), else we connect (tcp:)
  std::string host;
  int port = 0;
};

struct Options {
  bool help = false;
  bool inetd = false;
  std::string listen_host;  // "" every address
  int listen_port = -1;     // -1 none given
  std::vector<NodeSpec> nodes;
  std::string requests;
  std::string door_dir = ".";
  std::string door;  // "" the porchlight beside the bridge
  int poll_ms = 0;   // 0: inotify when the host has it
};

// Parses argv[1..]; false with `error` (one line) when the command line is wrong.
bool parse_options(const std::vector<std::string>& args, Options& o, std::string& error);
// HOST:PORT or PORT (host may be a bracketed IPv6 address); false when it is no such thing.
bool parse_endpoint(std::string_view text, bool host_required, std::string& host, int& port);

// The text of --help.
extern const char kUsage[];

}  // namespace bridge
