// The PC's character set as the rest of the world writes it: each CP437 byte's Unicode
// character (the glyphs text-mode video shows, control bytes included) and the way back.
#pragma once

#include <cstdint>

namespace platform {

// The character a CP437 byte shows on a PC text screen; byte 0 shows as a blank.
char32_t cp437_to_unicode(std::uint8_t byte);
// The CP437 byte that shows `c`, or -1 when the PC has no such character.  ASCII maps to
// itself, control characters included.
int cp437_from_unicode(char32_t c);
// Appends the UTF-8 form of the byte's character to out (1 to 3 bytes); returns the count.
int cp437_to_utf8(std::uint8_t byte, char* out);

}  // namespace platform
