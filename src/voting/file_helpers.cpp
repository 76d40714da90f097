// Whole-line reading, create-if-missing and the update lock shared by the door's own file
// modules (ballots, comments, statistics, activity log, info forms).
#include "voting/file_helpers.h"

#include "board/dos_files.h"
#include "board/errors.h"

namespace voting {

bool read_text_line_cut(line::TextFile& file, std::string& line, std::size_t room) {
  line.clear();
  // Tested before the loop so that a blank line returns true with line empty, while ended data
  // returns false.
  if (line::text_eof(file)) return false;
  while (!line::text_eof(file)) {
    std::uint8_t c = line::text_read_char(file);
    if (c == 10) break;
    if (c == 13) continue;
    // Bytes past room are read but not kept: with room 3, "abcdef" gives "abc" and the next call
    // starts after its LF.
    if (line.size() < room) line.push_back(static_cast<char>(c));
  }
  return true;
}

bool TextInput::open(std::string_view name) {
  close();
  handle_ = board::dos_open(name, 0);
  // Equal positions mean an empty buffer, so the first at_end() reads from the new file instead of
  // serving bytes left from an earlier one.
  pos_ = end_ = 0;
  eof_ = false;
  return handle_ >= 0;
}

void TextInput::close() {
  if (handle_ >= 0) board::dos_close(handle_);
  handle_ = -1;
  eof_ = true;
}

// Overwrites the buffer from its start, so at_end() calls it only once pos_ has reached end_. A
// read of 0 bytes sets eof_, and later calls then return false without another read.
bool TextInput::fill() {
  if (eof_ || handle_ < 0) return false;
  int got = board::dos_read(handle_, buffer_, sizeof buffer_);
  if (got < 0) board::runtime_error(100);  // disk read error
  pos_ = 0;
  end_ = static_cast<std::uint16_t>(got);
  if (got == 0) eof_ = true;
  return got > 0;
}

bool TextInput::at_end() {
  if (pos_ == end_ && !fill()) return true;
  // The byte 26 is left unconsumed, so repeated calls keep answering true and nothing behind it is
  // read.
  return buffer_[pos_] == 26;
}

std::uint8_t TextInput::read_char() {
  if (at_end()) return 26;
  return buffer_[pos_++];
}

bool TextInput::read_line(std::string& line, std::size_t room) {
  line.clear();
  if (at_end()) return false;
  while (!at_end()) {
    // at_end() has just refilled the buffer if needed, so pos_ is below end_ here.
    std::uint8_t c = buffer_[pos_++];
    if (c == 10) break;
    if (c == 13) continue;
    if (line.size() < room) line.push_back(static_cast<char>(c));
  }
  return true;
}

bool same_dos_name(std::string_view a, std::string_view b) {
  auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool create_if_missing(std::string_view name) {
  if (board::file_exists(name)) return true;
  int handle = board::dos_create_new(name);
  if (handle >= 0) {
    board::dos_close(handle);
    return true;
  }
  // Another node may have made it between the test and the create.
  return board::file_exists(name);
}

// Locks one byte; unlock_update() must name the same offset and length.
void lock_for_update(int handle) { board::dos_lock(handle, kUpdateLockOffset, 1); }

void unlock_update(int handle) { board::dos_unlock(handle, kUpdateLockOffset, 1); }

}  // namespace voting
