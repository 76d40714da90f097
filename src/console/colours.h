// PCBoard @X colour codes and the named colours as ANSI SGR sequences, and the fixed
// clearing and positioning sequences.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"

namespace console {

PString<30> sgr_sequence(std::string_view params);
PString<30> named_colour(int index);  // 0..8: default, red, green, yellow, blue, magenta,
                                      // cyan, white, gray
void reset_colour();
// code: the four characters '@', 'X', b, f.
PString<30> translate_colour_code(std::string_view code);
void clear_screen();
void position_cursor(std::uint8_t column, std::uint8_t row);
void clear_to_eol();

}  // namespace console
