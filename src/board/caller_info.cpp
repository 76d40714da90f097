// The image of PCBOARD.SYS: field access at fixed offsets, the read with its logged-in check
// and the write-back.  Owns the caller-file image.
#include "board/caller_info.h"

#include <algorithm>
#include <cstring>

namespace board {

std::int16_t CallerInfo::get_i16(int offset) const {
  return static_cast<std::int16_t>(get_u16(offset));
}

std::uint16_t CallerInfo::get_u16(int offset) const {
  return static_cast<std::uint16_t>(main[offset] | (main[offset + 1] << 8));
}

void CallerInfo::put_i16(int offset, std::int16_t v) {
  put_u16(offset, static_cast<std::uint16_t>(v));
}

void CallerInfo::put_u16(int offset, std::uint16_t v) {
  main[offset] = static_cast<std::uint8_t>(v & 0xFF);
  main[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::string_view CallerInfo::field(int offset, int width) const {
  return std::string_view(reinterpret_cast<const char*>(main + offset), width);
}

void CallerInfo::put_field(int offset, int width, std::string_view text) {
  std::size_t n = std::min<std::size_t>(text.size(), width);
  std::memcpy(main + offset, text.data(), n);
  std::memset(main + offset + n, ' ', width - n);
}

CallerInfo& caller_info() {
  static CallerInfo info;
  return info;
}

void reset_caller_info() { caller_info() = CallerInfo{}; }

}  // namespace board
