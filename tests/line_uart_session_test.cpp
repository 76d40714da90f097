// A whole voting session through the direct back-end on the simulated 16550: a board whose
// configuration asks for the interrupt-driven driver, the door's own main sequence run in a
// child process, and a caller who types his keys when the menu prompt reaches him.  The
// door programs the port, serves the call and puts every register back.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "board/startup.h"
#include "door_run.h"
#include "platform/fake/fake_uart.h"
#include "platform/process.h"
#include "voting/door.h"

namespace {

class UartSessionTest : public e2e::BoardTest {};

// The child's findings, as its exit code: 0 when the port was left as found.
platform::FakeUart* g_uart = nullptr;
void check_port_at_exit() {
  const platform::FakeUart& u = *g_uart;
  const bool restored = u.lcr == 0x83 && u.ier == 0x00 && (u.mcr & 0x03) == 0x03 &&
                        u.pic_mask_byte == 0xB8 && u.vectors[12] == nullptr &&
                        u.fifo_writes.size() == 2 && u.fifo_writes[0] == 0xC1 &&
                        u.fifo_writes[1] == 0x00 && u.detaches == 1;
  if (!restored) _exit(42);
}

TEST_F(UartSessionTest, AVoteThroughTheInterruptDrivenDriver) {
  make_board({"--graphics=N", "--connect=38400", "--driver=I"});
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    // The door's own console would be this test's terminal: none.
    unsetenv("PORCHLIGHT_LOCAL_TTY");
    static platform::FakeUart uart;
    uart.lcr = 0x83;  // the divisor latch left on: switched off for the call, then put back
    uart.mcr = 0x01;  // DTR only: configuration raises RTS too
    g_uart = &uart;
    platform::set_uart(&uart);
    static std::string seen;
    static bool typed = false;
    uart.on_transmit = [](platform::FakeUart& u, std::uint8_t b) {
      seen.push_back(static_cast<char>(b));
      if (!typed && seen.find("[?/help]: ") != std::string::npos) {
        typed = true;
        u.inject("V\r1\rYNY\rYGood egg\rQ\rY");
      }
    };
    platform::at_process_end(check_port_at_exit);
    const char* argv[] = {"porchlight", "PORCHLT.CNF", ".", nullptr};
    board::init_framework(3, argv);
    voting::run_door();
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "42: a register was not put back";
  EXPECT_EQ(file("WALTEMER.DAT").size(), 257u);
  EXPECT_EQ(file("WALTEMER.CMT"), "Good egg\r\n");
}

}  // namespace
