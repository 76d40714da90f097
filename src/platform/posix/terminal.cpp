// Raw mode and its restore, whole writes and terminal sizes for the standard-I/O and
// terminal adapters.  Owns the saved terminal modes and the open console device.
#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process.h"

namespace platform::posix {

namespace {

constexpr int kMaxSaved = 8;

struct TerminalState {
  struct Saved {
    int fd = -1;
    struct termios mode = {};
  } saved[kMaxSaved];
  int saved_count = 0;
  bool end_registered = false;
  void (*finish)() = nullptr;
  bool pipe_ignored = false;
  std::string device_path;
  int device_fd = -1;
  bool window_watched = false;
};

TerminalState& terminal_state() {
  static TerminalState state;
  return state;
}

void terminal_end() {
  TerminalState& s = terminal_state();
  void (*finish)() = s.finish;
  s.finish = nullptr;  // once, whichever exit path comes first
  if (finish) finish();
  restore_terminals();
}

void register_terminal_end() {
  TerminalState& s = terminal_state();
  if (s.end_registered) return;
  s.end_registered = true;
  at_process_end(terminal_end);
  std::atexit(terminal_end);  // a return from main that bypasses end_process
}

}  // namespace

void at_terminal_end(void (*finish)()) {
  terminal_state().finish = finish;
  register_terminal_end();
}

void make_raw(int fd, bool keep_line_format) {
  TerminalState& s = terminal_state();
  if (fd < 0 || !isatty(fd)) return;
  struct termios mode;
  if (tcgetattr(fd, &mode) != 0) return;
  bool known = false;
  for (int i = 0; i < s.saved_count; ++i) known = known || s.saved[i].fd == fd;
  if (!known && s.saved_count < kMaxSaved) {
    s.saved[s.saved_count].fd = fd;
    s.saved[s.saved_count].mode = mode;
    ++s.saved_count;
  }
  register_terminal_end();
  // Bytes in and out unchanged: no echo, no line editing, no signals from keys (an interrupt
  // key never ends the door), no CR/LF translation, no flow control.
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (!keep_line_format) {
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
  }
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &mode);
}

void restore_terminal(int fd) {
  TerminalState& s = terminal_state();
  for (int i = 0; i < s.saved_count; ++i) {
    if (s.saved[i].fd != fd) continue;
    tcsetattr(fd, TCSANOW, &s.saved[i].mode);
    s.saved[i] = s.saved[--s.saved_count];
    return;
  }
}

void restore_terminals() {
  TerminalState& s = terminal_state();
  for (int i = 0; i < s.saved_count; ++i) tcsetattr(s.saved[i].fd, TCSANOW, &s.saved[i].mode);
}

void ignore_broken_pipe() {
  TerminalState& s = terminal_state();
  if (s.pipe_ignored) return;
  s.pipe_ignored = true;
  struct sigaction current = {};
  sigaction(SIGPIPE, nullptr, &current);
  // Keep a handler someone else installed (the hangup action); replace only the default.
  if (current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

namespace {

volatile sig_atomic_t g_window_changed = 0;

void on_window_change(int) { g_window_changed = 1; }

}  // namespace

void watch_window_size() {
  TerminalState& s = terminal_state();
  if (s.window_watched) return;
  s.window_watched = true;
  struct sigaction sa = {};
  sa.sa_handler = on_window_change;
  sigemptyset(&sa.sa_mask);
  // Other calls go on; the idle wait's poll ends early, and the screen is repainted then.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
}

bool window_size_pending() { return g_window_changed != 0; }

bool take_window_size_change() {
  if (!g_window_changed) return false;
  g_window_changed = 0;
  return true;
}

bool is_terminal(int fd) { return fd >= 0 && isatty(fd) == 1; }

bool is_tcp_socket(int fd) {
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  struct sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) return false;
  return addr.ss_family == AF_INET || addr.ss_family == AF_INET6;
}

int terminal_rows(int fd) {
  struct winsize ws = {};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_row;
}

int terminal_columns(int fd) {
  struct winsize ws = {};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

bool output_queued(int fd) {
  int queued = 0;
  if (fd < 0 || ioctl(fd, TIOCOUTQ, &queued) != 0) return false;  // SIOCOUTQ on a socket
  return queued > 0;
}

bool write_all(int fd, const char* data, std::size_t size, int timeout_ms) {
  if (fd < 0) return false;
  const std::uint64_t deadline = timeout_ms >= 0 ? monotonic_ms() + timeout_ms : 0;
  while (size > 0) {
    if (timeout_ms >= 0) {
      const std::uint64_t now = monotonic_ms();
      const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
      struct pollfd p = {fd, POLLOUT, 0};
      const int r = poll(&p, 1, left);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      if (p.revents & (POLLERR | POLLNVAL)) return false;
    }
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int console_device(const std::string& path) {
  TerminalState& s = terminal_state();
  if (s.device_fd >= 0 && s.device_path == path) return s.device_fd;
  // A file named instead of a terminal is written at its end, a log of the screen.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_APPEND);
  if (fd < 0) return -1;
  if (s.device_fd >= 0) {
    // Leave the old device as it was found before letting go of it.
    for (int i = 0; i < s.saved_count; ++i) {
      if (s.saved[i].fd != s.device_fd) continue;
      tcsetattr(s.device_fd, TCSANOW, &s.saved[i].mode);
      s.saved[i] = s.saved[--s.saved_count];
      break;
    }
    close(s.device_fd);
  }
  s.device_fd = fd;
  s.device_path = path;
  return fd;
}

std::uint64_t coarse_ms() {
  struct timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

std::uint64_t monotonic_ms() {
  struct timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

}  // namespace platform::posix
