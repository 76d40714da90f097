// The bridge's one poll loop over callers, the board's nodes and the request directory, with
// a small state machine per node: idle, in call, door running, hanging up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/options.h"
#include "bridge/pump.h"
#include "bridge/watcher.h"
#include "platform/bridge_io.h"

namespace bridge {

// What the bridge takes from its environment, read once by main.
struct Settings {
  std::string door;             // the door program's path
  std::string charset_setting;  // PORCHLIGHT_CHARSET
  bool clear_home = false;      // PORCHLIGHT_CLEAR=home
};

// The one line a caller gets when every node is in use.
extern const char kBusyLine[];

class Bridge {
 public:
  Bridge(const Options& options, const Settings& settings);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Opens the listening sockets and the request watch; false with `error` when one cannot be.
  bool start(std::string& error);
  // The port callers reach (useful with --listen 0).
  int listen_port() const;
  // Runs until a termination signal (or, with --inetd, the end of the one call).  Returns
  // the exit status.
  int run();

 private:
  enum class State { kIdle, kInCall, kDoor, kHangingUp };
  struct Node {
    NodeSpec spec;
    State state = State::kIdle;
    int listen_fd = -1;  // listen: nodes, where the emulator connects in
    int board_fd = -1;
    bool board_gone = false;  // the board's side closed while the door ran
    int in_fd = -1, out_fd = -1;
    std::string peer;
    std::unique_ptr<Pump> pump;
    std::string to_caller, to_board;
    std::uint64_t settle_until = 0;
    std::uint64_t hang_up_until = 0;
    std::uint64_t board_heard = 0;  // when the board's side last sent a byte
    bool door_pending = false;      // a request waits for the board's last text to reach the caller
    Request request;
    platform::Child door;
  };
  struct Slots {
    int caller_in = -1, caller_out = -1, board = -1, exit = -1, listen = -1;
  };

  void log(const Node* node, const std::string& text) const;
  void take_caller(int in_fd, int out_fd, const std::string& peer);
  bool connect_board(Node& n);
  void serve(Node& n, const std::vector<platform::PollItem>& items, const Slots& s,
             std::uint64_t now);
  void pump_call(Node& n, const std::vector<platform::PollItem>& items, const Slots& s);
  void handle_request(const Request& r);
  void start_door(Node& n);
  void door_ended(Node& n, int exit_code);
  void caller_gone(Node& n, const std::string& why);
  void board_gone(Node& n, const std::string& why, std::uint64_t now);
  void end_call(Node& n);
  void remove_request(Node& n);
  bool flush_to_caller(Node& n);
  bool flush_to_board(Node& n);
  void stop();

  Options options_;
  Settings settings_;
  std::vector<Node> nodes_;
  int listen_fd_ = -1;
  int signal_fd_ = -1;
  RequestWatcher watcher_;
  bool inetd_call_over_ = false;
};

}  // namespace bridge
