// The caller's line: the serial driver's operations over the back-end start-up chose (the
// BIOS serial service, which here is the standard input and output of the door).
#pragma once

#include <cstdint>
#include <string_view>

namespace link {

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

}  // namespace link
