// The one buffered reader of settings files: one file at a time through an 8704-byte DOS
// memory block, lines cut to the caller's limit, settings without comments, numbers, flags
// and comma-separated fields.  Owns TextReaderState.
#include "line/text_reader.h"

#include <string>

#include "board/logoff.h"
#include "line/dos_memory.h"

namespace line {

namespace {

constexpr std::uint16_t kLineRoom = 256;  // 255 characters
constexpr std::uint8_t kEndOfFile = 26;
constexpr std::string_view kEofMarker = "\x1A";

// Keeps the first limit - 1 characters of a line; the end-of-file marker stays whole.
void cut_line(console::Text& line, std::uint16_t limit) {
  if (!is_eof_marker(line.view())) line.truncate(limit == 0 ? 0 : limit - 1u);
}

// A whole number as the reader converts one: leading blanks, an optional sign, then
// decimal digits or "$" and hexadecimal digits, and nothing after them; anything else is 0.
std::int32_t number_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return 0;
  std::uint32_t value = 0;  // wraps as the 32-bit register did
  for (; i < text.size(); ++i) {
    char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else
      return 0;
    value = value * (hex ? 16u : 10u) + digit;
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

void report_nested(std::string_view text) {
  TextReaderState& s = text_reader();
  if (s.report_hook)
    s.report_hook(text);
  else
    board::report_line(text, true);
}

}  // namespace

TextReaderState& text_reader() {
  static TextReaderState s;
  return s;
}

void reset_text_reader() {
  reader_close();
  TextReaderState& s = text_reader();
  s.reader_open_ok = false;
  s.comment_char = '#';
  s.scratch_line.clear();
  s.current_name.clear();
  s.report_hook = nullptr;
}

bool is_eof_marker(std::string_view line) { return line == kEofMarker; }

void reader_open(std::string_view name) {
  TextReaderState& s = text_reader();
  if (name.empty()) {
    s.reader_open_ok = false;
    return;
  }
  if (s.buffer) {
    std::string message = "?READBAS: openfile ";
    message += name;
    message += " during ";
    message += s.current_name.view();
    message += "!";
    report_nested(message);
    // The earlier file is given up rather than left open with its buffer.
    reader_close();
  }
  s.current_name = name;
  assign_shared_text(s.file, name);
  s.reader_open_ok = text_reset(s.file) == 0;
  if (!s.reader_open_ok) return;
  dos_get_mem(s.buffer, kReaderBufferSize);
  set_text_buffer(s.file, s.buffer, kReaderBufferSize);
}

bool reader_eof() {
  TextReaderState& s = text_reader();
  if (!s.buffer) return true;
  return text_eof(s.file);
}

void reader_close() {
  TextReaderState& s = text_reader();
  if (s.file.mode != TextMode::kClosed) text_close(s.file);
  s.file.buffer = s.file.own_buffer;
  s.file.buffer_size = sizeof s.file.own_buffer;
  dos_free_mem(s.buffer);
}

console::Text reader_read_line(std::uint16_t limit) {
  console::Text line;
  if (reader_eof()) {
    line = kEofMarker;
    return line;
  }
  fast_read_line(text_reader().file, line, kLineRoom);
  cut_line(line, limit);
  return line;
}

console::Text reader_read_setting(std::uint16_t limit) {
  console::Text line = reader_read_line(limit);
  if (is_eof_marker(line.view())) return line;
  console::trim_left(line);
  std::size_t comment = line.view().find(text_reader().comment_char);
  if (comment != std::string_view::npos) {
    line.truncate(comment);
    console::trim_right(line);
  }
  return line;
}

std::int16_t reader_read_int() {
  std::int32_t value = number_value(reader_read_line(10).view());
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

std::int32_t reader_read_long() { return number_value(reader_read_line(10).view()); }

bool reader_read_flag() {
  console::Text line = reader_read_line(256);
  return !line.empty() && (line[0] == '-' || line[0] == 'Y');
}

void reader_read_stored_string(console::HeapString& ref) {
  console::save_string(ref, reader_read_line(255).view());
}

void reader_skip_line() { text_reader().scratch_line = reader_read_setting(255); }

void reader_skip_lines(int n) {
  for (int i = 0; i < n; ++i) reader_skip_line();
}

console::Text reader_read_field(std::uint16_t limit) {
  if (reader_eof()) return console::Text(kEofMarker);
  TextReaderState& s = text_reader();
  TextFile& f = s.file;
  const std::uint8_t comment = static_cast<std::uint8_t>(s.comment_char);
  console::Text field;
  for (;;) {
    field.clear();
    std::uint8_t c = text_read_char(f);
    while (c == ' ') c = text_read_char(f);
    if (c == comment) {
      while (c != 10 && c != kEndOfFile) c = text_read_char(f);
      continue;
    }
    // A line feed ends a field too, so files with bare line feeds read like CR LF ones.
    while (c != ',' && c != 13 && c != 10 && c != kEndOfFile) {
      // A field longer than its limit keeps its first limit characters.
      if (field.size() < limit) field.push_back(c);
      c = text_read_char(f);
    }
    if (c == 13) {
      while (text_peek_char(f) == 13) text_read_char(f);
      if (text_peek_char(f) == 10) text_read_char(f);
    }
    return field;
  }
}

console::PString<65> reader_read_path() {
  console::PString<65> path = reader_read_field(65);
  console::upcase_text(path);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::uint16_t reader_read_number_field() {
  console::Text field = reader_read_field(10);
  std::uint16_t value = 0;  // wraps at 65536, as the 16-bit result did
  for (std::size_t i = 0; i < field.size(); ++i)
    if (field[i] >= '0' && field[i] <= '9')
      value = static_cast<std::uint16_t>(value * 10u + (field[i] - '0'));
  return value;
}

}  // namespace line
