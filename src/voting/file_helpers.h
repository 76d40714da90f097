// What the door's own file modules share: whole-line reading of text files, creating a file
// only when it is missing, and the update lock that serialises read-modify-write steps of
// several nodes on one file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "line/text_file.h"

namespace voting {

// Reads the next line of a text file open for reading into line (CR dropped, LF ends the
// line, the end of data or a byte 26 ends the data), keeping its first `room` bytes; the rest
// of a longer line is skipped, never taken as the next line.  False when the data had ended
// before the line.
bool read_text_line_cut(line::TextFile& file, std::string& line, std::size_t room);

// A text file read straight through the DOS layer, for files the door copies or shows:
// whole lines however long (CR dropped, LF ends a line, a byte 26 ends the data), and a
// read error is a run-time error rather than a silent end, so a copy is never cut short.
class TextInput {
 public:
  TextInput() = default;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput() { close(); }

  bool open(std::string_view name);  // false when it cannot be opened for reading
  void close();
  bool is_open() const { return handle_ >= 0; }
  // No more data: the end of the file, or a byte 26 next.
  bool at_end();
  // The next byte; 26 at the end of the data.
  std::uint8_t read_char();
  // The next line, keeping its first `room` bytes; false when the data had ended.
  bool read_line(std::string& line, std::size_t room = std::string::npos);

 private:
  bool fill();
  int handle_ = -1;
  std::uint16_t pos_ = 0;
  std::uint16_t end_ = 0;
  bool eof_ = false;
  std::uint8_t buffer_[2048] = {};
};

// Whether two file names are the same to DOS, which ignores the case of letters.
bool same_dos_name(std::string_view a, std::string_view b);

// Creates an empty file when none of that name exists, never truncating one that another
// node made a moment ago.  False when the file neither exists nor could be made.
bool create_if_missing(std::string_view name);

// The update lock of a file: one byte far beyond any data the door stores.  Writers of the
// file hold it around their read-modify-write; readers are never blocked by it, and each
// record or line goes out in one write, so readers never see part of an update.
constexpr std::uint32_t kUpdateLockOffset = 0x7FFFFFF0u;
void lock_for_update(int handle);
void unlock_update(int handle);

}  // namespace voting
