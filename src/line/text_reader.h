// The one buffered reader of settings files (PCBOARD.DAT, $DOOR.CMD, PROTRNS): one file at
// a time, line by line, by setting, number, flag and comma-separated field.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"
#include "console/strings.h"
#include "line/text_file.h"

namespace line {

// The reader's buffer: an 8704-byte DOS memory block, held only while a file is open.
constexpr std::uint16_t kReaderBufferSize = 8704;

struct TextReaderState {
  bool reader_open_ok = false;
  char comment_char = '#';
  console::PString<255> scratch_line;
  TextFile file;
  std::uint8_t* buffer = nullptr;  // present only while a file is open
  console::PString<50> current_name;
  // Tests: the nested-open message goes here instead of board::report_line.
  void (*report_hook)(std::string_view text) = nullptr;
};
TextReaderState& text_reader();
// Closes any open file and puts the reader back to its start (comment character "#").
void reset_text_reader();

void reader_open(std::string_view name);
bool reader_eof();
void reader_close();
console::Text reader_read_line(std::uint16_t limit);
console::Text reader_read_setting(std::uint16_t limit);
std::int16_t reader_read_int();
std::int32_t reader_read_long();
bool reader_read_flag();
void reader_read_stored_string(console::HeapString& ref);
void reader_skip_line();
void reader_skip_lines(int n);
console::Text reader_read_field(std::uint16_t limit);
console::PString<65> reader_read_path();
std::uint16_t reader_read_number_field();
// True when the line is the end-of-file marker (the single byte 26).
bool is_eof_marker(std::string_view line);

}  // namespace line
