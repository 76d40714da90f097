// Synchronet's user.tab records, node.dab and name.dat records and main.ini keys: checked,
// split and edited as bytes, with every field the door does not change kept as it was.
#include "board/synchronet_files.h"

#include "platform/ascii.h"

namespace board::sbbs {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Empty text passes as 0. The limit of eight digits keeps the value within 32 bits, so the
// multiplication below can't overflow.
bool hex_value(std::string_view s, std::uint32_t& v) {
  v = 0;
  if (s.size() > 8) return false;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}

int tab_count(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\t';
  return n;
}

// Span n is field n. Each TAB closes one span, so padding TABs give empty spans and a padded
// record can have more than kFieldCount of them. "7", TAB, "Ann", TAB gives [0, 1) and [2, 5).
void split(UserLine& line) {
  line.spans.clear();
  int start = 0;
  for (int i = 0; i < kDataSize; ++i) {
    if (line.bytes[static_cast<std::size_t>(i)] != '\t') continue;
    line.spans.emplace_back(start, i);
    start = i + 1;
  }
  // What follows the last TAB is a field only when it holds something.
  if (start < kDataSize) line.spans.emplace_back(start, kDataSize);
}

}  // namespace

// The view points into bytes and lasts only until bytes changes. A field the record lacks reads
// the same as an empty one.
std::string_view UserLine::field(int n) const {
  if (n < 0 || n >= static_cast<int>(spans.size())) return {};
  const auto [start, end] = spans[static_cast<std::size_t>(n)];
  return std::string_view(bytes).substr(static_cast<std::size_t>(start),
                                        static_cast<std::size_t>(end - start));
}

std::string parse_user_line(std::string_view bytes, std::uint32_t number, UserLine& out) {
  if (bytes.size() < static_cast<std::size_t>(kRecordSize)) return "truncated";
  if (bytes[kDataSize] != '\n') return "no line feed at byte 999";
  for (int i = 0; i < kDataSize; ++i) {
    // Unsigned, so that bytes from 0x80 up are not taken for negative values and refused as
    // control characters.
    const auto c = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    if (c < 0x20 && c != '\t') return "control character in the fields";
  }
  // From here on out is overwritten, so after a failure below it holds the refused record.
  out.bytes.assign(bytes.substr(0, kRecordSize));
  split(out);
  // Every version's record has its fields up to the level (they are never reordered).
  if (static_cast<int>(out.spans.size()) <= field::kLevel) return "too few fields";
  const std::string_view id = out.field(field::kId);
  // The digit test comes first because std::stoul throws on text without digits.
  if (!all_digits(id) || id.size() > 10 || std::stoul(std::string(id)) != number)
    return "user number field does not match its place";
  const std::string_view level = out.field(field::kLevel);
  if (!all_digits(level) || level.size() > 3) return "level field not a number";
  out.level = std::stoi(std::string(level));
  if (!hex_value(out.field(field::kMisc), out.misc)) return "misc field not hexadecimal";
  return "";
}

// Only bytes and spans are brought up to date: misc and level keep what parse_user_line read, even
// when their own field is replaced.
bool replace_user_field(UserLine& line, int n, std::string_view value) {
  if (n < 0 || n >= static_cast<int>(line.spans.size())) return false;
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  const auto [start, end] = line.spans[static_cast<std::size_t>(n)];
  std::string data = line.bytes.substr(0, static_cast<std::size_t>(start));
  data.append(value);
  // The line feed is left off here and put back last. Changing level "5" to "50" makes 1000 bytes,
  // so one padding TAB must go.
  data.append(line.bytes, static_cast<std::size_t>(end), static_cast<std::size_t>(kDataSize - end));
  // Only TABs beyond those that end fields 0..67 (the padding) may go.
  while (data.size() > static_cast<std::size_t>(kDataSize) && data.back() == '\t' &&
         tab_count(data) > kFieldCount)
    data.pop_back();
  // The work is done on a copy, so this refusal leaves the line untouched.
  if (data.size() > static_cast<std::size_t>(kDataSize)) return false;
  data.resize(static_cast<std::size_t>(kDataSize), '\t');
  data.push_back('\n');
  line.bytes = std::move(data);
  // Later fields have moved when the value's length differs, and a further edit of the same line
  // needs their new places.
  split(line);
  return true;
}

std::string misc_text(std::uint32_t misc) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The loop body runs before the test so that 0 gives "0". For 42 it puts down "a", then "2"
  // before it: "2a".
  do {
    text.insert(text.begin(), kDigits[misc % 16]);
    misc /= 16;
  } while (misc != 0);
  return text;
}

std::string iso_time(int year, int month, int day, int hour, int minute, int second) {
  // Keeps the last two digits, with a leading zero: 7 gives "07".
  auto two = [](int v) {
    return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
  };
  std::string text = std::to_string(year);
  text += two(month) + two(day) + 'T' + two(hour) + two(minute) + two(second) + 'Z';
  return text;
}

std::string blank_name_record() {
  // 25 bytes and CR LF make kNameRecordSize, so the entry can be overwritten in place.
  std::string r(25, '\x03');
  r += "\r\n";
  return r;
}

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// The first match wins. A key with nothing after its "=" gives an empty string, while an absent
// key gives nullopt.
std::optional<std::string> ini_value(std::string_view text, std::string_view section,
                                     std::string_view key) {
  std::string_view current;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = trimmed(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // A header without "]" runs to the end of its line. In "[dir]" close is 4, so three
      // characters are taken.
      current = trimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      continue;
    }
    // Splits at the first "=", so later ones stay in the value.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (platform::equal_without_case(current, section) &&
        platform::equal_without_case(trimmed(line.substr(0, eq)), key))
      return std::string(trimmed(line.substr(eq + 1)));
  }
  return std::nullopt;
}

}  // namespace board::sbbs
