// Little-endian numbers and blank-padded texts at fixed offsets of a byte image, for the
// caller file and the USERS records.
#include "board/byte_fields.h"

#include <algorithm>
#include <cstring>

namespace board {

std::uint16_t get_u16_at(const std::uint8_t* bytes, int offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void put_u16_at(std::uint8_t* bytes, int offset, std::uint16_t v) {
  bytes[offset] = static_cast<std::uint8_t>(v & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::string_view field_at(const std::uint8_t* bytes, int offset, int width) {
  return std::string_view(reinterpret_cast<const char*>(bytes + offset), width);
}

void put_field_at(std::uint8_t* bytes, int offset, int width, std::string_view text) {
  std::size_t n = std::min<std::size_t>(text.size(), width);
  std::memcpy(bytes + offset, text.data(), n);
  std::memset(bytes + offset + n, ' ', width - n);
}

}  // namespace board
