// Text files bound to the retrying DOS layer: opened, read, written and closed through it,
// with a 128-byte buffer (or one the caller supplies) and a whole-line reader.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"

namespace line {

enum class TextMode { kClosed, kInput, kOutput };

struct TextFile;
using TextHook = int (*)(TextFile&);

struct TextFile {
  std::int16_t handle = -1;
  TextMode mode = TextMode::kClosed;
  std::uint16_t buffer_size = 128;
  std::uint16_t buffer_pos = 0;
  std::uint16_t buffer_end = 0;
  std::uint8_t* buffer = own_buffer;
  TextHook open_hook = nullptr;
  TextHook inout_hook = nullptr;
  TextHook flush_hook = nullptr;
  TextHook close_hook = nullptr;
  char name[80] = {};
  std::uint8_t own_buffer[128] = {};
  int open_kind = 0;  // 0 read, 1 write, 2 append (for the open hook)

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
};

void assign_shared_text(TextFile& f, std::string_view name);
// The usual open operations; each returns 0 or the DOS error code (the I/O result).
int text_reset(TextFile& f);    // open for reading
int text_rewrite(TextFile& f);  // create for writing
int text_append(TextFile& f);   // open for appending (created when missing)
int text_close(TextFile& f);    // an output file's buffer is written first
// Replaces the file's buffer (the text reader's 8704-byte block).
void set_text_buffer(TextFile& f, std::uint8_t* buffer, std::uint16_t size);

// Output.
void text_write(TextFile& f, std::string_view text);
void text_write_line(TextFile& f, std::string_view text);  // text, CR, LF
// Writes what an output file's buffer holds now, rather than when it fills or at close.
void text_flush(TextFile& f);

// Input.  Ends at end of data or at a byte 26.
bool text_eof(TextFile& f);
// The next byte, or 26 at end of data.  A byte 26 in the data is not passed: the data ends
// there.
std::uint8_t text_read_char(TextFile& f);
// The byte text_read_char would give next, left in place.
std::uint8_t text_peek_char(TextFile& f);
// The next line, at most room - 1 characters (the rest of a longer line is skipped): CR
// dropped, LF ends the line, byte 26 ends the data (it stays unread, so the data stays
// ended); at end of data with nothing read the line is the single byte 26.
void fast_read_line(TextFile& f, console::PString<255>& dest, std::uint16_t room);

}  // namespace line
