// PCBoard's USERS records: field access at fixed offsets, reading and writing one record,
// and the caller's own record with its expiry rule and conference.  Owns caller_record.
#include "board/user_record.h"

#include <algorithm>
#include <cstring>

namespace board {

std::uint16_t UserRecord::get_u16(int offset) const {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::int16_t UserRecord::get_i16(int offset) const {
  return static_cast<std::int16_t>(get_u16(offset));
}

void UserRecord::put_u16(int offset, std::uint16_t v) {
  bytes[offset] = static_cast<std::uint8_t>(v & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

void UserRecord::put_i16(int offset, std::int16_t v) {
  put_u16(offset, static_cast<std::uint16_t>(v));
}

std::string_view UserRecord::field(int offset, int width) const {
  return std::string_view(reinterpret_cast<const char*>(bytes + offset), width);
}

void UserRecord::put_field(int offset, int width, std::string_view text) {
  std::size_t n = std::min<std::size_t>(text.size(), width);
  std::memcpy(bytes + offset, text.data(), n);
  std::memset(bytes + offset + n, ' ', width - n);
}

UserRecord& caller_record() {
  static UserRecord record;
  return record;
}

void reset_caller_record() { caller_record() = UserRecord{}; }

}  // namespace board
