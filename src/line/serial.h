// The caller's line: the serial driver's operations over the back-end start-up chose (the
// BIOS serial service, which here is the standard input and output of the door).
#pragma once

#include <cstdint>
#include <string_view>

namespace line {

// Each ring holds this many bytes.
constexpr int kRingSize = 3000;

struct SerialRing {
  std::uint8_t data[kRingSize] = {};
  std::int16_t write_pos = 0;  // 0-based slots; they wrap after the last
  std::int16_t read_pos = 0;
  std::int16_t count = 0;
};

// The driver's state.  The port number itself is board::board_config().comm_port, which the
// driver sets to 0 when the port is not usable.
struct SerialState {
  std::uint16_t base_address = 0xFFFF;  // FFFFh while closed
  std::uint16_t irq_line = 0xFFFF;
  std::uint8_t vector = 0;
  std::uint16_t mask_bit = 0;
  std::uint8_t xoff_char = 19;
  bool xoff_held = false;
  SerialRing rx_ring;
  SerialRing tx_ring;
};
SerialState& serial_state();
void reset_serial();

void serial_open();
void serial_close();
void serial_send(std::string_view text);
bool serial_char_ready();
std::uint8_t serial_receive();
void serial_drain();
void serial_throttle();
bool carrier_present();
void lower_dtr();
void raise_dtr();
void resume_output();
// Empties both rings, sets line_counter to 9000 and empties pending_keys and
// command_buffer (a received or local Ctrl-K).
void cancel_output();
// 255 while the key input waits (a caller's Ctrl-S is then an ordinary key), 19 otherwise.
void set_xoff_char(std::uint8_t c);

}  // namespace line
