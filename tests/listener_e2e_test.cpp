// The built door behind each listener the README shows: socat (with and without nofork),
// inetd's nowait service and a systemd socket unit with Accept=yes, each started for real
// and called over TCP by a caller that speaks telnet.  What tells the door got the TCP
// connection itself is its telnet offers: on anything else it speaks no telnet.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "door_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kOffers = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x18\xff\xfd\x1f";
// What a telnet client answers to those offers, then a vote and a comment.
const std::string kAnswers = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03";
const std::string kVote = "V\r1\rYNY\rYGood egg\rQ\rY";

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A loopback listening socket on a port of the kernel's choosing.
int listen_loopback(int& port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

// A port free a moment ago, for a listener that binds it itself.
int free_port() {
  int port = 0;
  const int s = listen_loopback(port);
  if (s >= 0) close(s);
  return port;
}

// A listener process: runs argv in dir with standard input and output on /dev/null.
pid_t start(const fs::path& dir, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// What inetd (nowait) and systemd (Accept=yes) do for each connection: a child with the
// accepted socket as standard input and output (and, as both pass it, standard error), the
// door exec'd in it.  systemd also hands the socket as fd 3 with LISTEN_FDS=1 and LISTEN_PID.
enum class Super { kInetd, kSystemd };

pid_t start_super(Super kind, int listener, const fs::path& dir, const std::string& door) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  signal(SIGCHLD, SIG_IGN);  // the doors it started are reaped by the kernel
  for (;;) {
    const int conn = accept(listener, nullptr, nullptr);
    if (conn < 0) continue;
    if (fork() == 0) {
      dup2(conn, 0);
      dup2(conn, 1);
      dup2(conn, 2);
      if (kind == Super::kSystemd) {
        dup2(conn, 3);
        setenv("LISTEN_FDS", "1", 1);
        setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
      }
      if (chdir(dir.c_str()) != 0) _exit(127);
      execl(door.c_str(), door.c_str(), "PORCHLT.CNF", ".", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(conn);
  }
}

// The caller: connects (while the listener comes up, for up to five seconds), types the keys
// and reads until the door closes the connection or 20 seconds pass.
std::string call(int port, const std::string& keys) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  int s = -1;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
    close(s);
    s = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (s < 0) return "(no listener)";
  std::string out;
  std::string typing = keys;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p = {s, static_cast<short>(POLLIN | (typing.empty() ? 0 : POLLOUT)), 0};
    if (poll(&p, 1, 200) <= 0) continue;
    if (p.revents & POLLOUT) {
      const ssize_t w = send(s, typing.data(), typing.size(), MSG_NOSIGNAL);
      if (w > 0) typing.erase(0, static_cast<std::size_t>(w));
      if (w < 0) typing.clear();
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(s, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(s);
  return out;
}

// A listener that binds its port itself, given the port, and a call to it.  A port taken
// by someone else in the moment between choosing it and binding it leaves no listener: the
// call is tried again on another port.
template <typename ArgsFor>
std::string call_listener(const fs::path& dir, ArgsFor args_for, const std::string& keys) {
  std::string out;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = free_port();
    const pid_t listener = start(dir, args_for(std::to_string(port)));
    out = call(port, keys);
    stop(listener);
    if (out != "(no listener)") break;
  }
  return out;
}

class ListenerE2eTest : public e2e::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    make_board({"--graphics=N", "--connect=38400", "--driver=B"});
  }
  // The caller was served whole: his vote and comment are on the disk.
  void expect_session_done(const std::string& out) {
    EXPECT_NE(out.find("Good egg"), std::string::npos) << out;
    EXPECT_EQ(file("WALTEMER.DAT"), e2e::ballot("MARY JENKINS", 1));
    EXPECT_EQ(file("WALTEMER.CMT"), "Good egg\r\n");
  }
  void expect_telnet(const std::string& out) {
    EXPECT_EQ(out.substr(0, kOffers.size()), kOffers) << "the door has the TCP socket";
  }
  std::string exec_command() const { return "EXEC:" + door_ + " PORCHLT.CNF ."; }
};

// socat with nofork: the door runs on the accepted TCP socket and speaks telnet.
TEST_F(ListenerE2eTest, SocatWithNoforkHandsTheDoorTheTcpSocket) {
  ASSERT_TRUE(on_path("socat")) << "socat is not installed (.ci/run installs it)";
  const std::string out = call_listener(
      dir_,
      [&](const std::string& port) {
        return std::vector<std::string>{"socat", "TCP-LISTEN:" + port + ",reuseaddr,fork",
                                        exec_command() + ",nofork"};
      },
      kAnswers + kVote);
  expect_telnet(out);
  expect_session_done(out);
}

// Without nofork socat puts a socket pair between the connection and the door: the door
// sees no TCP socket and speaks no telnet, so the caller's negotiation is lost.
TEST_F(ListenerE2eTest, SocatWithoutNoforkLosesTelnet) {
  ASSERT_TRUE(on_path("socat")) << "socat is not installed (.ci/run installs it)";
  const std::string out = call_listener(
      dir_,
      [&](const std::string& port) {
        return std::vector<std::string>{"socat", "TCP-LISTEN:" + port + ",reuseaddr,fork",
                                        exec_command()};
      },
      kVote);
  EXPECT_EQ(out.find('\xff'), std::string::npos) << "no telnet offers";
  expect_session_done(out);
}

// inetd (nowait) and systemd with Accept=yes hand the door the connection on its standard
// input, output and error; systemd adds LISTEN_FDS.  A fatal error then tells the caller
// only what the fatal path shows him: what goes to a sysop's standard error never reaches
// the line.
TEST_F(ListenerE2eTest, InetdAndSystemdStyleServices) {
  for (Super kind : {Super::kInetd, Super::kSystemd}) {
    SCOPED_TRACE(kind == Super::kInetd ? "inetd" : "systemd");
    fs::remove(dir_ / "WALTEMER.DAT");
    fs::remove(dir_ / "WALTEMER.CMT");
    make_board({"--graphics=N", "--connect=38400", "--driver=B"});  // PCBOARD.SYS back
    int port = 0;
    const int s = listen_loopback(port);
    ASSERT_GE(s, 0);
    const pid_t listener = start_super(kind, s, dir_, door_);
    close(s);
    const std::string out = call(port, kAnswers + kVote);
    expect_telnet(out);
    expect_session_done(out);

    fs::remove(dir_ / "PCBOARD.SYS");
    const std::string fatal = call(port, "");
    stop(listener);
    // Before PCBOARD.SYS is read the line is not open: the error is in $door.err alone.
    EXPECT_EQ(fatal, "");
    EXPECT_NE(file("$door.err").find("Error: [9,990] Can't open: "), std::string::npos);
  }
}

// systemd's own tool for a socket unit with Accept=yes (systemd-socket-activate --inetd -a):
// the door runs on the accepted connection.
TEST_F(ListenerE2eTest, SystemdSocketActivateRunsTheDoorOnTheConnection) {
  ASSERT_TRUE(on_path("systemd-socket-activate"))
      << "systemd-socket-activate is not installed (.ci/run installs systemd)";
  const std::string out = call_listener(
      dir_,
      [&](const std::string& port) {
        return std::vector<std::string>{"systemd-socket-activate", "--inetd", "-a",          "-l",
                                        "127.0.0.1:" + port,       door_,     "PORCHLT.CNF", "."};
      },
      kAnswers + kVote);
  expect_telnet(out);
  expect_session_done(out);
}

}  // namespace
