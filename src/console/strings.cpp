// The shared string, number and time routines: decimal and hexadecimal texts, thousands
// separators, Microsoft binary reals, DOS path splitting, date and time texts from the
// platform clock, the heap string store, and the time slice the door gives away.
#include "console/strings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "board/control_files.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/idle.h"
#include "platform/memory.h"

namespace console {

namespace {

template <typename T>
Text decimal(T v) {
  char buf[256];  // sized to a Text so the optimiser sees the copy stay in bounds
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Text(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

std::string upper(std::string_view s) {
  std::string t(s);
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return t;
}

// 2^exponent times the mantissa: exact in a double for mantissas of up to 53 bits.
double mbf_value(std::uint64_t mantissa, int exponent_byte, int mantissa_bits, bool negative) {
  double v = std::ldexp(static_cast<double>(mantissa), exponent_byte - 128 - mantissa_bits);
  return negative ? -v : v;
}

// Truncated towards zero; 0 outside the signed 32-bit range.
std::int32_t truncated_long(double v) {
  double t = std::trunc(v);
  if (t < -2147483648.0 || t > 2147483647.0) return 0;
  return static_cast<std::int32_t>(t);
}

double mbf_single(const std::uint8_t* b) {
  if (b[3] == 0) return 0.0;
  std::uint32_t m = (static_cast<std::uint32_t>(b[2] | 0x80) << 16) |
                    (static_cast<std::uint32_t>(b[1]) << 8) | b[0];
  return mbf_value(m, b[3], 24, (b[2] & 0x80) != 0);
}

}  // namespace

bool is_dir_end(char c) { return c == '\\' || c == ':' || c == '/'; }

// `/` counts beside `\` and `:` because the DOS layer takes it as a separator too.
std::size_t name_start(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (is_dir_end(path[i - 1])) return i;
  return 0;
}

// A dot inside a directory name ("..\PROTRNS", "C:\PCB.V15\X") is never an extension.
std::size_t ext_start(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < name_start(path)) return std::string_view::npos;
  return dot;
}

Text int_text(std::int16_t v) { return decimal(v); }
Text word_text(std::uint16_t v) { return decimal(v); }
Text long_text(std::int32_t v) { return decimal(v); }

Text zero_pad3(std::int16_t v) {
  Text t = int_text(v);
  while (t.size() < 3) t.insert(0, "0");
  return t;
}

PString<128> thousands(std::string_view number_text) {
  std::string_view s = number_text.substr(0, 128);
  std::string_view sign, suffix;
  if (!s.empty() && s.front() == '-') {
    sign = s.substr(0, 1);
    s.remove_prefix(1);
  }
  if (!s.empty() && s.back() == 'k') {
    suffix = s.substr(s.size() - 1);
    s.remove_suffix(1);
  }
  std::string out(sign);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && (s.size() - i) % 3 == 0) out += ',';
    out += s[i];
  }
  out += suffix;
  return PString<128>(out);
}

std::int32_t digits_value(std::string_view text) {
  std::int32_t v = 0;
  int digits = 0;
  for (char c : text.substr(0, 128)) {
    if (c < '0' || c > '9') continue;
    if (++digits > 9) return 0;  // ten digits may not fit in 32 bits
    v = v * 10 + (c - '0');
  }
  return v;
}

PString<4> hex_word(std::uint16_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buf[4] = {kHex[v >> 12], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  return PString<4>(std::string_view(buf, 4));
}

std::int32_t mbf_single_value(const std::uint8_t* bytes4) {
  return truncated_long(mbf_single(bytes4));
}

PString<10> mbf_single_text(const std::uint8_t* bytes4) {
  double r = std::round(mbf_single(bytes4));
  // A whole number that needs more than 10 characters is out of range, like the value.
  if (r < -999999999.0 || r > 9999999999.0) return PString<10>("0");
  return PString<10>(decimal(static_cast<std::int64_t>(r)));
}

std::int32_t mbf_double_value(const std::uint8_t* b) {
  if (b[7] == 0) return 0;
  // The top 40 bits of the 56-bit mantissa: bytes 2..6, the two lowest bytes dropped.
  std::uint64_t m =
      (static_cast<std::uint64_t>(b[6] | 0x80) << 32) | (static_cast<std::uint64_t>(b[5]) << 24) |
      (static_cast<std::uint64_t>(b[4]) << 16) | (static_cast<std::uint64_t>(b[3]) << 8) | b[2];
  return truncated_long(mbf_value(m, b[7], 40, (b[6] & 0x80) != 0));
}

std::uint8_t char_pos(std::uint8_t c, std::string_view text) {
  std::size_t p = text.substr(0, 255).find(static_cast<char>(c));
  return p == std::string_view::npos ? 0 : static_cast<std::uint8_t>(p + 1);
}

void replace_all(Text& text, std::string_view name, std::string_view value) {
  name = name.substr(0, 128);
  value = value.substr(0, 128);
  if (name.empty()) return;  // an empty name would match everywhere
  std::string s(text.view());
  for (int n = 0; n < 10; ++n) {
    std::size_t p = s.find(name);
    if (p == std::string::npos) break;
    s.replace(p, name.size(), value);
    if (s.size() > 255) s.resize(255);
  }
  text = s;
}

PString<80> pad_field(std::string_view text, int n) {
  if (n > 80) n = 80;
  if (n < 0) n = 0;
  std::string s(text.substr(0, 80));
  do s += ' ';
  while (s.size() < static_cast<std::size_t>(n));
  s.resize(static_cast<std::size_t>(n));
  return PString<80>(s);
}

bool env_is_on(std::string_view variable) {
  std::string v = platform::env_value(variable);
  return upper(std::string_view(v).substr(0, 20)) == "ON";
}

PString<50> path_directory(std::string_view path) {
  path = path.substr(0, 50);
  std::string_view dir = path.substr(0, name_start(path));
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.remove_suffix(1);
  return PString<50>(dir);
}

PString<8> path_base_name(std::string_view path) {
  path = path.substr(0, 50);
  std::size_t start = name_start(path);
  std::size_t dot = ext_start(path);
  std::size_t end = dot == std::string_view::npos ? path.size() : dot;
  return PString<8>(path.substr(start, end - start));
}

PString<4> path_ext(std::string_view path) {
  path = path.substr(0, 50);
  std::size_t dot = ext_start(path);
  return dot == std::string_view::npos ? PString<4>() : PString<4>(path.substr(dot));
}

PString<50> path_without_ext(std::string_view path) {
  path = path.substr(0, 50);
  return PString<50>(path.substr(0, ext_start(path)));
}

PString<50> file_name_only(std::string_view path) {
  std::string s(path.substr(0, 50));
  for (char& c : s)
    if (c == '/') c = '\\';
  if (!s.empty() && static_cast<unsigned char>(s[0]) > '@' &&
      (s.size() < 3 || s[1] == ':' || s[0] == '\\'))
    s.erase(0, name_start(s));
  return PString<50>(s);
}

PString<50> join_path(std::string_view directory, std::string_view file) {
  std::string s(directory);
  // An empty directory means the current one, not the root.  A native directory may end
  // in `/` already.
  if (!s.empty() && s.back() != '\\' && s.back() != '/') s += '\\';
  s += file;
  return PString<50>(upper(s));
}

PString<50> join_path3(std::string_view a, std::string_view b, std::string_view c) {
  std::string s(a);
  s += b;
  s += c;
  return PString<50>(upper(s));
}

namespace {

void two_digits(std::string& out, int v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

PString<8> date_text() {
  platform::LocalTime t = platform::clock().now();
  std::string s;
  two_digits(s, t.month);
  s += '-';
  two_digits(s, t.day);
  s += '-';
  two_digits(s, t.year % 100);
  return PString<8>(s);
}

PString<5> time_text() {
  platform::LocalTime t = platform::clock().now();
  std::string s;
  two_digits(s, t.hour);
  s += ':';
  two_digits(s, t.minute);
  return PString<5>(s);
}

std::int32_t seconds_of_day() {
  platform::LocalTime t = platform::clock().now();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

std::int32_t millis_of_day() {
  platform::LocalTime t = platform::clock().now();
  return (t.hour * 3600 + t.minute * 60 + t.second) * 1000 + t.hundredths * 10;
}

std::int16_t minutes_of_day() {
  platform::LocalTime t = platform::clock().now();
  return static_cast<std::int16_t>(t.hour * 60 + t.minute);
}

void wait_ms(std::uint32_t n) {
  const std::int64_t start = millis_of_day();
  const std::int64_t until = start + n;
  for (;;) {
    std::int64_t now = millis_of_day();
    // Below the start value: midnight has passed, so the wait ends at midnight at the latest.
    if (now > until || now < start) return;
    // The clock counts in hundredths: one more of them lands beyond the end.
    const int rest = static_cast<int>(until - now) + 10;
    // The idle wait returns at once while the caller or the sysop has typed ahead; sleep out
    // the rest of the slice then, so a pause with unread keys never spins.
    std::uint64_t before = platform::clock().monotonic_ms();
    give_up_time_slice(rest);
    std::uint64_t spent = platform::clock().monotonic_ms() - before;
    const int slice = std::min(rest, platform::kLongestSliceMs - static_cast<int>(now % 1000));
    if (spent < static_cast<std::uint64_t>(slice))
      platform::clock().sleep_ms(static_cast<std::uint32_t>(slice - spent));
  }
}

void save_string(HeapString& ref, std::string_view text) {
  text = text.substr(0, 255);
  std::string value(text);  // text may be the stored value itself
  ref.block_.reset();
  if (platform::memory().largest_block() < value.size() + 100) {
    std::string line = "out of heap, savestr: [" + value + "]\r\n";
    if (board::capture_open())
      board::capture_write(line);
    else
      line::ansi_screen_filter(line);
  }
  ref.block_ = std::move(value);
}

void free_string(HeapString& ref) { ref.block_.reset(); }

void append_string(HeapString& ref, std::string_view text) {
  std::string joined(ref.view());
  joined += text.substr(0, 128);
  save_string(ref, joined);
}

TimeSliceState& time_slice_state() {
  static TimeSliceState state;
  return state;
}

void reset_time_slice() { time_slice_state() = TimeSliceState{}; }

void give_up_time_slice(int within_ms) {
  TimeSliceState& ts = time_slice_state();
  // Linux schedules every process itself: there is no multitasker to find or to call.
  if (ts.multitasker == Multitasker::kNotKnown) ts.multitasker = Multitasker::kNone;
  int ms = platform::kLongestSliceMs - static_cast<int>(millis_of_day() % 1000);
  if (within_ms >= 0 && within_ms < ms) ms = within_ms;
  // Every wait for a key and every pause comes here: the caller's line and the local screen
  // show what was written before it (the driver may have gathered the last of it, the
  // painter held it back).
  line::serial_push();
  line::show_local_screen();
  platform::idle().wait(ms);
}

}  // namespace console
