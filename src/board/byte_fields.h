// Fields of PCBoard's binary files kept as their bytes: 16-bit little-endian numbers and
// blank-padded texts at fixed offsets.  The caller file's image and the USERS records are
// read and written in place through these.
#pragma once

#include <cstdint>
#include <string_view>

namespace board {

std::uint16_t get_u16_at(const std::uint8_t* bytes, int offset);
void put_u16_at(std::uint8_t* bytes, int offset, std::uint16_t v);
// The `width` bytes at offset as text (not trimmed).
std::string_view field_at(const std::uint8_t* bytes, int offset, int width);
// Writes text into the field, blank-padded or cut to width.
void put_field_at(std::uint8_t* bytes, int offset, int width, std::string_view text);

}  // namespace board
