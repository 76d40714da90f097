// The caller's line: port configuration, the receive ring the BIOS polling fills, XOFF and
// Ctrl-K, the carrier and DTR, over the BIOS serial services (the door's standard input and
// output).  A call configured for the direct UART back-end is served the same way until that
// back-end exists.  Owns SerialState.
#include "line/serial.h"

#include "board/board_config.h"
#include "console/console_state.h"
#include "console/strings.h"
#include "line/local_screen.h"
#include "platform/bios_serial.h"
#include "platform/environment.h"
#include "platform/idle.h"

namespace line {

namespace {

constexpr std::uint8_t kXoff = 19;  // Ctrl-S
constexpr std::int16_t kMaxPort = 8;

// Default base address (decimal, as COMBASE gives it) and interrupt line of COM1..COM8.
// COM5 and COM6 have none: without COMBASE and COMIRQ they are no port.
constexpr std::uint16_t kDefaultBase[kMaxPort + 1] = {0, 1016, 760, 1000, 744, 0, 0, 744, 1000};
constexpr std::uint16_t kDefaultIrq[kMaxPort + 1] = {0, 4, 3, 4, 3, 0, 0, 5, 5};

std::int16_t& comm_port() { return board::board_config().comm_port; }
// The BIOS numbers ports from 0.
int bios_port() { return comm_port() - 1; }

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

}  // namespace

SerialState& serial_state() {
  static SerialState state;
  return state;
}

void reset_serial() { serial_state() = SerialState{}; }

void serial_open() {
  SerialState& st = serial_state();
  st.xoff_held = false;
  std::int16_t& port = comm_port();
  if (port >= 1 && port <= kMaxPort) {
    std::uint16_t base = env_number("COMBASE");
    std::uint16_t irq = env_number("COMIRQ");
    if (base == 0) base = kDefaultBase[port];
    if (irq == 0) irq = kDefaultIrq[port];
    if (base == 0 || irq == 0) {
      port = 0;  // no usable port: the door runs as if the caller were at the console
    } else {
      st.base_address = base;
      st.irq_line = irq;
      st.vector = static_cast<std::uint8_t>(8 + irq);
      st.mask_bit = static_cast<std::uint16_t>(1u << (irq & 15));
    }
  } else {
    port = 0;  // numbers outside COM1..COM8 name no port
  }
  empty_ring(st.rx_ring);
  empty_ring(st.tx_ring);
  refine_local_console();
  raise_dtr();
}

void serial_close() {
  // The BIOS back-end changed nothing at the port that would need putting back.
}

void serial_send(std::string_view text) {
  serial_state().xoff_char = kXoff;
  if (comm_port() == 0 || text.empty()) return;
  platform::bios_serial().send(bios_port(), text);
}

bool serial_char_ready() {
  if (comm_port() == 0) return false;
  poll_bios();
  return serial_state().rx_ring.count > 0;
}

std::uint8_t serial_receive() {
  SerialRing& rx = serial_state().rx_ring;
  for (;;) {
    if (rx.count > 0) return ring_take(rx);
    if (comm_port() == 0) return console::kCarrierLostCode;
    poll_bios();
    if (rx.count > 0) continue;
    // NOCD does not keep this wait going: with DCD gone nothing more can arrive.
    if (!bios_carrier()) return console::kCarrierLostCode;
    platform::idle().wait(platform::kTimeSliceMs);
  }
}

void serial_drain() {
  // BIOS sends are complete when they return: nothing is queued.
}

void serial_throttle() {
  // Nothing waits in the transmit ring on the BIOS back-end.
}

bool carrier_present() {
  if (!platform::env_value("NOCD").empty()) return true;
  // No port, no carrier to lose: the call runs as if the caller were at the console.
  if (comm_port() == 0) return true;
  poll_bios();
  return bios_carrier();
}

void lower_dtr() {
  if (comm_port() == 0) return;
  platform::BiosSerial& bios = platform::bios_serial();
  bios.set_modem_control(bios_port(),
                         static_cast<std::uint8_t>(bios.modem_control(bios_port()) & 0xFE));
}

void raise_dtr() {
  if (comm_port() == 0) return;
  platform::BiosSerial& bios = platform::bios_serial();
  bios.set_modem_control(bios_port(),
                         static_cast<std::uint8_t>(bios.modem_control(bios_port()) | 0x03));
}

void resume_output() {
  serial_state().xoff_held = false;
  // The BIOS back-end queues nothing, so there is no transmitter to restart.
}

void cancel_output() {
  SerialState& st = serial_state();
  empty_ring(st.rx_ring);
  empty_ring(st.tx_ring);
  console::ConsoleState& cs = console::console_state();
  cs.line_counter = console::kOutputCancelled;
  cs.pending_keys.clear();
  cs.command_buffer.clear();
}

void set_xoff_char(std::uint8_t c) { serial_state().xoff_char = c; }

}  // namespace line
