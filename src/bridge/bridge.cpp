// The bridge's poll loop: callers in, bytes between each caller and his node through the
// pump, the door run on the caller's own connection when the board asks, and the carrier
// dropped towards the board (its connection closed) when the caller goes.
#include "bridge/bridge.h"

#include <algorithm>
#include <cstdio>

namespace bridge {

const char kBusyLine[] = "Every line of this board is busy; please call again later.\r\n";

namespace {

// While this much waits for one side, nothing more is read from the other: a slow caller
// holds the board back instead of filling the bridge's memory.
constexpr std::size_t kHighWater = 64 * 1024;
constexpr std::size_t kReadSize = 64 * 1024;
// How long a caller's terminal type is awaited before the board's first byte goes to him.
constexpr int kSettleMs = 1000;
// How long the board's last words may take to reach a caller after the board hung up.
constexpr int kHangUpFlushMs = 5000;
constexpr int kConnectTimeoutMs = 3000;
// The board's words before its request may still be on their way (an emulated UART sends at
// its line speed): the door starts once the board has been quiet this long.
constexpr int kBoardQuietMs = 40;
// How long the caller's client may take to turn its options off before a door.
constexpr int kRenegotiateMs = 500;
// Without a pidfd the door's end is looked for at this interval.
constexpr int kChildLookMs = 50;

// The parameters as one log line: what the board wrote is shown, its control bytes as '?'
// so that no request can forge a line of the log or drive the sysop's terminal.
std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += ' ';
    for (char c : w) s += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
  }
  return s;
}

}  // namespace

Bridge::Bridge(const Options& options, const Settings& settings)
    : options_(options), settings_(settings) {
  for (const NodeSpec& spec : options_.nodes) {
    nodes_.emplace_back();
    nodes_.back().spec = spec;
  }
}

Bridge::~Bridge() { stop(); }

void Bridge::log(const Node* node, const std::string& text) const {
  std::string line = "porchlight-bridge: ";
  if (node) line += "node " + std::to_string(node->spec.number) + ": ";
  line += text + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

bool Bridge::start(std::string& error) {
  signal_fd_ = platform::termination_signals();
  if (!options_.inetd) {
    listen_fd_ = platform::listen_tcp(options_.listen_host, options_.listen_port, error);
    if (listen_fd_ < 0) return false;
  }
  for (Node& n : nodes_) {
    if (!n.spec.listen) continue;
    n.listen_fd = platform::listen_tcp(n.spec.host, n.spec.port, error);
    if (n.listen_fd < 0) {
      error = "node " + std::to_string(n.spec.number) + ": " + error;
      return false;
    }
  }
  if (platform::file_kind_of(options_.requests) == platform::FileKind::kMissing) {
    error = "request directory " + options_.requests + " is not there";
    return false;
  }
  watcher_.open(options_.requests, options_.poll_ms, platform::monotonic_now_ms());
  log(nullptr, std::string("watching ") + options_.requests +
                   (watcher_.inotify() ? " (inotify)" : " (looked at every interval)"));
  if (!options_.inetd) log(nullptr, "taking calls on port " + std::to_string(listen_port()));
  return true;
}

int Bridge::listen_port() const { return listen_fd_ >= 0 ? platform::bound_port(listen_fd_) : 0; }

void Bridge::stop() {
  for (Node& n : nodes_) {
    if (n.state == State::kDoor) platform::hang_up_child(n.door);
    if (n.door.exit_fd >= 0) platform::close_descriptor(n.door.exit_fd);
    n.door = platform::Child();
    end_call(n);
    platform::close_descriptor(n.listen_fd);
    n.listen_fd = -1;
  }
  platform::close_descriptor(listen_fd_);
  listen_fd_ = -1;
  platform::close_descriptor(signal_fd_);
  signal_fd_ = -1;
}

int Bridge::run() {
  if (options_.inetd) take_caller(0, 1, "standard input");
  std::vector<platform::PollItem> items;
  std::vector<Slots> slots(nodes_.size());
  std::vector<Request> ready;
  for (;;) {
    if (options_.inetd && inetd_call_over_) break;
    std::uint64_t now = platform::monotonic_now_ms();
    items.clear();
    auto add = [&](int fd, bool r, bool w, bool hangup = false) {
      platform::PollItem it;
      it.fd = fd;
      it.want_read = r;
      it.want_write = w;
      it.want_hangup = hangup;
      items.push_back(it);
      return static_cast<int>(items.size() - 1);
    };
    const int sig_slot = add(signal_fd_, true, false);
    const int listen_slot = add(listen_fd_, true, false);
    const int watch_slot = add(watcher_.fd(), true, false);
    int timeout = watcher_.timeout_ms(now);
    auto shorten = [&](std::uint64_t until) {
      const int ms = until <= now ? 0 : static_cast<int>(until - now);
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      Node& n = nodes_[i];
      Slots& s = slots[i];
      s = Slots();
      if (n.listen_fd >= 0 && n.board_fd < 0) s.listen = add(n.listen_fd, true, false);
      switch (n.state) {
        case State::kIdle:
          if (n.board_fd >= 0) s.board = add(n.board_fd, true, false);  // an emulator, waiting
          break;
        case State::kInCall: {
          const bool settled = n.pump->settled();
          if (!settled) shorten(n.settle_until);
          // While a door waits, the caller is read only for his client's answer (below).
          s.caller_in =
              add(n.in_fd, (!n.door_pending || !settled) && n.to_board.size() < kHighWater, false);
          s.caller_out = add(n.out_fd, false, !n.to_caller.empty());
          if (n.door_pending) shorten(n.board_heard + kBoardQuietMs);
          s.board =
              add(n.board_fd, settled && n.to_caller.size() < kHighWater, !n.to_board.empty());
          break;
        }
        case State::kDoor:
          s.exit = add(n.door.exit_fd, true, false);
          if (n.door.exit_fd < 0) shorten(now + kChildLookMs);
          if (!n.board_gone) s.board = add(n.board_fd, false, false, true);  // its hang-up only
          break;
        case State::kHangingUp:
          shorten(n.hang_up_until);
          s.caller_out = add(n.out_fd, false, true);
          break;
      }
    }
    if (!platform::poll_items(items, timeout)) {
      log(nullptr, "the wait failed; stopping");
      return 1;
    }
    now = platform::monotonic_now_ms();
    if (signal_fd_ >= 0 && items[sig_slot].readable && platform::take_termination(signal_fd_)) {
      log(nullptr, "stopping");
      stop();
      return 0;
    }
    if (listen_fd_ >= 0 && items[listen_slot].readable) {
      std::string peer;
      for (int fd; (fd = platform::accept_connection(listen_fd_, peer)) >= 0;)
        take_caller(fd, fd, peer);
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) serve(nodes_[i], items, slots[i], now);
    ready.clear();
    watcher_.collect(now, watch_slot >= 0 && items[watch_slot].readable, ready);
    for (const Request& r : ready) handle_request(r);
  }
  stop();
  return 0;
}

void Bridge::take_caller(int in_fd, int out_fd, const std::string& peer) {
  for (Node& n : nodes_) {
    if (n.state != State::kIdle) continue;
    if (n.spec.listen ? n.board_fd < 0 : !connect_board(n)) continue;
    n.state = State::kInCall;
    n.in_fd = in_fd;
    n.out_fd = out_fd;
    n.peer = peer;
    n.board_gone = false;
    n.door_pending = false;
    n.pump = std::make_unique<Pump>(settings_.charset_setting, settings_.clear_home);
    n.to_caller = n.pump->start();
    n.to_board.clear();
    n.settle_until = platform::monotonic_now_ms() + kSettleMs;
    log(&n, "call from " + peer);
    return;
  }
  log(nullptr, "call from " + peer + " turned away: every node is busy");
  const std::string busy = kBusyLine;
  platform::write_some(out_fd, busy.data(), busy.size());
  platform::close_descriptor(in_fd);
  if (out_fd != in_fd) platform::close_descriptor(out_fd);
  if (options_.inetd) inetd_call_over_ = true;
}

bool Bridge::connect_board(Node& n) {
  std::string error;
  n.board_fd = platform::connect_tcp(n.spec.host, n.spec.port, kConnectTimeoutMs, error);
  if (n.board_fd < 0) log(&n, "the board's port cannot be reached: " + error);
  return n.board_fd >= 0;
}

void Bridge::serve(Node& n, const std::vector<platform::PollItem>& items, const Slots& s,
                   std::uint64_t now) {
  if (s.listen >= 0 && items[s.listen].readable) {
    std::string peer;
    for (int fd; (fd = platform::accept_connection(n.listen_fd, peer)) >= 0;) {
      if (n.board_fd < 0 && n.state == State::kIdle) {
        n.board_fd = fd;
        log(&n, "the board's port connected from " + peer);
      } else {
        platform::close_descriptor(fd);  // one emulator per node
      }
    }
  }
  switch (n.state) {
    case State::kIdle:
      if (s.board >= 0 && items[s.board].readable) {
        char buf[1024];
        long r;
        while ((r = platform::read_some(n.board_fd, buf, sizeof buf)) > 0) {
        }
        if (r == 0 || r == platform::kBroken) {
          log(&n, "the board's port disconnected");
          platform::close_descriptor(n.board_fd);
          n.board_fd = -1;
        }
      }
      break;
    case State::kInCall:
      if (!n.pump->settled() && now >= n.settle_until) n.pump->stop_waiting();
      pump_call(n, items, s);
      if (n.state == State::kInCall && n.door_pending && n.pump->settled() && n.to_caller.empty() &&
          platform::monotonic_now_ms() >= n.board_heard + kBoardQuietMs)
        start_door(n);
      break;
    case State::kDoor: {
      if (s.board >= 0 && items[s.board].hung_up) {
        log(&n, "the board hung up while the door ran");
        n.board_gone = true;
      }
      int code = 0;
      if ((n.door.exit_fd < 0 || (s.exit >= 0 && items[s.exit].readable)) &&
          platform::child_ended(n.door, code))
        door_ended(n, code);
      break;
    }
    case State::kHangingUp:
      if (!flush_to_caller(n) || n.to_caller.empty() || now >= n.hang_up_until) {
        end_call(n);
      }
      break;
  }
}

void Bridge::pump_call(Node& n, const std::vector<platform::PollItem>& items, const Slots& s) {
  char buf[kReadSize];
  if (s.caller_in >= 0 && items[s.caller_in].readable) {
    const long r = platform::read_some(n.in_fd, buf, sizeof buf);
    if (r > 0) {
      n.pump->from_caller(std::string_view(buf, static_cast<std::size_t>(r)), n.to_board,
                          n.to_caller);
    } else if (r == 0 || r == platform::kBroken) {
      caller_gone(n, "the caller hung up");
      return;
    }
  }
  if (s.board >= 0 && items[s.board].readable) {
    const long r = platform::read_some(n.board_fd, buf, sizeof buf);
    if (r > 0) {
      n.board_heard = platform::monotonic_now_ms();
      n.pump->from_board(std::string_view(buf, static_cast<std::size_t>(r)), n.to_caller);
    } else if (r == 0 || r == platform::kBroken) {
      board_gone(n, "the board hung up", platform::monotonic_now_ms());
      return;
    }
  }
  if (!n.to_caller.empty() && !flush_to_caller(n)) {
    caller_gone(n, "the caller's connection broke");
    return;
  }
  if (!n.to_board.empty() && !flush_to_board(n))
    board_gone(n, "the board's port broke", platform::monotonic_now_ms());
}

bool Bridge::flush_to_caller(Node& n) {
  if (n.to_caller.empty()) return true;
  const long w = platform::write_some(n.out_fd, n.to_caller.data(), n.to_caller.size());
  if (w == platform::kBroken) return false;
  n.to_caller.erase(0, static_cast<std::size_t>(w));
  return true;
}

bool Bridge::flush_to_board(Node& n) {
  if (n.to_board.empty()) return true;
  const long w = platform::write_some(n.board_fd, n.to_board.data(), n.to_board.size());
  if (w == platform::kBroken) return false;
  n.to_board.erase(0, static_cast<std::size_t>(w));
  return true;
}

void Bridge::caller_gone(Node& n, const std::string& why) {
  log(&n, why + "; the board's carrier is dropped");
  end_call(n);
}

void Bridge::board_gone(Node& n, const std::string& why, std::uint64_t now) {
  log(&n, why);
  platform::close_descriptor(n.board_fd);
  n.board_fd = -1;
  n.state = State::kHangingUp;
  n.hang_up_until = now + kHangUpFlushMs;
}

void Bridge::end_call(Node& n) {
  if (n.in_fd >= 0) {
    platform::close_descriptor(n.in_fd);
    if (n.out_fd != n.in_fd) platform::close_descriptor(n.out_fd);
    if (options_.inetd) inetd_call_over_ = true;
  }
  n.in_fd = n.out_fd = -1;
  // Closing the board's side is its NO CARRIER; a listen: node's emulator connects again.
  platform::close_descriptor(n.board_fd);
  n.board_fd = -1;
  n.pump.reset();
  n.to_caller.clear();
  n.to_board.clear();
  if (n.door_pending) remove_request(n);  // the board must not wait for a door never run
  n.door_pending = false;
  if (n.state != State::kIdle) log(&n, "call ended");
  n.state = State::kIdle;
}

void Bridge::handle_request(const Request& r) {
  Node* node = nullptr;
  for (Node& n : nodes_)
    if (n.spec.number == r.node) node = &n;
  if (node == nullptr) {
    log(nullptr, r.name + " asks for node " + std::to_string(r.node) +
                     ", which is not one of this bridge's: left alone");
    return;
  }
  Node& n = *node;
  if (r.refused) {
    const platform::FileKind kind = platform::file_kind_of(r.path);
    // A link is removed itself (never what it points at); anything else that is no regular
    // file is left for the sysop.
    if (kind == platform::FileKind::kSymlink || kind == platform::FileKind::kRegular) {
      platform::remove_path(r.path);
      watcher_.forget(r.name);
      log(&n, "request " + r.name + " refused (" + r.error + ") and removed");
    } else {
      log(&n, "request " + r.name + " refused (" + r.error + "); left for the sysop");
    }
    return;
  }
  if (n.state != State::kInCall || n.door_pending) {
    platform::remove_path(r.path);
    watcher_.forget(r.name);
    log(&n, "request " + r.name + " with no call on the node: removed");
    return;
  }
  // What the board wrote before its request goes to the caller before the door's first
  // byte; the caller's keys wait for the door meanwhile.
  n.request = r;
  n.door_pending = true;
  // The door asks the caller's client for its terminal type and window size again; the
  // client is first asked to turn both off, so that it answers the door instead of keeping
  // still about options already on.  Its answer is awaited a little while.
  if (n.pump->renegotiate_for_door(n.to_caller))
    n.settle_until = platform::monotonic_now_ms() + kRenegotiateMs;
}

void Bridge::start_door(Node& n) {
  n.door_pending = false;
  std::vector<std::string> argv = {settings_.door};
  argv.insert(argv.end(), n.request.params.begin(), n.request.params.end());
  // The caller's connection is the door's line whichever driver its configuration names,
  // and the door speaks telnet and the character set the bridge chose for this caller.
  std::vector<std::pair<std::string, std::string>> env = {
      {"PORCHLIGHT_CHARSET", n.pump->charset_word()},
      {"PORCHLIGHT_TELNET", "on"},
  };
  for (int com = 1; com <= 4; ++com)
    env.emplace_back("PORCHLIGHT_COM" + std::to_string(com), "fd:0");
  std::string error;
  if (!platform::start_child(settings_.door, argv, options_.door_dir, env, n.in_fd, n.out_fd,
                             n.door, error)) {
    log(&n, "the door cannot be started: " + error);
    remove_request(n);
    return;
  }
  n.state = State::kDoor;
  log(&n, "door started (pid " + std::to_string(n.door.pid) + "): " + joined(n.request.params));
}

void Bridge::remove_request(Node& n) {
  platform::remove_path(n.request.path);
  watcher_.forget(n.request.name);
}

void Bridge::door_ended(Node& n, int exit_code) {
  log(&n, "door ended with exit code " + std::to_string(exit_code));
  remove_request(n);
  platform::set_blocking(n.in_fd, false);
  if (n.out_fd != n.in_fd) platform::set_blocking(n.out_fd, false);
  n.state = State::kInCall;
  if (platform::peer_gone(n.in_fd)) {
    caller_gone(n, "the caller hung up during the door");
  } else if (n.board_gone) {
    log(&n, "the board is gone; the caller is hung up");
    end_call(n);
  }
}

}  // namespace bridge
