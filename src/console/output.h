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
// Text a caller wrote, shown to anyone: its @X colour codes work and nothing else in it
// acts (no translation, no macro, no action).
void display_caller_text(std::string_view text);
void display_caller_line(std::string_view text);
// A message of the system's own with a caller's text inside it: before and after as
// display_text shows them, the caller's text as display_caller_text.
void display_with_caller_text(std::string_view before, std::string_view caller,
                              std::string_view after);
void new_line();
void erase_line(std::uint8_t extra);
void print_text(std::string_view text);

}  // namespace console
