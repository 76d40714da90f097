// Whole-line reading, create-if-missing and the update lock shared by the door's own file
// modules (ballots, comments, statistics, activity log, info forms).
#include "voting/file_helpers.h"

#include "board/dos_files.h"

namespace voting {

bool read_text_line_cut(link::TextFile& file, std::string& line, std::size_t room) {
  line.clear();
  if (link::text_eof(file)) return false;
  while (!link::text_eof(file)) {
    std::uint8_t c = link::text_read_char(file);
    if (c == 10) break;
    if (c == 13) continue;
    if (line.size() < room) line.push_back(static_cast<char>(c));
  }
  return true;
}

bool read_text_line(link::TextFile& file, std::string& line) {
  return read_text_line_cut(file, line, std::string::npos);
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

void lock_for_update(int handle) { board::dos_lock(handle, kUpdateLockOffset, 1); }

void unlock_update(int handle) { board::dos_unlock(handle, kUpdateLockOffset, 1); }

}  // namespace voting
