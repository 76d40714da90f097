// The console counters and buffers shared by the output path, key input, paging, macros and
// the serial driver's Ctrl-K: plain data, one instance for the run.
#pragma once

#include <cstdint>

#include "console/pstring.h"

namespace console {

// line_counter marks (signed 16-bit): 1..999 lines shown, 1000.. display stopped,
// 2000.. display abandoned, above 8000 output cancelled, -30000 non-stop.
constexpr std::int16_t kDisplayStopped = 1000;
constexpr std::int16_t kDisplayAbandoned = 2000;
constexpr std::int16_t kOutputCancelled = 9000;
constexpr std::int16_t kNonStop = -30000;

// Key values of get_key beyond ordinary characters.
constexpr std::uint8_t kKeyAbandoned = 11;
constexpr std::uint8_t kKeyNothing = 255;
constexpr std::uint8_t kCarrierLostCode = 227;

struct ConsoleState {
  std::int16_t line_counter = 0;
  std::uint8_t page_length = 23;
  bool cursor_was_positioned_cleared = false;  // unused; the local screen owns the flag

  PString<128> pending_keys;    // typed ahead, oldest first
  PString<255> command_buffer;  // the rest of the last command line, upper case
  PString<128> command_word;
  std::int16_t command_value = 0;
  std::uint8_t input_state = 0;

  PString<255> current_line;  // written since the last string that began with CR
  // The same line as it was given to display_text, before translation and macros, while all
  // of it came that way: a prompt redrawn later shows its macros' values of then
  // (@TIMELEFT@ after the sysop gave time), not those of when it was first drawn.
  PString<255> current_line_source;
  bool current_line_from_text = true;
  bool printer_echo = false;
  bool sysop_keys_enabled = true;

  PString<30> current_colour;

  // Message parameters, filled in just before a message that names them is shown.
  PString<128> param2;          // $2$
  PString<128> param3;          // $3$
  PString<128> param4;          // $4$ (last_dos_file)
  std::uint16_t param5 = 0;     // $5W$
  std::uint16_t param6 = 0;     // $6W$
  std::int32_t param7 = 0;      // $7L$
  std::uint8_t param8[4] = {};  // $8S$, an MBF single
};

ConsoleState& console_state();
void reset_console_state();

}  // namespace console
