// The one output path: every character the caller or the sysop sees leaves through
// display_raw, which sends it to the caller, the capture file and the printer and mirrors
// it on the local screen.  The wrappers translate prompts and expand macros first.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

void display_raw(std::string_view text);
void display_char(std::uint8_t c);
void beep();
void display_spaces(std::uint8_t n);
void display_plain(std::string_view text);       // translated, no macros
void display_plain_line(std::string_view text);
void display_text(std::string_view text);        // translated, macros and @X codes
void display_line(std::string_view text);
void new_line();
void erase_line(std::uint8_t extra);
void print_text(std::string_view text);

}  // namespace console
