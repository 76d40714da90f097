// Synchronet's user.tab records and main.ini: any bytes checked and split as records (the
// first byte picks the record number and the field replaced), every sound record's field
// replaced with the rest of it kept, and any text looked up as an INI file.
#include <string>
#include <string_view>

#include "board/synchronet_files.h"

namespace sbbs = board::sbbs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::uint32_t number = 1 + data[0] % 8;
  const int field = data[1] % 72;
  sbbs::UserLine line;
  if (sbbs::parse_user_line(rest, number, line).empty()) {
    const sbbs::UserLine before = line;
    const std::string value(rest.substr(0, data[0] % 40));
    if (sbbs::replace_user_field(line, field, value)) {
      // Still one sound record of 1000 bytes, every field but the one replaced as it was.
      sbbs::UserLine again;
      if (line.bytes.size() != 1000 || line.bytes[999] != '\n') __builtin_trap();
      if (field != sbbs::field::kId && field != sbbs::field::kLevel && field != sbbs::field::kMisc &&
          !sbbs::parse_user_line(line.bytes, number, again).empty())
        __builtin_trap();
      if (line.field(field) != value) __builtin_trap();
      for (int i = 0; i < sbbs::kFieldCount && i < static_cast<int>(before.spans.size()); ++i)
        if (i != field && line.field(i) != before.field(i)) __builtin_trap();
    } else if (line.bytes != before.bytes) {
      __builtin_trap();
    }
  }
  (void)sbbs::ini_value(rest, "newuser", "level");
  (void)sbbs::ini_value(rest, "", "name");
  return 0;
}
