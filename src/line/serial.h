// The caller's line: the serial driver's operations over the back-end start-up chose, the
// BIOS serial service (the door's standard input and output) or the direct UART back-end
// (its registers, its interrupt service, the 3000-byte rings).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/uart.h"

namespace line {

// Each ring holds this many bytes.
constexpr int kRingSize = 3000;
// serial_send waits while the transmit ring holds more than the first until it holds no more
// than the second; serial_throttle waits while it holds more than the second.
constexpr int kSendWaitAbove = 2700;
constexpr int kSendWaitUntil = 2400;
// A transmit that has made no progress for this long (the modem holding CTS low, a line that
// takes nothing) is given up by serial_drain and by serial_send's wait; the next wait starts
// again only once a byte has gone out.  Milliseconds.
constexpr int kDrainStallMs = 30000;
// While CTS holds the transmit, a wait looks at the modem status again this often (nothing
// wakes the door when CTS rises).  Milliseconds.
constexpr int kCtsRetryMs = 100;
// On a transmitter that keeps what it is handed (the host's descriptor), serial_send kicks
// once the ring holds this many bytes, or once its oldest byte has waited this long; every
// wait, sleep, DTR change and the end of the process kick first (serial_push).  Bytes,
// milliseconds.
constexpr int kGatherBytes = 1024;
constexpr int kGatherMs = 20;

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

  // The direct back-end.
  bool direct_open = false;  // serial_open programmed the UART (the back-end in use)
  bool vector_saved = false;
  platform::InterruptHandler saved_vector = nullptr;
  std::uint8_t saved_lcr = 0;
  std::uint8_t saved_mcr = 0;
  std::uint8_t saved_ier = 0;
  std::uint8_t saved_pic_mask = 0;
  bool transmit_guard = false;
  // When the transmit ring last shrank, and whether a wait has given it up since (see
  // kDrainStallMs).  Monotonic milliseconds.
  std::uint64_t tx_progress_ms = 0;
  bool tx_given_up = false;
  bool tx_moved = false;  // the ring shrank since tx_progress_ms was last taken
  // serial_send gathers text in the ring (see kGatherBytes), and since when the ring has
  // held what it gathered (monotonic milliseconds).
  bool gathering = false;
  std::uint64_t gathered_since_ms = 0;
};
SerialState& serial_state();
void reset_serial();

void serial_open();
void serial_close();
void serial_send(std::string_view text);
// serial_send without the kick: for a piece that another send follows at once (the CR of a
// line end), which kicks for both.
void serial_queue(std::string_view text);
// What serial_send gathered goes to the transmitter, and what the transmitter holds onto the
// line as far as it takes it now: the door is about to wait, sleep, change DTR or end.
void serial_push();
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
// A modem is on the line (a serial device): its carrier may come back after a moment, and it
// holds output of its own.  A pipe, socket or pseudo-terminal has none.
bool line_has_modem();
// What was sent has not reached the caller's side of the line yet.
bool output_pending();
// The direct back-end's interrupt service routine (installed in the port's vector).
void serial_interrupt();

}  // namespace line
