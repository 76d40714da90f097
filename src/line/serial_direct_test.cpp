// The direct back-end on the simulated 16550 and 8259: what serial_open and serial_close do
// to the registers, the FIFO switch, the interrupt service with its one byte per transmit
// event, XOFF, Ctrl-K, CTS, the 227 rule, line errors, seven-bit mode, the full ring, the
// send throttle, the bounded drain, the carrier wait, DTR, and the modem dialogue on it.
#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/session.h"
#include "console/console_state.h"
#include "line/carrier.h"
#include "line/line_fixture.h"  // brings in GoogleTest
#include "line/serial.h"
#include "platform/fake/fake_uart.h"

namespace line {
namespace {

using platform::FakeUart;

// Sets up a caller on port 1 with the direct back-end: a remote session with use_bios_port off, on
// a simulated UART whose registers, vectors and interrupt mask the tests read back. Tests put
// bytes on the line with uart.inject, let the driver take them in through service() or
// received_all(), and compare uart.sent and the rings. No thread runs behind them, so nothing
// moves until a test polls, sends, waits or raises an interrupt itself.
class DirectTest : public SerialLineTest {
 protected:
  void SetUp() override {
    SerialLineTest::SetUp();
    board::reset_caller_info();
    reset_carrier();
    board::session().local_caller = false;
    board::session().use_bios_port = false;
    board::board_config().comm_port = 1;
    uart.lcr = 0x83;  // divisor latch left on: the driver must switch it off, not restore it
  }
  void TearDown() override {
    SerialLineTest::TearDown();
    reset_carrier();
  }

  // A failed ASSERT here leaves this helper but not the calling test, which then runs on against a
  // closed port.
  void open() {
    serial_open();
    ASSERT_TRUE(serial_state().direct_open);
  }
  // Everything the interrupt service would have taken in while the door waited.
  void service() { serial_char_ready(); }
  // Asks serial_char_ready before each read, so serial_receive has a byte waiting and does not
  // enter its carrier wait.
  std::string received_all() {
    std::string got;
    while (serial_char_ready()) got.push_back(static_cast<char>(serial_receive()));
    return got;
  }

  // Lives as long as the fixture object. A test that calls SetUp again inside a loop keeps the
  // same UART, so it has to clear the recorded writes itself.
  platform::ScopedFakeUart uart;
};

// Gives the vector table an address to save and compare; the body has nothing to do.
void previous_handler() {}

TEST_F(DirectTest, OpenProgramsThePortAndCloseRestoresEveryRegister) {
  uart.vectors[12] = previous_handler;
  uart.mcr = 0x00;  // DTR and RTS off as found: configuration raises both
  uart.ier = 0x05;
  uart.pic_mask_byte = 0xB8;
  open();
  EXPECT_EQ(uart.attached_port, 1);
  EXPECT_EQ(uart.attached_base, 1016);
  EXPECT_EQ(uart.vectors[12], &serial_interrupt);
  EXPECT_EQ(uart.fifo_writes, std::vector<std::uint8_t>{0xC1});
  EXPECT_EQ(uart.lcr, 0x03) << "divisor latch off, the line format kept";
  EXPECT_EQ(uart.mcr, 0x0B) << "DTR, RTS and OUT2";
  EXPECT_EQ(uart.ier, 0x03) << "received data and transmit empty only";
  EXPECT_EQ(uart.pic_mask_byte, 0xA8) << "line 4 unmasked";

  uart.pic_mask_byte = 0xA0;  // another line unmasked meanwhile keeps its state
  serial_close();
  EXPECT_EQ(uart.vectors[12], &previous_handler);
  EXPECT_EQ(uart.lcr, 0x83);
  // The saved value is taken after configuration has raised DTR and RTS, so closing removes OUT2
  // (08h) but does not go back to the 00h found before opening.
  EXPECT_EQ(uart.mcr, 0x03) << "DTR and RTS as they were after configuration: on";
  EXPECT_EQ(uart.ier, 0x05);
  EXPECT_EQ(uart.pic_mask_byte, 0xB0) << "this line's bit as saved, the others as they are now";
  EXPECT_EQ(uart.fifo_writes, (std::vector<std::uint8_t>{0xC1, 0x00}));
  EXPECT_EQ(serial_state().base_address, 0xFFFF);
  EXPECT_EQ(uart.detaches, 1);

  // Counts writes instead of comparing register values, so a second close that wrote the same
  // values again would still be noticed.
  const std::size_t writes = uart.lcr_writes.size() + uart.mcr_writes.size();
  serial_close();  // already closed: the hardware is not touched
  EXPECT_EQ(uart.lcr_writes.size() + uart.mcr_writes.size(), writes);
}

// The match ignores case but wants the whole word: "1" and "ONE" leave the FIFO writes on, just
// like an unset variable.
TEST_F(DirectTest, No16550OnlyWhenItSaysOn) {
  const struct {
    const char* value;
    bool writes;
  } cases[] = {{"ON", false}, {"on", false}, {"On", false},  {"OFF", true},
               {"1", true},   {"ONE", true}, {nullptr, true}};
  for (const auto& c : cases) {
    // Starts each case from a closed driver with port 1 configured, as the previous case changed
    // both the driver's state and the environment.
    SetUp();
    env.clear();
    if (c.value) env.set("NO16550", c.value);
    uart.fifo_writes.clear();
    open();
    serial_close();
    // The two writes go together: C1h at open and 00h at close, or neither when NO16550 is on.
    const std::vector<std::uint8_t> expected =
        c.writes ? std::vector<std::uint8_t>{0xC1, 0x00} : std::vector<std::uint8_t>{};
    EXPECT_EQ(uart.fifo_writes, expected) << (c.value ? c.value : "unset");
  }
}

// Three ways to end without a port: a number with no default settings (5), an interrupt line that
// is not accepted (9), and a UART that refuses to be attached. Each sets comm_port to 0, and the
// calls that follow must then do nothing.
TEST_F(DirectTest, NoUsablePort) {
  const struct {
    std::int16_t port;
    const char* comirq;
    bool refuse;
  } cases[] = {{5, nullptr, false}, {1, "9", false}, {1, nullptr, true}};
  for (const auto& c : cases) {
    SetUp();
    env.clear();
    if (c.comirq) env.set("COMIRQ", c.comirq);
    uart.refuse = c.refuse;
    // The UART outlives the loop's cases; emptying the list makes the check below speak for this
    // open alone, which may not touch DTR on a port it rejects.
    uart.mcr_writes.clear();
    board::board_config().comm_port = c.port;
    serial_open();
    EXPECT_EQ(board::board_config().comm_port, 0) << c.port;
    EXPECT_FALSE(serial_state().direct_open);
    EXPECT_TRUE(uart.mcr_writes.empty());
    serial_send("nobody");
    EXPECT_EQ(uart.sent, "");
    EXPECT_FALSE(serial_char_ready());
    serial_close();
  }
}

TEST_F(DirectTest, OneBytePerTransmitEmptyEvent) {
  // Keeps the transmit register full after a write until complete_transmit, so the test decides
  // when each byte has left.
  uart.hold_transmit = true;
  open();
  serial_send("abc");
  EXPECT_EQ(uart.thr_writes, 1) << "the kick writes one byte; the register is then full";
  EXPECT_EQ(serial_state().tx_ring.count, 2);
  // From here each pair of calls is one transmit event: the first sends b, the second c, and the
  // third finds the ring empty and writes nothing.
  uart.complete_transmit();
  EXPECT_TRUE(uart.raise_interrupt());
  EXPECT_EQ(uart.thr_writes, 2);
  // Without an end-of-interrupt the 8259 would hold back further interrupts of this line.
  EXPECT_GE(uart.eoi_count, 1);
  uart.complete_transmit();
  uart.raise_interrupt();
  uart.complete_transmit();
  uart.raise_interrupt();
  EXPECT_EQ(uart.sent, "abc");
  EXPECT_EQ(serial_state().tx_ring.count, 0);
  uart.pic_mask_byte |= 0x10;
  EXPECT_FALSE(uart.raise_interrupt()) << "a masked line does not reach the handler";
}

TEST_F(DirectTest, CtsHoldsTheTransmitUnlessIgnored) {
  open();
  uart.set_cts(false);
  serial_send("wait");
  EXPECT_EQ(uart.sent, "");
  uart.set_cts(true);
  // Raising CTS does not start the transmitter by itself; the poll notices it and sends what the
  // ring holds.
  service();
  EXPECT_EQ(uart.sent, "wait");
  uart.set_cts(false);
  // Changed with the port already open and CTS still low: the setting is looked up when sending,
  // not fixed by serial_open.
  board::board_config().ignore_cts = true;
  serial_send("go");
  EXPECT_EQ(uart.sent, "waitgo");
}

TEST_F(DirectTest, XoffHoldsUntilTheNextByteWhichIsDropped) {
  open();
  serial_send("one");
  // 13h is 19, the hold character in force unless the key input has changed it.
  uart.inject("\x13");
  service();
  EXPECT_TRUE(serial_state().xoff_held);
  serial_send("two");
  EXPECT_EQ(uart.sent, "one");
  uart.inject("x");
  EXPECT_FALSE(serial_char_ready()) << "the releasing byte is not stored";
  EXPECT_EQ(uart.sent, "onetwo");
  // While the key input waits, Ctrl-S is a key and 255 is the hold character.
  set_xoff_char(255);
  uart.inject("\x13");
  EXPECT_EQ(received_all(), "\x13");
  // FFh is 255, which now takes over the part of Ctrl-S and sets the hold.
  uart.inject("\xff");
  service();
  EXPECT_TRUE(serial_state().xoff_held);
  // A flood of XOFF: each byte releases the hold the one before set; none is stored, and
  // the door goes on.
  set_xoff_char(19);
  uart.inject(std::string(5001, '\x13'));
  EXPECT_EQ(received_all(), "");
}

TEST_F(DirectTest, CtrlKEmptiesBothRingsAndCancelsTheDisplay) {
  open();
  // With CTS low the text stays in the transmit ring, which gives Ctrl-K something to discard.
  uart.set_cts(false);
  serial_send("queued output");
  uart.inject("ab");
  service();
  console::ConsoleState& cs = console::console_state();
  cs.pending_keys = "xyz";
  cs.command_buffer = "V;1";
  EXPECT_EQ(uart.output_discards, 0);
  uart.inject("\x0b");
  service();
  EXPECT_EQ(uart.output_discards, 1) << "what the port itself holds is dropped too";
  EXPECT_EQ(serial_state().tx_ring.count, 0);
  EXPECT_EQ(serial_state().rx_ring.count, 0);
  EXPECT_EQ(cs.line_counter, 9000);
  EXPECT_TRUE(cs.pending_keys.empty());
  EXPECT_TRUE(cs.command_buffer.empty());
  // Gives the transmitter its chance: had the text survived in the ring, this poll would send it.
  uart.set_cts(true);
  service();
  EXPECT_EQ(uart.sent, "") << "queued output is lost, not sent";
}

TEST_F(DirectTest, ReceivedBytesAndWhatNeverReachesTheRing) {
  board::board_config().seven_bit_mode = false;
  open();
  // The literal is split because a hex escape takes in every hex digit that follows; \xe3b would
  // be read as one number.
  uart.inject(
      "a\xe3"
      "b");
  EXPECT_EQ(received_all(), "ab") << "227 is never stored";
  // The good bytes on either side show that an error costs just the byte it is reported with.
  for (std::uint8_t error : {platform::kLineOverrun, platform::kLineParity, platform::kLineFraming,
                             platform::kLineBreak}) {
    uart.inject("c");
    uart.inject("x", error);
    uart.inject("d");
    EXPECT_EQ(received_all(), "cd") << "line error " << int(error);
  }
  uart.inject("\xc1\xe9");
  EXPECT_EQ(received_all(), "\xc1\xe9");
  // Takes effect on an open port. Clearing bit 7 turns C1h into 41h (A) and E9h into 69h (i).
  board::board_config().seven_bit_mode = true;
  uart.inject("\xc1\xe9");
  EXPECT_EQ(received_all(), "Ai");
}

TEST_F(DirectTest, AFullReceiveRingDropsWhatFollows) {
  open();
  std::string paste;
  for (int i = 0; i < 64 * 1024; ++i) paste.push_back(static_cast<char>('a' + i % 26));
  uart.inject(paste);
  service();
  EXPECT_EQ(serial_state().rx_ring.count, kRingSize);
  const std::string got = received_all();
  // The first 3000 bytes must be the oldest ones in order: a full ring refuses new bytes and does
  // not overwrite old ones. Nothing is claimed about bytes taken in after reading has made room.
  EXPECT_EQ(got.substr(0, kRingSize), paste.substr(0, kRingSize));
}

TEST_F(DirectTest, SendWaitsAbove2700UntilAt2400) {
  uart.hold_transmit = true;
  open();
  int most_before_adding = 0;
  // The modem takes one byte per slice the door gives away.
  idle.on_wait = [&](int) {
    uart.complete_transmit();
    uart.raise_interrupt();
  };
  // Fourteen chunks are 3570 bytes, more than the ring holds, so the sends cannot all be queued
  // without waiting. The eleventh leaves about 2804 bytes, and the twelfth therefore waits down to
  // 2400 before it adds its own 255.
  const std::string chunk(255, 'z');
  for (int i = 0; i < 14; ++i) {
    serial_send(chunk);
    // Taking the chunk off again gives the level at which it was added. At most 2700 + 255 = 2955
    // bytes can result, which still fits in 3000.
    most_before_adding = std::max<int>(most_before_adding, serial_state().tx_ring.count - 255);
    EXPECT_LE(serial_state().tx_ring.count, kRingSize);
  }
  EXPECT_LE(most_before_adding, 2700);
  EXPECT_GT(idle.waits, 0);
  // The last send leaves more than 2400 bytes behind, so the throttle has to wait on its own
  // account, and the counter must rise past this value.
  const int before = idle.waits;
  serial_throttle();
  EXPECT_LE(serial_state().tx_ring.count, 2400);
  EXPECT_GT(idle.waits, before);
}

TEST_F(DirectTest, DrainGivesUpACtsHeldLowAfterThirtySecondsOfNoProgress) {
  open();
  uart.set_cts(false);
  serial_send("held");
  const std::uint64_t start = clock.monotonic_ms();
  serial_drain();
  const std::uint64_t waited = clock.monotonic_ms() - start;
  EXPECT_GE(waited, static_cast<std::uint64_t>(kDrainStallMs));
  EXPECT_LT(waited, static_cast<std::uint64_t>(kDrainStallMs) + 1000);
  EXPECT_TRUE(serial_state().tx_given_up);
  const std::uint64_t second = clock.monotonic_ms();
  serial_drain();
  EXPECT_EQ(clock.monotonic_ms(), second) << "the next drain does not wait for it again";
  // Sending goes on into the ring; what does not fit is lost, never an overflow.
  for (int i = 0; i < 20; ++i) serial_send(std::string(255, 'q'));
  // The 4 bytes of "held" and eleven chunks make 2809; the twelfth fills the last 191 slots and
  // loses its remainder. Having given up, the sends no longer wait for room.
  EXPECT_EQ(serial_state().tx_ring.count, kRingSize);
  uart.set_cts(true);
  serial_drain();
  EXPECT_EQ(uart.sent.substr(0, 4), "held");
  EXPECT_EQ(uart.sent.size(), static_cast<std::size_t>(kRingSize));
  // Bytes going out again count as progress and end the given-up state, so a later stall gets its
  // full wait.
  EXPECT_FALSE(serial_state().tx_given_up);
}

TEST_F(DirectTest, DrainEndsAtOnceWhenTheCallerIsGone) {
  open();
  uart.set_cts(false);
  serial_send("lost");
  // CTS is low as well, so without the carrier check this drain would last the full stall time.
  uart.set_dcd(false);
  const std::uint64_t start = clock.monotonic_ms();
  serial_drain();
  EXPECT_LT(clock.monotonic_ms() - start, 100u);
}

TEST_F(DirectTest, ReceiveWaitsWhileDcdAndReleasesAHoldWhenItGoes) {
  open();
  // idle.waits runs on over the whole test: the byte comes at the third wait, and the carrier
  // drops at the sixth, three waits into the second receive.
  idle.on_wait = [&](int) {
    if (idle.waits == 3) uart.inject("k");
  };
  EXPECT_EQ(serial_receive(), 'k');
  EXPECT_EQ(idle.waits, 3);
  // Set by hand: a hold left over from a vanished caller would have nobody to release it.
  serial_state().xoff_held = true;
  idle.on_wait = [&](int) {
    if (idle.waits == 6) uart.set_dcd(false);
  };
  EXPECT_EQ(serial_receive(), console::kCarrierLostCode);
  EXPECT_FALSE(serial_state().xoff_held);
  // NOCD keeps carrier_present true, but the receive wait still ends without DCD.
  env.set("NOCD", "1");
  EXPECT_TRUE(carrier_present());
  EXPECT_EQ(serial_receive(), console::kCarrierLostCode);
  env.set("NOCD", "");
  EXPECT_FALSE(carrier_present());
}

TEST_F(DirectTest, DtrThroughTheModemControlRegister) {
  open();
  // Drops the writes made by serial_open. DTR is bit 0, so 0Bh becomes 0Ah and then 0Bh again;
  // OUT2 must stay set, since on a PC it lets the UART's interrupt through.
  uart.mcr_writes.clear();
  lower_dtr();
  raise_dtr();
  EXPECT_EQ(uart.mcr_writes, (std::vector<std::uint8_t>{0x0A, 0x0B}));
}

TEST_F(DirectTest, CarrierLossEndsTheCall) {
  open();
  uart.set_dcd(false);
  check_carrier();
  EXPECT_TRUE(board::session().logoff_pending);
}

TEST_F(DirectTest, ModemOffHookWithAnEchoingModem) {
  board::board_config().offhook_command = "ATH1";
  open();
  std::string typed;
  // Plays the modem: it collects a command up to the CR, then sends the echo and the result in one
  // piece. Clearing typed at each CR keeps one command from running into the next.
  uart.on_transmit = [&](FakeUart& u, std::uint8_t b) {
    typed.push_back(static_cast<char>(b));
    if (b != '\r') return;
    if (typed == "ATH1\r") u.inject("ATH1\r\r\nOK\r\n");
    typed.clear();
  };
  // DCD goes when DTR drops, and stays away.
  uart.set_dcd(false);
  modem_off_hook();
  // The echoed ATH1 comes first on the line and must not be taken for the reply.
  EXPECT_EQ(modem_reply(), "OK");
  EXPECT_NE(uart.sent.find("ATH1\r"), std::string::npos);
  EXPECT_EQ(uart.mcr & 0x01, 0x01) << "DTR raised again after the pulse";
}

TEST_F(DirectTest, ReadModemReplyIgnoresOneCharacterLines) {
  open();
  uart.inject("0\r\nCONNECT 2400\r\n");
  read_modem_reply();
  EXPECT_EQ(modem_reply(), "CONNECT 2400");
  // The first read used up the CONNECT line, so nothing is left and the reply becomes "?".
  read_modem_reply();
  EXPECT_EQ(modem_reply(), "?") << "five quiet seconds";
}

TEST_F(DirectTest, DropCarrierSendsWhatIsHeldByXoffThenLowersDtr) {
  open();
  uart.inject("\x13");
  service();
  serial_send("last words");
  EXPECT_EQ(uart.sent, "");
  // The hold has to be released and the ring sent before DTR falls, as dropping DTR normally makes
  // a modem hang up.
  drop_carrier();
  EXPECT_EQ(uart.sent, "last words");
  EXPECT_EQ(uart.mcr & 0x01, 0);
}

}  // namespace
}  // namespace line
