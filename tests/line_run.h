// The door on a real line: a socketpair, a TCP connection, a pseudo-terminal pair or pipes,
// handed to the built program as its standard input and output (the BIOS back-end) or as
// the port PORCHLIGHT_COM1 names (the direct back-end, by fd:3 or by the terminal's path).
// The test side plays the caller: scripted keys when a text appears, a hang-up, and the time
// from the hang-up to the door's exit.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "door_run.h"

namespace e2e {

enum class LineKind { kPipe, kSocketPair, kTcp, kPty };
enum class Backend { kBios, kDirectFd, kDirectPath };

inline const char* line_name(LineKind k) {
  switch (k) {
    case LineKind::kPipe:
      return "pipe";
    case LineKind::kSocketPair:
      return "socketpair";
    case LineKind::kTcp:
      return "tcp";
    case LineKind::kPty:
      return "pty";
  }
  return "?";
}
inline const char* backend_name(Backend b) {
  return b == Backend::kBios ? "bios" : b == Backend::kDirectFd ? "direct-fd" : "direct-path";
}

struct LineOptions {
  LineKind kind = LineKind::kSocketPair;
  Backend backend = Backend::kBios;
  std::string input;        // typed at once
  std::vector<Step> steps;  // then these, in order
  std::map<std::string, std::string> env;
  int timeout_s = 20;
  // Stop reading after this many bytes have arrived (a benchmark's caller that only counts).
  bool keep_output = true;
  // On a pseudo-terminal, once the steps are done and this many bytes have arrived: the caller
  // stops reading until the terminal's queue is full, types keys_when_full, and reads on only
  // once that queue has shrunk without his reading (the door dropped it), or after 10 s.
  std::size_t stop_reading_after = 0;
  std::string keys_when_full;
  std::vector<Step> steps_after_full;  // then these
  // Called on the door's end of the line before the door starts (a terminal mode to leave).
  void (*prepare_door_end)(int fd) = nullptr;
};

struct LineRun {
  int exit_code = -1;
  bool timed_out = false;
  std::string out;                // every byte the caller received
  std::size_t received = 0;       // their count (also without keep_output)
  double exit_after_hangup = -1;  // seconds from the hang-up to the door's exit
  double seconds = 0;             // the whole run
  // Bytes that had reached the caller's side when keys_when_full were typed, and whether the
  // door then dropped what the terminal held for him.
  std::size_t typed_when_full = 0;
  bool output_dropped = false;
};

// The two ends of a line: `door` is given to the program, `caller` stays here.
struct LineEnds {
  int door = -1;
  int door_out = -1;  // pipes only: the door's standard output
  int caller = -1;
  int caller_in = -1;  // pipes only: what the door writes
  std::string door_path;
};

inline LineEnds make_line(LineKind kind) {
  LineEnds e;
  switch (kind) {
    case LineKind::kPipe: {
      int in[2], out[2];
      if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return e;
      e.door = in[0];
      e.caller = in[1];
      e.door_out = out[1];
      e.caller_in = out[0];
      break;
    }
    case LineKind::kSocketPair: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return e;
      e.door = sv[0];
      e.caller = sv[1];
      break;
    }
    case LineKind::kTcp: {
      const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
          listen(listener, 1) != 0 ||
          getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(listener);
        return e;
      }
      e.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(e.caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(listener);
        return e;
      }
      e.door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      close(listener);
      break;
    }
    case LineKind::kPty: {
      // Both ends close-on-exec from the start: another thread's door started meanwhile must
      // never inherit them, or this line's hang-up would not reach this line's door until
      // that one had gone (and two such doors wait for each other).
      const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0) return e;
      // ptsname_r: other threads make lines at the same time, and ptsname's buffer is shared.
      char name[256] = {};
      const bool named = grantpt(master) == 0 && unlockpt(master) == 0 &&
                         ptsname_r(master, name, sizeof name) == 0;
      const int slave = named ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
      if (slave < 0) {
        close(master);
        return e;
      }
      e.door = slave;
      e.caller = master;
      e.door_path = name;
      break;
    }
  }
  if (e.caller_in < 0) e.caller_in = e.caller;
  if (e.door_out < 0) e.door_out = e.door;
  return e;
}

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

inline LineRun run_on_line(const fs::path& dir, const std::string& program,
                           const std::vector<std::string>& args, const LineOptions& o) {
  LineRun r;
  LineEnds e = make_line(o.kind);
  if (e.door < 0 || e.caller < 0) return r;
  if (o.kind == LineKind::kPty && !o.input.empty()) {
    // Keys typed before the door has taken the terminal over must not be cooked by its line
    // discipline: the host hands such a line over raw.
    struct termios t = {};
    tcgetattr(e.door, &t);
    cfmakeraw(&t);
    tcsetattr(e.door, TCSANOW, &t);
  }
  if (o.prepare_door_end) o.prepare_door_end(e.door);
  // Everything the child needs is made here: between fork and exec a child of a process with
  // other threads may only make async-signal-safe calls (no allocation, no setenv), or a
  // lock another thread held at the fork leaves it hanging.
  std::map<std::string, std::string> env_map;
  for (char** v = environ; *v; ++v) {
    const std::string entry = *v;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) env_map[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (auto it = env_map.begin(); it != env_map.end();) {
    const std::string& k = it->first;
    const bool dropped = k.rfind("PORCHLIGHT_DRIVE_", 0) == 0 || k == "PORCHLIGHT_LOCAL_TTY" ||
                         k == "PRODEBUG" || k == "COMSPEC" || k == "PCB-G" ||
                         k == "PORCHLIGHT_TELNET" || k == "PORCHLIGHT_COM1" || k == "NOCD";
    it = dropped ? env_map.erase(it) : std::next(it);
  }
  if (o.backend == Backend::kDirectFd) env_map["PORCHLIGHT_COM1"] = "fd:3";
  if (o.backend == Backend::kDirectPath) env_map["PORCHLIGHT_COM1"] = e.door_path;
  for (const auto& [k, v] : o.env) env_map[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env_map) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string where = dir.string();
  // Above the numbers the child sets up, so no dup2 there lands on it.
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int null = null_fd >= 0 ? fcntl(null_fd, F_DUPFD_CLOEXEC, 10) : -1;
  if (null_fd >= 0) close(null_fd);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (o.backend == Backend::kBios) {
      dup2(e.door, 0);
      dup2(e.door_out, 1);
    } else {
      // The caller's line is a port of its own; standard input and output are no terminal,
      // so there is no sysop console.
      dup2(null, 0);
      dup2(null, 1);
      if (e.door != 3) dup2(e.door, 3);
      fcntl(3, F_SETFD, 0);  // kept across exec: the door is handed it as fd:3
    }
    dup2(null, 2);
    if (chdir(where.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The caller keeps only its own end.  A pseudo-terminal given by path is opened by the
  // door itself.
  close(e.door);
  if (null >= 0) close(null);
  if (e.door_out != e.door) close(e.door_out);
  signal(SIGPIPE, SIG_IGN);

  int caller = e.caller;
  int caller_in = e.caller_in;
  // Keys go out as the line takes them, while the door's output is read: a caller types and
  // reads at once (a door that waits to send must never stop him typing, nor the reverse).
  fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
  std::string typing;
  bool hang_up_pending = false;
  std::chrono::steady_clock::time_point hung_up;
  bool hung = false;
  std::size_t step = 0, searched = 0;
  std::vector<Step> steps = o.steps;
  auto run_steps = [&] {
    while (step < steps.size() && !hang_up_pending) {
      const Step& s = steps[step];
      const std::size_t at = r.out.find(s.after, searched);
      if (at == std::string::npos) return;
      searched = at + s.after.size();
      if (s.hang_up)
        hang_up_pending = true;
      else
        typing += s.keys;
      ++step;
    }
  };
  auto hang_up = [&] {
    // The caller goes: his end of the line closes.
    if (caller_in != caller) close(caller_in);
    close(caller);
    caller = caller_in = -1;
    hung_up = std::chrono::steady_clock::now();
    hung = true;
  };
  typing = o.input;
  run_steps();
  const auto deadline = start + std::chrono::seconds(o.timeout_s);
  std::vector<char> buffer(65536);
  char* buf = buffer.data();
  while (caller_in >= 0) {
    if (hang_up_pending && typing.empty()) {
      hang_up();
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p[2] = {{caller_in, POLLIN, 0}, {caller, POLLOUT, 0}};
    const int n_fds = typing.empty() ? 1 : (caller_in == caller ? 1 : 2);
    if (!typing.empty() && caller_in == caller) p[0].events |= POLLOUT;
    if (poll(p, n_fds, static_cast<int>(left)) <= 0) continue;
    const short out_events = caller_in == caller ? p[0].revents : p[1].revents;
    if (!typing.empty() && (out_events & POLLOUT)) {
      const ssize_t w = write(caller, typing.data(), typing.size());
      if (w > 0) typing.erase(0, static_cast<std::size_t>(w));
      if (w < 0 && errno != EAGAIN) typing.clear();  // the door has gone
    }
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = read(caller_in, buf, buffer.size());
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;  // end of file; EIO on a terminal whose door side has closed
    r.received += static_cast<std::size_t>(n);
    if (o.keep_output) r.out.append(buf, static_cast<std::size_t>(n));
    run_steps();
    if (o.stop_reading_after > 0 && r.typed_when_full == 0 && step == steps.size() &&
        r.received >= o.stop_reading_after) {
      // The amount the caller's side can read stops growing once the terminal is full.
      auto readable = [&] {
        int n_ready = 0;
        ioctl(caller_in, FIONREAD, &n_ready);
        return n_ready;
      };
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int full = -1;
      for (int same = 0; same < 20 && std::chrono::steady_clock::now() < give_up;) {
        usleep(10 * 1000);
        const int now_ready = readable();
        same = now_ready == full && now_ready > 0 ? same + 1 : 0;
        full = now_ready;
      }
      // In packet mode the terminal tells this side when the door drops its output queue;
      // what this side could already read had reached the caller before he typed.
      int on = 1;
      ioctl(caller_in, TIOCPKT, &on);
      const ssize_t w = write(caller, o.keys_when_full.data(), o.keys_when_full.size());
      (void)w;
      r.typed_when_full = r.received + static_cast<std::size_t>(std::max(full, 0));
      pollfd status = {caller_in, POLLPRI, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            give_up - std::chrono::steady_clock::now())
                            .count();
      if (poll(&status, 1, static_cast<int>(std::max<long long>(left, 0))) > 0 &&
          (status.revents & POLLPRI)) {
        char flag = 0;
        const ssize_t got = read(caller_in, &flag, 1);  // the status byte alone
        r.output_dropped = got == 1 && (flag & TIOCPKT_FLUSHWRITE) != 0;
      }
      on = 0;
      ioctl(caller_in, TIOCPKT, &on);
      steps.insert(steps.end(), o.steps_after_full.begin(), o.steps_after_full.end());
    }
  }
  // The door's side is closed; it is gone or going.
  int status = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.timed_out = true;
      break;
    }
    usleep(2000);
  }
  r.seconds = seconds_since(start);
  if (hung) r.exit_after_hangup = seconds_since(hung_up);
  if (caller_in != caller && caller_in >= 0) close(caller_in);
  if (caller >= 0) close(caller);
  if (WIFEXITED(status) && !r.timed_out) r.exit_code = WEXITSTATUS(status);
  return r;
}

}  // namespace e2e
