// The caller's line over the fake BIOS serial services: port configuration from the table and
// the environment, the 3000-byte receive ring, bytes kept as received, the carrier wait,
// NOCD, Ctrl-K's cancel_output, DTR and the XOFF character.
#include "line/serial.h"

#include "board/board_config.h"
#include "board/session.h"
#include "console/console_state.h"
#include "line/line_fixture.h"  // brings in GoogleTest
#include "line/local_screen.h"

namespace line {
namespace {

// Runs the driver over the fake BIOS service for a remote caller. Received bytes wait in
// line.received until serial_char_ready moves them, one per call, into the ring that
// serial_receive reads; sent text goes straight to line.sent. Tests therefore poll before they
// look at the ring.
class SerialTest : public SerialLineTest {
 protected:
  void SetUp() override {
    SerialLineTest::SetUp();
    board::session().local_caller = false;
  }

  // Does not check that opening worked, because several tests pass numbers that must end as port
  // 0.
  void open_port(std::int16_t port) {
    board::board_config().comm_port = port;
    serial_open();
  }
};

// A null combase or comirq means that the variable is unset. base and irq are compared just when
// open_port is not 0; elsewhere their zeros are fillers.
struct PortCase {
  std::int16_t port;
  const char* combase;
  const char* comirq;
  std::int16_t open_port;  // comm_port after serial_open
  std::uint16_t base;
  std::uint16_t irq;
};

TEST_F(SerialTest, ConfigurationFromTheTableAndTheEnvironment) {
  // The variables are read as decimal digits with everything else skipped: "3F8" gives 38 and "IRQ
  // 7" gives 7. No digits, or a value of 0, leaves the port's default, so "none" keeps 1016. Port
  // 6 has no defaults: COMIRQ alone is not enough, but 1000 with 4 opens it. Numbers outside 1 to
  // 8 fail, and port 0 stays 0 even with both variables set.
  const PortCase cases[] = {
      {1, nullptr, nullptr, 1, 1016, 4}, {2, nullptr, nullptr, 2, 760, 3},
      {3, nullptr, nullptr, 3, 1000, 4}, {4, nullptr, nullptr, 4, 744, 3},
      {7, nullptr, nullptr, 7, 744, 5},  {8, nullptr, nullptr, 8, 1000, 5},
      {5, nullptr, nullptr, 0, 0, 0},    {6, nullptr, "4", 0, 0, 0},
      {6, "1000", "4", 6, 1000, 4},      {1, "3F8", nullptr, 1, 38, 4},
      {1, "none", "IRQ 7", 1, 1016, 7},  {2, "0", "0", 2, 760, 3},
      {9, nullptr, nullptr, 0, 0, 0},    {-1, nullptr, nullptr, 0, 0, 0},
      {0, "1016", "4", 0, 0, 0},
  };
  for (const PortCase& c : cases) {
    SetUp();
    env.clear();
    if (c.combase) env.set("COMBASE", c.combase);
    if (c.comirq) env.set("COMIRQ", c.comirq);
    // The fake line is shared by all cases; old DTR writes would satisfy the checks below.
    line.mcr_writes.clear();
    open_port(c.port);
    const std::string label = "port " + std::to_string(c.port) + " COMBASE " +
                              (c.combase ? c.combase : "-") + " COMIRQ " +
                              (c.comirq ? c.comirq : "-");
    EXPECT_EQ(board::board_config().comm_port, c.open_port) << label;
    if (c.open_port != 0) {
      EXPECT_EQ(serial_state().base_address, c.base) << label;
      EXPECT_EQ(serial_state().irq_line, c.irq) << label;
      EXPECT_EQ(serial_state().vector, 8 + c.irq) << label;
      ASSERT_FALSE(line.mcr_writes.empty()) << label;
      EXPECT_EQ(line.mcr_writes.back() & 0x03, 0x03) << "DTR and RTS raised, " << label;
      EXPECT_EQ(line.last_port, c.open_port - 1) << "BIOS port numbers start at 0, " << label;
    } else {
      EXPECT_TRUE(line.mcr_writes.empty()) << "no port, no DTR, " << label;
    }
  }
}

TEST_F(SerialTest, NoPortDoesNothing) {
  open_port(5);
  // Bytes are waiting at the BIOS, so a driver that still polled the missing port would find them.
  line.inject("abc");
  EXPECT_FALSE(serial_char_ready());
  // Having no port counts as having a carrier, yet a receive must return the lost code at once
  // instead of waiting for a byte that cannot come.
  EXPECT_TRUE(carrier_present());
  EXPECT_EQ(serial_receive(), console::kCarrierLostCode);
  serial_send("hello");
  EXPECT_EQ(line.sent, "");
  lower_dtr();
  EXPECT_TRUE(line.mcr_writes.empty());
  EXPECT_EQ(line.status_calls, 0) << "the BIOS is never asked about a port that is not there";
}

TEST_F(SerialTest, ReceiveRingHolds3000BytesInOrder) {
  open_port(1);
  std::string bytes;
  // The pattern repeats after 251 bytes, which divides neither 1000 nor 3000, so a byte lost or
  // shifted at a ring boundary shows up as a mismatch.
  for (int i = 0; i < 3005; ++i) bytes += static_cast<char>(i % 251);
  line.inject(bytes);
  for (int i = 0; i < 3005; ++i) serial_char_ready();  // one byte per BIOS poll
  EXPECT_TRUE(line.received.empty()) << "every byte was taken from the BIOS";
  EXPECT_EQ(serial_state().rx_ring.count, 3000) << "the five beyond the ring were lost";

  // Frees slots 0 to 999. The write position has wrapped to 0 after 3000 bytes, so the refill
  // lands exactly there.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(serial_receive(), static_cast<std::uint8_t>(i % 251));
  // Refill across the end of the ring: positions wrap after the 3000th slot.
  line.inject(std::string(1000, '\x7f'));
  for (int i = 0; i < 1000; ++i) serial_char_ready();
  EXPECT_EQ(serial_state().rx_ring.count, 3000);
  // The older bytes in slots 1000 to 2999 must come out before the refill, although the refill
  // lies at lower positions.
  for (int i = 1000; i < 3000; ++i) ASSERT_EQ(serial_receive(), static_cast<std::uint8_t>(i % 251));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(serial_receive(), 0x7f);
  EXPECT_EQ(serial_state().rx_ring.count, 0);
}

TEST_F(SerialTest, BiosBytesArriveAsReceived) {
  open_port(2);
  // Any value other than 9000 will do: cancel_output would set 9000, which would betray a Ctrl-K
  // acted on.
  console::console_state().line_counter = 5;
  line.inject("\x0b\x13\xe3\xff\x0d");
  std::string got;
  while (serial_char_ready()) got += static_cast<char>(serial_receive());
  EXPECT_EQ(got, "\x0b\x13\xe3\xff\x0d") << "Ctrl-K, Ctrl-S, 227 and bit 7 unchanged";
  EXPECT_EQ(console::console_state().line_counter, 5) << "a received Ctrl-K is a key here";
  EXPECT_FALSE(serial_state().xoff_held);
}

TEST_F(SerialTest, ReceiveWaitsWhileTheCarrierHolds) {
  open_port(1);
  // The counter is not reset between the two receives: the byte arrives at wait 4 and the carrier
  // drops at wait 7.
  idle.on_wait = [&](int) {
    if (idle.waits == 4) line.inject("x");
  };
  EXPECT_EQ(serial_receive(), 'x');
  EXPECT_EQ(idle.waits, 4) << "each pass of the wait gives the time slice away";

  idle.on_wait = [&](int) {
    if (idle.waits == 7) line.drop_carrier();
  };
  EXPECT_EQ(serial_receive(), console::kCarrierLostCode);
  EXPECT_EQ(idle.waits, 7);
}

TEST_F(SerialTest, BytesAlreadyReceivedOutliveTheCarrier) {
  open_port(1);
  line.inject("ok");
  // The carrier goes while both bytes are still unread. Receiving looks for a byte before it looks
  // at the carrier, so the lost code comes after the last one.
  line.drop_carrier();
  EXPECT_FALSE(carrier_present());
  EXPECT_EQ(serial_receive(), 'o');  // polled in by carrier_present
  EXPECT_EQ(serial_receive(), 'k');
  EXPECT_EQ(serial_receive(), console::kCarrierLostCode);
}

TEST_F(SerialTest, NocdKeepsTheCarrierButNotTheWait) {
  open_port(1);
  line.drop_carrier();
  EXPECT_FALSE(carrier_present());
  env.set("NOCD", "1");
  EXPECT_TRUE(carrier_present());
  // The receive wait goes by the real carrier; if NOCD applied here too, a line that had gone dead
  // would keep it waiting.
  EXPECT_EQ(serial_receive(), console::kCarrierLostCode);
  env.set("NOCD", "");
  EXPECT_FALSE(carrier_present()) << "an empty NOCD is not set";
}

TEST_F(SerialTest, SendIsOneWritePerStringAndResetsTheXoffCharacter) {
  open_port(1);
  // Leaves the state of a key input behind, so that the send has something to reset: output must
  // be stoppable with Ctrl-S again.
  set_xoff_char(255);
  EXPECT_EQ(serial_state().xoff_char, 255);
  serial_send("Hello, caller\r\n");
  EXPECT_EQ(line.sent, "Hello, caller\r\n");
  EXPECT_EQ(line.sends, 1);
  EXPECT_EQ(serial_state().xoff_char, 19);
  serial_send(std::string(255, '\xdb'));
  // A full 255-byte string, with bit 7 set in each byte, still goes out as one write and
  // unchanged.
  EXPECT_EQ(line.sends, 2);
  EXPECT_EQ(line.sent.size(), 15u + 255u);
}

TEST_F(SerialTest, CancelOutputEmptiesRingsAndKeys) {
  open_port(1);
  // The loop after this moves the bytes into the ring; left at the BIOS they would escape the
  // cancel and turn up in the last check.
  line.inject("queued");
  while (!line.received.empty()) serial_char_ready();
  // Set by hand because sends on this back-end bypass the transmit ring. The position must return
  // to 0 together with the count.
  serial_state().tx_ring.count = 40;
  serial_state().tx_ring.write_pos = 40;
  console::ConsoleState& cs = console::console_state();
  cs.line_counter = 12;
  cs.pending_keys = "abc";
  cs.command_buffer = "V 12";
  cs.command_word = "Q";
  cancel_output();
  EXPECT_EQ(serial_state().rx_ring.count, 0);
  EXPECT_EQ(serial_state().tx_ring.count, 0);
  EXPECT_EQ(serial_state().tx_ring.write_pos, 0);
  EXPECT_EQ(cs.line_counter, 9000);
  EXPECT_TRUE(cs.pending_keys.empty());
  EXPECT_TRUE(cs.command_buffer.empty());
  EXPECT_EQ(cs.command_word, "Q") << "only the typed-ahead keys and stacked commands go";
  EXPECT_FALSE(serial_char_ready());
}

TEST_F(SerialTest, DtrOnlyTouchesItsBits) {
  open_port(1);
  // Lowering clears bit 0 alone, giving 0Ah, and raising restores 0Bh; RTS and OUT2 stay as they
  // were.
  line.mcr = 0x0B;  // DTR, RTS and OUT2
  line.mcr_writes.clear();
  lower_dtr();
  raise_dtr();
  ASSERT_EQ(line.mcr_writes.size(), 2u);
  EXPECT_EQ(line.mcr_writes[0], 0x0A);
  EXPECT_EQ(line.mcr_writes[1], 0x0B);
  serial_state().xoff_held = true;
  resume_output();
  EXPECT_FALSE(serial_state().xoff_held);
  serial_close();  // the BIOS back-end leaves the port as it is
  serial_close();
  // Still the two writes from the DTR pair, so neither close changed the modem control register.
  EXPECT_EQ(line.mcr_writes.size(), 2u);
}

TEST_F(SerialTest, OpenEmptiesTheRingsAgain) {
  open_port(1);
  // Polled into the ring before the second open, so the count checked below would be 9 if opening
  // kept old bytes; they would then pass for the caller's keys.
  line.inject("left over");
  while (!line.received.empty()) serial_char_ready();
  serial_state().xoff_held = true;
  serial_open();  // after an external program used the port
  EXPECT_EQ(serial_state().rx_ring.count, 0);
  EXPECT_FALSE(serial_state().xoff_held);
}

}  // namespace
}  // namespace line
