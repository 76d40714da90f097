// The direct driver on the host's own transmitter, over a real socketpair: the transmitter
// keeps what it is handed, so the driver hands it the ring in blocks rather than at every
// send, and nothing gathered is held through a wait, a pause, a hang-up or the end of the
// process.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/session.h"
#include "console/strings.h"
#include "line/line_fixture.h"  // brings in GoogleTest
#include "line/serial.h"
#include "platform/process.h"
#include "platform/uart.h"

namespace line {
namespace {

class GatheringTest : public SerialLineTest {
 protected:
  void SetUp() override {
    SerialLineTest::SetUp();
    board::reset_caller_info();
    board::session().local_caller = false;
    board::session().use_bios_port = false;
    board::board_config().comm_port = 1;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    env.set("PORCHLIGHT_COM1", "fd:" + std::to_string(sv[0]));
    serial_open();
    ASSERT_TRUE(serial_state().direct_open);
    ASSERT_TRUE(serial_state().gathering);
  }
  void TearDown() override {
    platform::uart().detach();
    close(sv[0]);
    close(sv[1]);
    SerialLineTest::TearDown();
  }
  // What the caller's side has received by now.
  std::string received() {
    std::string got;
    char buf[4096];
    pollfd p = {sv[1], POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
      const ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  int gathered() const { return serial_state().tx_ring.count; }

  int sv[2] = {-1, -1};
};

TEST_F(GatheringTest, SendsGatherUntilABlockOrAWaitAndNothingWaitsThroughOne) {
  serial_send("Hello, ");
  serial_send("caller");
  EXPECT_EQ(gathered(), 13) << "a short send waits in the ring for the next";
  console::give_up_time_slice(0);
  EXPECT_EQ(gathered(), 0) << "a wait hands over what was gathered";
  EXPECT_EQ(received(), "Hello, caller") << "and the line has it before the wait begins";

  const std::string block(kGatherBytes, 'x');
  serial_send(block);
  EXPECT_EQ(gathered(), 0) << "a full block goes at once";
  serial_send("late");
  clock.advance_ms(kGatherMs);
  serial_send("r");
  EXPECT_EQ(gathered(), 0) << "nothing waits in the ring longer than a moment";
  platform::uart().flush();
  EXPECT_EQ(received(), block + "later");

  serial_send("Goodbye");
  lower_dtr();
  EXPECT_EQ(received(), "Goodbye") << "a hang-up sends what was gathered first";
}

TEST_F(GatheringTest, WhatWasGatheredGoesOutWhenTheProcessEnds) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    serial_send("last line\r\n");
    platform::end_process(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(received(), "last line\r\n");
}

}  // namespace
}  // namespace line
