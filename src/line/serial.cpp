// The caller's line: port configuration, the rings, XOFF and Ctrl-K, the carrier and DTR,
// over either back-end: the BIOS serial services (the door's standard input and output), or
// the UART driven through its registers with its interrupt service run at every kick and
// wait (nothing interrupts the foreground, so "interrupts disabled" holds by construction).
// Owns SerialState.
#include "line/serial.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "board/board_config.h"
#include "board/logoff.h"
#include "board/session.h"
#include "console/console_state.h"
#include "console/strings.h"
#include "line/local_screen.h"
#include "platform/bios_serial.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/idle.h"
#include "platform/process.h"

namespace line {

namespace {

namespace reg = platform::uart_reg;

constexpr std::uint8_t kXoff = 19;   // Ctrl-S
constexpr std::uint8_t kCtrlK = 11;  // the caller's request to abandon the display
constexpr std::int16_t kMaxPort = 8;
constexpr std::uint16_t kClosed = 0xFFFF;
// One pass of the interrupt service acts on at most this many causes, so a line that floods
// the door still lets the foreground run.
constexpr int kMaxServiceSteps = 4 * kRingSize;

// Default base address (decimal, as COMBASE gives it) and interrupt line of COM1..COM8.
// COM5 and COM6 have none: without COMBASE and COMIRQ they are no port.
constexpr std::uint16_t kDefaultBase[kMaxPort + 1] = {0, 1016, 760, 1000, 744, 0, 0, 744, 1000};
constexpr std::uint16_t kDefaultIrq[kMaxPort + 1] = {0, 4, 3, 4, 3, 0, 0, 5, 5};
// The first interrupt controller has lines 0 to 7.
constexpr std::uint16_t kMaxIrq = 7;

std::int16_t& comm_port() { return board::board_config().comm_port; }
// The BIOS numbers ports from 0.
int bios_port() { return comm_port() - 1; }
bool direct() { return serial_state().direct_open; }
platform::Uart& uart() { return platform::uart(); }

void empty_ring(SerialRing& r) {
  r.write_pos = 0;
  r.read_pos = 0;
  r.count = 0;
}

void ring_put(SerialRing& r, std::uint8_t b) {
  r.data[r.write_pos] = b;
  r.write_pos = static_cast<std::int16_t>((r.write_pos + 1) % kRingSize);
  ++r.count;
}

std::uint8_t ring_take(SerialRing& r) {
  const std::uint8_t b = r.data[r.read_pos];
  r.read_pos = static_cast<std::int16_t>((r.read_pos + 1) % kRingSize);
  --r.count;
  return b;
}

// Only the digits count, in order: "3F8" is 38, so the decimal "1016" must be used.
std::uint16_t env_number(std::string_view name) {
  return static_cast<std::uint16_t>(console::digits_value(platform::env_value(name)));
}

// NO16550=ON (in any case) keeps the FIFO-control register untouched.
bool no16550() {
  const std::string v = platform::env_value("NO16550");
  return v.size() == 2 && (v[0] == 'O' || v[0] == 'o') && (v[1] == 'N' || v[1] == 'n');
}

// Read at every send: the clock's cheap reading serves (its steps are far below the stall
// and gathering times).
std::uint64_t now_ms() { return platform::clock().coarse_ms(); }

// One BIOS poll: one byte from the line into the ring.  Ctrl-K, the XOFF character and 227
// are stored like any other byte, and bit 7 stays as received.
void poll_bios() {
  if (comm_port() == 0) return;
  platform::BiosSerial& bios = platform::bios_serial();
  if (!(bios.status(bios_port()).line & platform::kLineDataReady)) return;
  const int b = bios.receive(bios_port());
  SerialRing& rx = serial_state().rx_ring;
  if (b >= 0 && rx.count < kRingSize) ring_put(rx, static_cast<std::uint8_t>(b));
}

bool bios_carrier() {
  return (platform::bios_serial().status(bios_port()).modem & platform::kModemDcd) != 0;
}

// The modem control register, on whichever back-end holds it.
std::uint8_t read_mcr() {
  if (direct()) return uart().read(reg::kModemControl);
  return platform::bios_serial().modem_control(bios_port());
}
void write_mcr(std::uint8_t value) {
  if (direct())
    uart().write(reg::kModemControl, value);
  else
    platform::bios_serial().set_modem_control(bios_port(), value);
}

bool dcd() { return (uart().read(reg::kModemStatus) & platform::kModemDcd) != 0; }

void transmit_step();

// Receive step: one byte at most from the receive buffer register into the ring.
void receive_step() {
  SerialState& st = serial_state();
  const std::uint8_t status = uart().read(reg::kLineStatus);
  if (status & platform::kLineErrors) {
    uart().read(reg::kData);  // overrun, parity, framing or break: the byte is dropped
    return;
  }
  if (!(status & platform::kLineDataReady)) return;
  const std::uint8_t b = uart().read(reg::kData);
  if (st.xoff_held) {
    // Any byte releases a hold, and is itself dropped; the transmitter starts again at once.
    st.xoff_held = false;
    transmit_step();
    return;
  }
  if (b == st.xoff_char) {
    st.xoff_held = true;
    return;
  }
  if (b == kCtrlK) {
    cancel_output();
    return;
  }
  // Never stored: 227 is what serial_receive returns for a lost carrier.
  if (b == console::kCarrierLostCode) return;
  if (st.rx_ring.count >= kRingSize) return;  // full: dropped until the foreground takes some
  ring_put(st.rx_ring, b);
}

bool cts() { return (uart().read(reg::kModemStatus) & platform::kModemCts) != 0; }

// Transmit step: what the transmitter takes now, from the read position on.  A UART takes one
// byte per holding-register-empty event; the host's descriptor takes everything that may be
// sent in one write.
void transmit_step() {
  SerialState& st = serial_state();
  // Nothing to send: the holding register's state does not matter (a transmit interrupt
  // with an empty ring is over once the identification register named it).
  if (st.transmit_guard || st.tx_ring.count == 0) return;
  st.transmit_guard = true;
  if (uart().read(reg::kLineStatus) & platform::kLineHoldingEmpty) {
    SerialRing& tx = st.tx_ring;
    const bool allowed = !st.xoff_held && (board::board_config().ignore_cts || cts());
    if (allowed) {
      const std::size_t first =
          std::min<std::size_t>(tx.count, static_cast<std::size_t>(kRingSize - tx.read_pos));
      const std::size_t second = static_cast<std::size_t>(tx.count) - first;
      std::size_t n = uart().transmit(tx.data + tx.read_pos, first, tx.data, second);
      if (n > static_cast<std::size_t>(tx.count)) n = static_cast<std::size_t>(tx.count);
      if (n > 0) {
        tx.read_pos = static_cast<std::int16_t>((tx.read_pos + n) % kRingSize);
        tx.count = static_cast<std::int16_t>(tx.count - n);
        // The time of it is taken by the next wait: most transmits happen with none.
        st.tx_moved = true;
        st.tx_given_up = false;
      }
    }
  }
  st.transmit_guard = false;
}

// The service routine's body: every pending cause, as the identification register names it.
void service() {
  for (int steps = 0; steps < kMaxServiceSteps; ++steps) {
    const std::uint8_t id = uart().read(reg::kInterruptId);
    if (id & platform::kIirNonePending) break;
    switch (id & platform::kIirCause) {
      case platform::kIirTransmit:
        transmit_step();
        break;
      case platform::kIirReceived:
        receive_step();
        break;
      case platform::kIirModemStatus:
        uart().read(reg::kModemStatus);
        break;
      default:  // line status: never enabled, but reading the register clears it
        uart().read(reg::kLineStatus);
        break;
    }
  }
}

// The kick: one receive and one transmit step when something waits to be sent, then what
// the UART would have interrupted for meanwhile.
void kick() {
  if (comm_port() == 0 || !direct()) return;
  if (serial_state().tx_ring.count > 0) {
    receive_step();
    transmit_step();
  }
  service();
}

// Why the transmit cannot go on by itself: CTS low (nothing wakes the door when it rises).
bool held_by_cts() {
  const SerialState& st = serial_state();
  return st.tx_ring.count > 0 && !st.xoff_held && !board::board_config().ignore_cts && !cts();
}

// One pass of a transmit wait: kick, then give the time slice away until the line can take
// more (or, with CTS low, a short while).  False once the wait is to be given up: nothing has
// gone out for kDrainStallMs, or the caller is gone.
bool transmit_wait_pass() {
  SerialState& st = serial_state();
  const std::int16_t before = st.tx_ring.count;
  kick();
  if (st.tx_moved) {
    st.tx_moved = false;
    st.tx_progress_ms = now_ms();
  }
  // Bytes went out: the transmitter may take more at once, with nothing to wait for.
  if (st.tx_ring.count == 0 || st.tx_ring.count < before) return true;
  if (st.tx_given_up) return false;
  if (!carrier_present()) return false;  // nothing reaches a caller who has gone
  if (now_ms() - st.tx_progress_ms >= static_cast<std::uint64_t>(kDrainStallMs)) {
    st.tx_given_up = true;
    return false;
  }
  uart().flush();
  console::give_up_time_slice(held_by_cts() ? kCtsRetryMs : -1);
  kick();
  return true;
}

// Waits while the transmit ring holds more than `above` bytes, until it holds `until` or
// fewer (or the wait is given up).
void transmit_wait(int above, int until) {
  SerialState& st = serial_state();
  if (st.tx_ring.count <= above) return;
  if (!st.tx_given_up) st.tx_progress_ms = now_ms();
  st.tx_moved = false;
  while (st.tx_ring.count > until)
    if (!transmit_wait_pass()) return;
}

void open_direct() {
  SerialState& st = serial_state();
  platform::Uart& u = uart();
  st.saved_vector = u.vector(st.vector);
  st.vector_saved = true;
  u.set_vector(st.vector, serial_interrupt);
  st.saved_lcr = u.read(reg::kLineControl);
  st.saved_mcr = u.read(reg::kModemControl);
  st.saved_ier = u.read(reg::kInterruptEnable);
  st.saved_pic_mask = u.pic_mask();
  if (!no16550()) u.write(reg::kFifoControl, platform::kFifoOnTrigger14);
  // Speed, word length, parity and stop bits stay as the board left them.
  u.write(reg::kLineControl, static_cast<std::uint8_t>(st.saved_lcr & ~platform::kLcrDivisorLatch));
  u.write(reg::kModemControl,
          static_cast<std::uint8_t>(u.read(reg::kModemControl) | platform::kMcrOut2));
  u.write(reg::kInterruptEnable, platform::kIerReceived | platform::kIerTransmit);
  u.set_pic_mask(static_cast<std::uint8_t>(u.pic_mask() & ~st.mask_bit));
  empty_ring(st.rx_ring);
  st.tx_progress_ms = now_ms();
  st.tx_given_up = false;
  st.gathering = u.holds_output();
  // What is gathered when the process ends goes out with what the transmitter holds (that
  // hook was set when the port was attached, so this one runs before it).
  static bool push_at_end_set = false;
  if (st.gathering && !push_at_end_set) {
    push_at_end_set = true;
    platform::at_process_end(serial_push);
  }
}

}  // namespace

SerialState& serial_state() {
  static SerialState state;
  return state;
}

void reset_serial() { serial_state() = SerialState{}; }

void serial_open() {
  SerialState& st = serial_state();
  st.xoff_held = false;
  st.direct_open = false;
  std::int16_t& port = comm_port();
  if (port >= 1 && port <= kMaxPort) {
    std::uint16_t base = env_number("COMBASE");
    std::uint16_t irq = env_number("COMIRQ");
    if (base == 0) base = kDefaultBase[port];
    if (irq == 0) irq = kDefaultIrq[port];
    // Lines above 7 belong to the second controller, which the driver does not serve.
    if (base == 0 || irq == 0 || irq > kMaxIrq) {
      port = 0;  // no usable port: the door runs as if the caller were at the console
    } else {
      st.base_address = base;
      st.irq_line = irq;
      st.vector = static_cast<std::uint8_t>(8 + irq);
      st.mask_bit = static_cast<std::uint16_t>(1u << irq);
    }
  } else {
    port = 0;  // numbers outside COM1..COM8 name no port
  }
  if (port != 0 && !board::session().use_bios_port) {
    std::string problem;
    if (uart().attach(port, st.base_address, problem)) {
      st.direct_open = true;
    } else {
      // A sysop who named a port that is not there must be able to find out why the call
      // ran as if local.
      board::log_line("No usable port: " + problem);
      port = 0;
      st.base_address = kClosed;
      st.irq_line = kClosed;
    }
  }
  empty_ring(st.rx_ring);
  empty_ring(st.tx_ring);
  refine_local_console();
  raise_dtr();
  if (direct()) open_direct();
}

void serial_close() {
  SerialState& st = serial_state();
  if (!direct()) return;  // the BIOS back-end changed nothing that would need putting back
  if (st.base_address == kClosed || !st.vector_saved) return;
  serial_drain();
  st.gathering = false;
  platform::Uart& u = uart();
  u.set_vector(st.vector, st.saved_vector);
  u.write(reg::kLineControl, st.saved_lcr);
  u.write(reg::kModemControl, st.saved_mcr);
  u.write(reg::kInterruptEnable, st.saved_ier);
  // The other lines keep whatever they have now; this port's bit goes back as it was.
  u.set_pic_mask(
      static_cast<std::uint8_t>((u.pic_mask() & ~st.mask_bit) | (st.saved_pic_mask & st.mask_bit)));
  if (!no16550()) u.write(reg::kFifoControl, platform::kFifoOff);
  u.flush();
  u.detach();
  st.base_address = kClosed;
  st.irq_line = kClosed;
  st.saved_vector = nullptr;
  st.vector_saved = false;
  st.direct_open = false;
}

void serial_interrupt() {
  service();
  uart().end_of_interrupt();
}

void serial_send(std::string_view text) {
  serial_queue(text);
  if (comm_port() == 0 || text.empty() || !direct()) return;
  const SerialState& st = serial_state();
  // A transmitter that keeps what it is handed takes the ring in blocks; a caller's XOFF is
  // looked for at every send while it holds.
  if (st.gathering && !st.xoff_held && st.tx_ring.count < kGatherBytes &&
      now_ms() - st.gathered_since_ms < static_cast<std::uint64_t>(kGatherMs))
    return;
  kick();
}

void serial_push() {
  if (comm_port() == 0 || !direct()) return;
  if (serial_state().tx_ring.count > 0) kick();
  uart().flush();  // a sleep, unlike a wait, would not write what the transmitter holds
}

void serial_queue(std::string_view text) {
  SerialState& st = serial_state();
  st.xoff_char = kXoff;
  if (comm_port() == 0 || text.empty()) return;
  if (!direct()) {
    platform::bios_serial().send(bios_port(), text);
    return;
  }
  transmit_wait(kSendWaitAbove, kSendWaitUntil);
  if (st.gathering && st.tx_ring.count == 0) st.gathered_since_ms = now_ms();
  // Only a transmit given up as stalled leaves the ring this full; what does not fit then is
  // lost, as on a line that takes nothing.
  SerialRing& tx = st.tx_ring;
  std::size_t n =
      std::min<std::size_t>(text.size(), static_cast<std::size_t>(kRingSize - tx.count));
  const char* from = text.data();
  while (n > 0) {
    const std::size_t piece =
        std::min<std::size_t>(n, static_cast<std::size_t>(kRingSize - tx.write_pos));
    std::memcpy(tx.data + tx.write_pos, from, piece);
    tx.write_pos = static_cast<std::int16_t>((tx.write_pos + piece) % kRingSize);
    tx.count = static_cast<std::int16_t>(tx.count + piece);
    from += piece;
    n -= piece;
  }
}

bool serial_char_ready() {
  if (comm_port() == 0) return false;
  if (direct())
    kick();
  else
    poll_bios();
  return serial_state().rx_ring.count > 0;
}

std::uint8_t serial_receive() {
  SerialState& st = serial_state();
  SerialRing& rx = st.rx_ring;
  for (;;) {
    if (rx.count > 0) {
      std::uint8_t b = ring_take(rx);
      if (direct() && board::board_config().seven_bit_mode) b &= 0x7F;
      return b;
    }
    if (comm_port() == 0) return console::kCarrierLostCode;
    if (direct()) {
      if (serial_char_ready()) continue;
      uart().flush();
      console::give_up_time_slice();
      // NOCD does not keep this wait going: with DCD gone nothing more can arrive.
      if (!dcd() && !serial_char_ready()) {
        resume_output();
        return console::kCarrierLostCode;
      }
      continue;
    }
    poll_bios();
    if (rx.count > 0) continue;
    if (!bios_carrier()) return console::kCarrierLostCode;
    console::give_up_time_slice();
  }
}

void serial_drain() {
  if (comm_port() == 0) return;
  if (!direct()) {
    // Nothing is queued in the driver; the host writes what it gathered.
    platform::bios_serial().flush();
    return;
  }
  transmit_wait(0, 0);
  uart().flush();
}

void serial_throttle() {
  if (comm_port() == 0 || !direct()) return;
  transmit_wait(kSendWaitUntil, kSendWaitUntil);
}

bool carrier_present() {
  // No port, no carrier to lose: the call runs as if the caller were at the console.
  if (comm_port() == 0) return true;
  bool present;
  if (direct()) {
    present = dcd();
  } else {
    poll_bios();
    present = bios_carrier();
  }
  // The output path asks at every line: the environment is searched only when the carrier
  // has gone.
  return present || !platform::env_value("NOCD").empty();
}

void lower_dtr() {
  if (comm_port() == 0) return;
  serial_push();  // what was sent before the hang-up still goes
  write_mcr(static_cast<std::uint8_t>(read_mcr() & ~platform::kMcrDtr));
}

void raise_dtr() {
  if (comm_port() == 0) return;
  serial_push();
  write_mcr(static_cast<std::uint8_t>(read_mcr() | platform::kMcrDtr | platform::kMcrRts));
}

void resume_output() {
  serial_state().xoff_held = false;
  kick();
}

void cancel_output() {
  SerialState& st = serial_state();
  empty_ring(st.rx_ring);
  empty_ring(st.tx_ring);
  // What left the rings but not the host has not reached the caller either.
  if (direct()) uart().discard_output();
  console::ConsoleState& cs = console::console_state();
  cs.line_counter = console::kOutputCancelled;
  cs.pending_keys.clear();
  cs.command_buffer.clear();
}

void set_xoff_char(std::uint8_t c) { serial_state().xoff_char = c; }

bool line_has_modem() {
  if (comm_port() == 0) return false;
  return direct() ? uart().has_modem() : platform::bios_serial().has_modem();
}

bool output_pending() {
  if (comm_port() == 0) return false;
  serial_push();
  return direct() ? uart().output_pending() : platform::bios_serial().output_pending();
}

}  // namespace line
