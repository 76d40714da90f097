// The bridge's host calls: TCP sockets, poll, inotify on the request directory, request files
// read without following links, and the door started with fork and exec (no shell) on the
// caller's connection, its end seen through a pidfd.
#include "platform/bridge_io.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

// Resolves names, opens, accepts and connects nonblocking TCP sockets, moves bytes over them,
// waits on many descriptors at once, and reports files arriving in a watched directory. Signals
// and child processes are joined to the same waiting loop: termination requests arrive on a
// signalfd and a child's end on a pidfd. The signal mask set up by termination_signals is kept in
// two globals so that start_child can undo it in the child. A started child runs directly on
// descriptors given by the caller, and child_ended must be called until it returns true, since
// that is what reaps it.
extern char** environ;

namespace platform {

namespace {

// Set only once the signals are blocked and their descriptor exists; start_child reads it to know
// whether g_blocked has anything to undo.
bool g_signals_blocked = false;
sigset_t g_blocked;

std::string errno_text() { return std::strerror(errno); }

// Resolves host:port for a socket of the given use; the first address that works is taken.
bool resolve(const std::string& host, int port, bool passive, struct addrinfo** out,
             std::string& error) {
  // An empty host becomes a null node: with AI_PASSIVE that yields the wildcard address, without
  // it the loopback one. On success the caller owns the list and must pass it to freeaddrinfo.
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, out);
  if (rc != 0) {
    error = host + ": " + gai_strerror(rc);
    return false;
  }
  return true;
}

// Gives numeric text without a name lookup, so it cannot stall on DNS. IPv6 gets no brackets: ::1
// on port 5000 reads "::1:5000".
std::string address_text(const struct sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  } else {
    return "local";
  }
  return std::string(host) + ":" + std::to_string(port);
}

void no_delay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // typed keys go at once
}

}  // namespace

// Returns a nonblocking listening descriptor that the caller owns, or -1. The error text may be
// filled by an address that failed before a later one worked, so the returned value decides.
int listen_tcp(const std::string& host, int port, std::string& error) {
  struct addrinfo* list = nullptr;
  if (!resolve(host, port, true, &list, error)) return -1;
  int fd = -1;
  for (struct addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 16) != 0) {
      // The text is built before close, which may change errno.
      error = (host.empty() ? std::string("*") : host) + ":" + std::to_string(port) + ": " +
              errno_text();
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  return fd;
}

// Asks the socket itself, so after listening on port 0 this gives the port the system chose; 0
// means it could not be told.
int bound_port(int fd) {
  struct sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

int accept_connection(int listen_fd, std::string& peer) {
  struct sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  const int fd = accept4(listen_fd, reinterpret_cast<struct sockaddr*>(&addr), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  peer = address_text(reinterpret_cast<struct sockaddr*>(&addr));
  no_delay(fd);
  return fd;
}

// Tries the addresses in turn, each with its own wait of timeout_ms: three silent addresses at
// 2000 ms can take about 6 seconds. The socket stays nonblocking after it connects.
int connect_tcp(const std::string& host, int port, int timeout_ms, std::string& error) {
  struct addrinfo* list = nullptr;
  if (!resolve(host, port, false, &list, error)) return -1;
  int fd = -1;
  for (struct addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      // A nonblocking connect ends by making the socket writable, whether it worked or not;
      // SO_ERROR then tells which. With no error stored there, the failure is reported as
      // ETIMEDOUT.
      struct pollfd p = {fd, POLLOUT, 0};
      int soerr = 0;
      socklen_t len = sizeof soerr;
      if (poll(&p, 1, timeout_ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 &&
          soerr == 0)
        rc = 0;
      else
        errno = soerr != 0 ? soerr : ETIMEDOUT;
    }
    if (rc != 0) {
      error = host + ":" + std::to_string(port) + ": " + errno_text();
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd >= 0) no_delay(fd);
  return fd;
}

// A result of 0 is the end of the stream, unlike kWouldBlock, which means nothing has arrived yet.
// Interrupted reads are repeated here.
long read_some(int fd, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, buf, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
    return kBroken;
  }
}

// May take only part of the data, so the caller keeps the rest. Here 0 means the descriptor has no
// room now, not that the other side has closed.
long write_some(int fd, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = write(fd, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return kBroken;
  }
}

void close_descriptor(int fd) {
  if (fd >= 0) close(fd);
}

// O_NONBLOCK belongs to the open file description, so the change is seen through every duplicate
// of fd, including those in a child process.
void set_blocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// Looks without waiting and consumes nothing: bytes the peer sent before closing can still be read
// after this returns true.
bool peer_gone(int fd) {
  struct pollfd p = {fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) != 1) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Fills in the result flags of the items. A timeout or an interrupting signal also returns true,
// with all flags false, so true does not mean something is ready.
bool poll_items(std::vector<PollItem>& items, int timeout_ms) {
  std::vector<struct pollfd> fds;
  fds.reserve(items.size());
  for (PollItem& it : items) {
    it.readable = it.writable = it.hung_up = false;
    short events = it.want_read || it.want_hangup ? POLLRDHUP : 0;
    if (it.want_read) events |= POLLIN;
    if (it.want_write) events |= POLLOUT;
    fds.push_back({it.fd, events, 0});  // a negative fd is skipped by poll itself
  }
  const int rc = poll(fds.data(), fds.size(), timeout_ms);
  if (rc < 0) return errno == EINTR;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const short r = fds[i].revents;
    // A hangup or error counts as readable so that the caller's next read meets the end or the
    // error instead of waiting for input that will not come.
    items[i].readable = (r & (POLLIN | POLLHUP | POLLERR)) != 0 && items[i].want_read;
    items[i].writable = (r & (POLLOUT | POLLERR)) != 0 && items[i].want_write;
    items[i].hung_up = (r & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  return true;
}

std::uint64_t monotonic_now_ms() {
  struct timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// Must come before start_child for the child to get its signals back. Ignoring SIGPIPE turns a
// write to a closed connection into an error return, where the default action would end the
// process.
int termination_signals() {
  signal(SIGPIPE, SIG_IGN);
  sigemptyset(&g_blocked);
  sigaddset(&g_blocked, SIGTERM);
  sigaddset(&g_blocked, SIGINT);
  sigaddset(&g_blocked, SIGHUP);
  // A signalfd delivers only what is blocked; unblocked, these signals would still take their
  // default action and end the process.
  if (sigprocmask(SIG_BLOCK, &g_blocked, nullptr) != 0) return -1;
  const int fd = signalfd(-1, &g_blocked, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    sigprocmask(SIG_UNBLOCK, &g_blocked, nullptr);
    return -1;
  }
  g_signals_blocked = true;
  return fd;
}

// Drains all pending signals, so one request does not keep the descriptor readable; which signal
// came is not told.
bool take_termination(int fd) {
  struct signalfd_siginfo info;
  bool any = false;
  while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
  return any;
}

int watch_directory(const std::string& dir) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) <
      0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Appends to completed and only ever raises overflowed, so the caller clears both. After an
// overflow events were lost, and directory_names is the way to see what is there. A file closed
// twice after writing can be listed twice.
void take_directory_events(int fd, std::vector<std::string>& completed, bool& overflowed) {
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
      if (ev->mask & IN_Q_OVERFLOW) overflowed = true;
      // Creation and deletion wake the reader but add no name: a file just created may still be
      // being written. Events about the watched directory itself carry no name and have len 0.
      if ((ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && ev->len > 0)
        completed.emplace_back(ev->name);
      // Records vary in size: with a 16-byte header and a name padded to 16 bytes, the next one
      // starts 32 bytes on.
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
    }
  }
}

// The order is whatever the file system gives, and a directory that cannot be opened looks the
// same as an empty one.
std::vector<std::string> directory_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// Looks at the link itself, not its target. Any failure of lstat counts as missing, and the answer
// can be outdated by the time the path is opened.
FileKind file_kind_of(const std::string& path) {
  struct stat st = {};
  if (lstat(path.c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISLNK(st.st_mode)) return FileKind::kSymlink;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  return FileKind::kOther;
}

bool read_regular_file(const std::string& path, std::size_t limit, std::string& content,
                       std::string& error) {
  content.clear();
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer. O_NOFOLLOW covers only the
  // last component of the path.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = errno == ELOOP ? "a symbolic link" : errno_text();
    return false;
  }
  struct stat st = {};
  // The type is checked on the open descriptor, so a file swapped in under the same name
  // afterwards cannot change the answer.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    close(fd);
    return false;
  }
  char buf[1024];
  while (content.size() < limit) {
    // A longer file is cut at limit and still succeeds: with a limit of 1500, reads of at most
    // 1024 and then 476 bytes fill it.
    const ssize_t n = read(fd, buf, std::min(sizeof buf, limit - content.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno_text();
      close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

bool file_stamp(const std::string& path, std::uint64_t& size, std::uint64_t& mtime_ms) {
  struct stat st = {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  mtime_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
             static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
  return true;
}

// A path already gone counts as removed, so repeating the call does no harm.
bool remove_path(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

bool start_child(const std::string& program, const std::vector<std::string>& argv,
                 const std::string& dir,
                 const std::vector<std::pair<std::string, std::string>>& env, int in_fd, int out_fd,
                 Child& child, std::string& error) {
  // Everything the child needs is built before the fork: after it only async-signal-safe
  // calls are made.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Without an '=' the whole entry is taken as the name.
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : env) replaced = replaced || k == name;
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers lead into env_strings, which must not change from here until execve.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  // The door shares the descriptions with the bridge: it gets them blocking while it runs.
  set_blocking(in_fd, true);
  if (out_fd != in_fd) set_blocking(out_fd, true);
  // Close-on-exec makes the pipe tell both outcomes: a successful exec closes the write end and
  // the parent reads 0 bytes, while a failure sends errno first.
  int report[2];  // the child's exec failure comes back through this pipe
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = errno_text();
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    error = errno_text();
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pid == 0) {
    // Blocked and ignored signals are inherited through exec; left so, the program would not react
    // to the SIGHUP from hang_up_child.
    if (g_signals_blocked) sigprocmask(SIG_UNBLOCK, &g_blocked, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int in = in_fd, out = out_fd;
    // Out of the way of 0 and 1 first, so neither dup2 overwrites the other.
    if (in <= 1) in = fcntl(in, F_DUPFD_CLOEXEC, 3);
    if (out <= 1) out = fcntl(out, F_DUPFD_CLOEXEC, 3);
    int err = 0;
    // dup2 leaves 0 and 1 without close-on-exec, so they survive the exec while the originals
    // close. With in_fd and out_fd both 7, both ends lead to the same connection.
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) err = errno;
    if (err == 0 && chdir(dir.c_str()) != 0) err = errno;
    if (err == 0) {
      execve(program.c_str(), argp.data(), envp.data());
      err = errno;
    }
    ssize_t w = write(report[1], &err, sizeof err);
    (void)w;
    // Ends the child without running the parent's exit handlers or flushing its copied stdio
    // buffers.
    _exit(127);
  }
  // With the parent's own copy of the write end open, the read below would never see the end of
  // the pipe.
  close(report[1]);
  int err = 0;
  ssize_t n;
  do {
    n = read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    // The failed child is reaped here and the descriptors become nonblocking again; after a
    // successful start they are left blocking.
    waitpid(pid, nullptr, 0);
    set_blocking(in_fd, false);
    if (out_fd != in_fd) set_blocking(out_fd, false);
    error = program + ": " + std::strerror(err);
    return false;
  }
  child.pid = pid;
#ifdef SYS_pidfd_open
  // Where no pidfd can be had, exit_fd is negative and child_ended still works, as it relies on
  // waitpid alone.
  child.exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child.exit_fd >= 0) fcntl(child.exit_fd, F_SETFD, FD_CLOEXEC);
#else
  child.exit_fd = -1;
#endif
  return true;
}

bool child_ended(Child& child, int& exit_code) {
  if (child.pid <= 0) return true;
  int status = 0;
  const pid_t r = waitpid(child.pid, &status, WNOHANG);
  if (r == 0) return false;
  // Follows the shell's convention: exit 3 gives 3, death by SIGHUP (1) gives 129, and 127 stands
  // for a status that could not be collected.
  exit_code = r < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (child.exit_fd >= 0) close(child.exit_fd);
  child = Child();
  return true;
}

void hang_up_child(const Child& child) {
  // The check matters because kill with 0 or -1 would signal a whole group or every process it may
  // reach.
  if (child.pid > 0) kill(child.pid, SIGHUP);
}

std::string own_program_path() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace platform
