// The voting door's text routines and its backup, delete and empty-file routines.  The text
// routines are pure; the file routines go through the DOS layer, whose reports and retries
// they inherit.
#include "voting/text_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "board/dos_files.h"
#include "board/errors.h"
#include "console/strings.h"

namespace voting {

namespace {

constexpr int kMaxText = 255;

int clamp_width(int width) { return std::clamp(width, 0, kMaxText); }

std::string_view cut(std::string_view text) { return text.substr(0, kMaxText); }

// The DOS error of the last failed call, as the run-time error number; 5 when none was kept.
int last_dos_error() {
  int e = board::dos_file_state().last_error;
  return e ? e : board::kErrAccessDenied;
}

}  // namespace

Text number_text(std::int32_t value) { return Text(std::to_string(value)); }

Text real_text(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 20);
  if (!std::isfinite(value)) return Text(value != value ? "NAN" : value < 0 ? "-INF" : "INF");
  // A double's decimal expansion is finite: print it exactly, then round half away from
  // zero by hand, so 2.5 gives 3 as it always did (printf would give the even 2).
  char buf[1500];  // 309 integer digits at most, the point and 1100 decimals
  std::snprintf(buf, sizeof buf, "%.1100f", std::fabs(value));
  std::string digits(buf);
  std::size_t point = digits.find('.');
  bool up = digits[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
  std::string s = digits.substr(0, point) + digits.substr(point + 1, decimals);
  for (std::size_t i = s.size(); up && i > 0; --i) {
    up = s[i - 1] == '9';
    s[i - 1] = up ? '0' : static_cast<char>(s[i - 1] + 1);
  }
  // Joined by characters: g++ 12 at -O3 misreads inserts at position 0 as overlapping copies.
  if (up) s = '1' + s;
  if (decimals > 0) {
    const std::size_t point_at = s.size() - static_cast<std::size_t>(decimals);
    s = s.substr(0, point_at) + '.' + s.substr(point_at);
  }
  if (value < 0 && s.find_first_not_of("0.") != std::string::npos) s = '-' + s;
  return Text(s);
}

Text pad_right(std::string_view text, int width, char fill) {
  std::size_t w = static_cast<std::size_t>(clamp_width(width));
  std::string s(text.substr(0, w));
  s.resize(w, fill);
  return Text(s);
}

Text pad_left(std::string_view text, int width, char fill) {
  std::size_t w = static_cast<std::size_t>(clamp_width(width));
  text = text.substr(0, w);
  std::string s(w - text.size(), fill);
  s += text;
  return Text(s);
}

Text centre_text(std::string_view text, int width, char fill) {
  std::size_t w = static_cast<std::size_t>(clamp_width(width));
  text = cut(text);
  if (text.size() >= w) return Text(text.substr((text.size() - w) / 2, w));
  std::string s((w - text.size()) / 2, fill);
  s += text;
  s.resize(w, fill);
  return Text(s);
}

Text repeat_char(int count, char c) {
  if (count <= 0) return Text();
  if (count > 80) count = 1;  // kept: a box round an over-long text gets one-character edges
  return Text(std::string(static_cast<std::size_t>(count), c));
}

Text upper_text(std::string_view text) {
  std::string s(cut(text));
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return Text(s);
}

Text lower_text(std::string_view text) {
  std::string s(cut(text));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return Text(s);
}

Text trim_trailing_blanks(std::string_view text) {
  text = cut(text);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return Text(text);
}

Text strip_separators(std::string_view text) {
  Text rest(text);
  Text joined;
  while (!rest.empty()) joined += take_token(rest).view();
  return joined;
}

Text first_word(std::string_view text) {
  Text copy(text);
  return take_token(copy);
}

Text proper_name(std::string_view text) {
  Text t = lower_text(text);
  bool word_start = true;
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::uint8_t c = t[i];
    if (word_start && c >= 'a' && c <= 'z') {
      t.set(i, static_cast<std::uint8_t>(c - 32));
      word_start = false;
    } else if (!word_start && c == ' ') {
      word_start = true;
    }
  }
  return t;
}

Text strip_extension(std::string_view path) {
  path = cut(path);
  return Text(path.substr(0, console::ext_start(path)));
}

void make_backup(Text& path) {
  Text backup = strip_extension(path);
  backup += ".BAK";
  board::dos_delete(backup);  // no older backup is the usual case
  board::dos_file_state().last_error = 0;
  if (!board::dos_rename(path, backup)) board::runtime_error(last_dos_error());
  path = backup;
}

bool delete_if_exists(std::string_view path) {
  int handle = board::dos_open(path, 0);
  if (handle < 0) return false;
  board::dos_close(handle);
  board::dos_file_state().last_error = 0;
  board::dos_delete(path);
  // The delete reports nothing itself.  A file another node deleted a moment ago is gone
  // all the same; any other error is a failed delete.
  std::uint16_t error = board::dos_file_state().last_error;
  if (error != 0 && error != board::kErrFileNotFound) board::runtime_error(error);
  return true;
}

bool create_empty_file(std::string_view path) {
  int handle = board::dos_create(path.substr(0, 64));
  if (handle < 0) return false;
  board::dos_close(handle);
  return true;
}

}  // namespace voting
