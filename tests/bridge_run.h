// What the bridge's end-to-end tests and benchmarks drive: the built porchlight-bridge as a
// process (its log read from standard error), a telnet caller over loopback TCP that answers
// the terminal-type request, free ports, and Debian's DOSBox run headless as the board.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace bridge_e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The hang guard of every wait: long enough for a loaded machine, never a measure of speed.
constexpr int kGuardSeconds = 90;

// A port nobody listens on now, on 127.0.0.1.
inline int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return 0;
  }
  const int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Something listens on the TCP port (IPv4), as /proc/net/tcp tells: a soft modem is ready
// for calls without being called.
inline bool listening(int port) {
  FILE* f = std::fopen("/proc/net/tcp", "r");
  if (f == nullptr) return false;
  char line[512];
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f)) {
    char local[64] = "", remote[64] = "", state[8] = "";
    if (std::sscanf(line, "%*s %63s %63s %7s", local, remote, state) == 3)
      found = std::strstr(local, want) != nullptr && std::strcmp(state, "0A") == 0;
  }
  std::fclose(f);
  return found;
}

// Polls `done` every 20 ms until it holds or the guard runs out.
template <typename F>
bool eventually(F done, int seconds = kGuardSeconds) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A child process whose standard output and error are collected.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { stop(); }

  // With `output` given, standard output and error go to that file instead (DOSBox logs
  // every redirection, and a pipe nobody reads would stop it).
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
             const fs::path& dir = {}, const fs::path& output = {}) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], 2);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(err[1], 1);
      if (!output.empty()) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
      }
      if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(err[1]);
    err_ = err[0];
    fcntl(err_, F_SETFL, O_NONBLOCK);
    return pid_ > 0;
  }
  // What the process wrote to standard error so far.
  const std::string& log() {
    char buf[4096];
    ssize_t n;
    while (err_ >= 0 && (n = read(err_, buf, sizeof buf)) > 0)
      log_.append(buf, static_cast<std::size_t>(n));
    return log_;
  }
  bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      for (int i = 0; i < 100 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    log();
    if (err_ >= 0) close(err_);
    err_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string log_;
};

// A telnet caller as RFC 1143 has clients: it answers a request only when it changes an
// option's state, offers its terminal type and an 80x25 window, turns either off when told
// DONT, and keeps what it is sent as data (IAC IAC as one 255).
class TelnetCaller {
 public:
  explicit TelnetCaller(std::string terminal_type = "ANSI") : type_(std::move(terminal_type)) {}
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;
  ~TelnetCaller() { hang_up(); }

  bool call(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void type(const std::string& keys) {
    if (fd_ >= 0 && send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL) < 0) return;
  }
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Reads what is there, waiting at most timeout_ms; false once the connection has closed.
  bool take(int timeout_ms) {
    if (fd_ < 0 || closed_) return false;
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[65536];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    raw_bytes_ += static_cast<std::size_t>(n);
    feed(std::string_view(buf, static_cast<std::size_t>(n)));
    return true;
  }
  // Waits until `what` has come (searched from where the last wait's text ended).
  bool wait_for(const std::string& what, int seconds = kGuardSeconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const std::size_t at = text_.find(what, searched_);
      if (at != std::string::npos) {
        searched_ = at + what.size();
        return true;
      }
      if (Clock::now() >= until) return false;
      if (!take(50) && text_.find(what, searched_) == std::string::npos) return false;
    }
  }
  // Waits until the bridge closes the connection.
  bool wait_for_close(int seconds = kGuardSeconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until)
      if (!take(50)) return true;
    return false;
  }
  const std::string& text() const { return text_; }
  std::size_t raw_bytes() const { return raw_bytes_; }
  int fd() const { return fd_; }
  // How often the other side asked for the terminal type (SB TERMINAL-TYPE SEND).
  int terminal_type_requests() const { return terminal_type_requests_; }

 private:
  void reply(std::initializer_list<std::uint8_t> bytes) {
    std::string s;
    for (std::uint8_t b : bytes) s.push_back(static_cast<char>(b));
    type(s);
  }
  void option(std::uint8_t verb, std::uint8_t opt) {
    const bool mine = opt == 24 || opt == 31 || opt == 3;  // what this client WILL do
    switch (verb) {
      case 253:  // DO
        if (us_[opt]) break;
        if (!mine) {
          reply({255, 252, opt});
          break;
        }
        us_[opt] = true;
        reply({255, 251, opt});
        if (opt == 31) type(std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9));
        break;
      case 254:  // DONT
        if (!us_[opt]) break;
        us_[opt] = false;
        reply({255, 252, opt});
        break;
      case 251:  // WILL
        if (him_[opt]) break;
        him_[opt] = true;
        reply({255, 253, opt});
        break;
      default:  // WONT
        if (!him_[opt]) break;
        him_[opt] = false;
        reply({255, 254, opt});
        break;
    }
  }
  void feed(std::string_view in) {
    for (char ch : in) {
      const auto b = static_cast<std::uint8_t>(ch);
      switch (state_) {
        case 0:
          if (b == 255)
            state_ = 1;
          else
            text_.push_back(ch);
          break;
        case 1:
          if (b == 255) {
            text_.push_back(ch);
            state_ = 0;
          } else if (b >= 251 && b <= 254) {
            verb_ = b;
            state_ = 2;
          } else if (b == 250) {
            sub_.clear();
            state_ = 3;
          } else {
            state_ = 0;
          }
          break;
        case 2:
          state_ = 0;
          option(verb_, b);
          break;
        case 3:
          if (b == 255)
            state_ = 4;
          else
            sub_.push_back(ch);
          break;
        case 4:
          if (b == 240) {
            if (sub_ == std::string("\x18\x01", 2)) {
              ++terminal_type_requests_;
              std::string is = std::string("\xff\xfa\x18\x00", 4) + type_ + "\xff\xf0";
              type(is);
            }
            state_ = 0;
          } else {
            sub_.push_back(ch);
            state_ = 3;
          }
          break;
      }
    }
  }

  std::string type_;
  int fd_ = -1;
  bool closed_ = false;
  int state_ = 0;
  std::uint8_t verb_ = 0;
  std::string sub_;
  int terminal_type_requests_ = 0;
  bool us_[256] = {};   // options this client has on
  bool him_[256] = {};  // options the other side has on
  std::string text_;
  std::size_t searched_ = 0;
  std::size_t raw_bytes_ = 0;
};

// The board's serial port as a plain TCP stand-in: it takes the bridge's connection (a
// soft modem) or makes one to the bridge (an emulator's null-modem cable), and sends and
// takes bytes as the board would.
class StandInPort {
 public:
  StandInPort() = default;
  StandInPort(const StandInPort&) = delete;
  StandInPort& operator=(const StandInPort&) = delete;
  ~StandInPort() {
    if (conn_ >= 0) close(conn_);
    if (listen_ >= 0) close(listen_);
  }
  // Listens on 127.0.0.1; returns the port.
  int listen_here() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return 0;
    return ntohs(a.sin_port);
  }
  bool accept_call(int seconds = kGuardSeconds) {
    pollfd p = {listen_, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) != 1) return false;
    conn_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
  }
  bool connect_to(int port) {
    conn_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return connect(conn_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void send_text(const std::string& bytes) {
    if (::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return;
  }
  // Waits until `what` has come from the bridge; false when the connection closed first.
  bool wait_for(const std::string& what, int seconds = kGuardSeconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (got_.find(what) == std::string::npos) {
      if (Clock::now() >= until || !take(50)) return got_.find(what) != std::string::npos;
    }
    return true;
  }
  // Waits until the bridge closes the connection (the board's NO CARRIER).
  bool wait_for_close(int seconds = kGuardSeconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until)
      if (!take(50)) return true;
    return false;
  }
  const std::string& got() const { return got_; }
  // Hands the accepted connection over (it is no longer this stand-in's to close).
  int take_connection() {
    const int fd = conn_;
    conn_ = -1;
    return fd;
  }

 private:
  bool take(int timeout_ms) {
    if (conn_ < 0) return false;
    pollfd p = {conn_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = recv(conn_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int listen_ = -1;
  int conn_ = -1;
  std::string got_;
};

}  // namespace bridge_e2e
