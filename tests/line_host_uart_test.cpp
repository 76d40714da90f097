// The host UART over real descriptors: a socketpair and a pseudo-terminal named by
// PORCHLIGHT_COM1 (fd:N or a path) give their bytes through the registers, DCD while the
// connection is open, CTS always; lowering DTR ends the connection; a closed descriptor or a
// plain file is no usable port; a terminal the door opened itself closes without hanging up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/fake/fake_environment.h"
#include "platform/uart.h"

namespace {

namespace reg = platform::uart_reg;

std::string read_some(int fd) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 2000) <= 0) return "";
  char buf[256];
  const ssize_t n = read(fd, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The registers after the line has had time to be looked at (the host looks at most every
// few milliseconds between waits).
std::uint8_t settled(platform::Uart& u, int r) {
  usleep(10 * 1000);
  return u.read(r);
}

class HostUartTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::uart().detach(); }
  platform::ScopedFakeEnvironment env;
};

TEST_F(HostUartTest, ASocketLine) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  env.set("PORCHLIGHT_COM1", "fd:" + std::to_string(sv[0]));
  platform::Uart& u = platform::uart();
  std::string problem;
  ASSERT_TRUE(u.attach(1, 1016, problem)) << problem;
  EXPECT_FALSE(u.has_modem());
  const std::uint8_t msr = u.read(reg::kModemStatus);
  EXPECT_EQ(msr & (platform::kModemDcd | platform::kModemCts),
            platform::kModemDcd | platform::kModemCts);

  const std::uint8_t text[] = {'h', 'i', 255};
  EXPECT_EQ(u.transmit(text, 2, text + 2, 1), 3u) << "the whole hand-over taken at once";
  u.flush();
  EXPECT_EQ(read_some(sv[1]), "hi\xff") << "a unix socket is no telnet line: 255 as it is";

  ASSERT_EQ(write(sv[1], "ab", 2), 2);
  ASSERT_NE(settled(u, reg::kLineStatus) & platform::kLineDataReady, 0);
  EXPECT_EQ(u.read(reg::kData), 'a');
  EXPECT_EQ(u.read(reg::kData), 'b');
  EXPECT_EQ(settled(u, reg::kLineStatus) & platform::kLineDataReady, 0);

  // Lowering DTR ends the connection: the peer reads its end.
  u.write(reg::kModemControl, platform::kMcrRts);
  EXPECT_EQ(read_some(sv[1]), "");
  EXPECT_EQ(u.read(reg::kModemStatus) & platform::kModemDcd, 0);
  close(sv[1]);
  u.detach();
  close(sv[0]);
}

TEST_F(HostUartTest, APeerThatClosesDropsDcd) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  env.set("PORCHLIGHT_COM1", "fd:" + std::to_string(sv[0]));
  std::string problem;
  ASSERT_TRUE(platform::uart().attach(1, 1016, problem));
  close(sv[1]);
  EXPECT_EQ(settled(platform::uart(), reg::kModemStatus) & platform::kModemDcd, 0);
  platform::uart().detach();
  close(sv[0]);
}

TEST_F(HostUartTest, APseudoTerminalByItsPath) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  env.set("PORCHLIGHT_COM1", name);
  platform::Uart& u = platform::uart();
  std::string problem;
  ASSERT_TRUE(u.attach(1, 1016, problem)) << problem;
  EXPECT_FALSE(u.has_modem()) << "its TIOCMGET fails: no modem lines";
  EXPECT_NE(u.read(reg::kModemStatus) & platform::kModemDcd, 0);
  // Raw: CR stays CR, LF is not turned into CR LF.
  ASSERT_EQ(write(master, "\r", 1), 1);
  ASSERT_NE(settled(u, reg::kLineStatus) & platform::kLineDataReady, 0);
  EXPECT_EQ(u.read(reg::kData), '\r');
  const std::uint8_t lf[] = {'\n'};
  u.transmit(lf, 1, nullptr, 0);
  u.flush();
  EXPECT_EQ(read_some(master), "\n");
  close(master);  // the caller's terminal goes
  EXPECT_EQ(settled(u, reg::kModemStatus) & platform::kModemDcd, 0);
  u.detach();
  close(slave);
}

// A terminal the door opened by its name, and is the last to hold, keeps DTR up through its
// final close (the driver's close leaves DTR and RTS on): HUPCL is cleared, and every other
// mode is put back as it was found.  While another descriptor holds the terminal, its last
// close is not the door's to change.  (The master side of a pseudo-terminal reads the
// terminal's modes.)
TEST_F(HostUartTest, ATerminalTheDoorOpenedClosesWithoutDroppingDtr) {
  for (const bool held_elsewhere : {false, true}) {
    SCOPED_TRACE(held_elsewhere ? "held elsewhere" : "the door holds it alone");
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string name = ptsname(master);
    // As a board leaves a line: its own modes, and HUPCL on (Linux's default).
    const int holder = open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    struct termios before = {};
    ASSERT_EQ(tcgetattr(holder, &before), 0);
    before.c_cflag |= HUPCL;
    before.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(holder, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(holder, &before), 0);
    if (!held_elsewhere) close(holder);

    env.set("PORCHLIGHT_COM1", name);
    platform::Uart& u = platform::uart();
    std::string problem;
    ASSERT_TRUE(u.attach(1, 1016, problem)) << problem;
    struct termios during = {};
    ASSERT_EQ(tcgetattr(master, &during), 0);
    EXPECT_EQ(during.c_lflag & ICANON, 0u) << "raw while the door has it";
    u.detach();

    struct termios after = {};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_cflag & HUPCL, held_elsewhere ? tcflag_t{HUPCL} : tcflag_t{0});
    EXPECT_EQ(after.c_cflag & ~tcflag_t{HUPCL}, before.c_cflag & ~tcflag_t{HUPCL});
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    if (held_elsewhere) close(holder);
    close(master);
  }
}

TEST_F(HostUartTest, WhatIsNoUsablePort) {
  char file[] = "/tmp/porchlight-notaline-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  const struct {
    std::string setting;
    std::string problem;
  } cases[] = {
      {"fd:987", "fd:987 is not an open descriptor"},
      {"fd:x", "fd:x is not an open descriptor"},
      {file, std::string(file) + " is not a terminal or socket"},
      {"fd:" + std::to_string(fd), "fd:" + std::to_string(fd) + " is not a terminal or socket"},
      {"/nonexistent/ttyS0", "/nonexistent/ttyS0 (No such file or directory)"},
  };
  for (const auto& c : cases) {
    env.set("PORCHLIGHT_COM1", c.setting);
    std::string problem;
    EXPECT_FALSE(platform::uart().attach(1, 1016, problem)) << c.setting;
    EXPECT_EQ(problem, c.problem);
  }
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "an inherited descriptor is never closed";
  close(fd);
  unlink(file);
}

}  // namespace
