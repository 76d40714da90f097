// Appends lines to the activity log: opened, written in one write and closed for every line,
// so nothing is lost when the door stops later.
#include "voting/activity_log.h"

#include <algorithm>
#include <string>

#include "board/dos_files.h"
#include "board/errors.h"
#include "voting/config.h"
#include "voting/file_helpers.h"

namespace voting {

namespace {

[[noreturn]] void io_failure(int fallback) {
  std::uint16_t code = board::dos_file_state().last_error;
  board::runtime_error(code != 0 ? code : fallback);
}

// The bytes one line takes in the log: at most 255 of its text and CR LF.
std::size_t line_bytes(std::string_view text) {
  return std::min<std::size_t>(text.size(), 255) + 2;
}

}  // namespace

bool log_has_room(const std::vector<std::string>& texts) {
  std::string_view path = voting_config().log_path.view();
  if (!create_if_missing(path)) return false;
  const int handle = board::dos_open(path, 2);
  if (handle < 0) return false;
  lock_for_update(handle);
  bool ok = false;
  const std::int32_t length = board::dos_file_length(handle);
  if (length >= 0 && board::dos_seek(handle, length, 0)) {
    // The lines' own bytes, the first line of a new log, and a line end an append may have
    // to add to a file that ends without one.
    std::size_t room = 2;
    if (length == 0) room += line_bytes(kNewLogLine);
    for (const std::string& t : texts) room += line_bytes(t);
    // Blanks and a line end: should the door be stopped before it takes them back, the log
    // keeps one empty-looking line, never a verdict it did not carry out.
    std::string filler(room, ' ');
    filler.replace(room - 2, 2, "\r\n");
    board::dos_write(handle, filler.data(), static_cast<std::uint16_t>(filler.size()));
    ok = !board::dos_file_state().short_write;
    // The file goes back to its length, whether or not the blanks went out.
    if (board::dos_seek(handle, length, 0)) board::dos_write(handle, filler.data(), 0);
  }
  unlock_update(handle);
  board::dos_close(handle);
  return ok;
}

void log_activity(std::string_view text) {
  std::string_view path = voting_config().log_path.view();
  if (!create_if_missing(path)) io_failure(101);
  int handle = board::dos_open(path, 2);
  if (handle < 0) io_failure(board::kErrFileNotFound);
  lock_for_update(handle);
  std::string lines;
  // Whoever finds the log empty under the lock writes its first line, so a log that two
  // nodes start at once still begins with it, once.
  if (board::dos_file_length(handle) == 0) lines = std::string(kNewLogLine) + "\r\n";
  lines.append(text.substr(0, 255));
  lines += "\r\n";
  if (!board::dos_append_text(handle, lines)) io_failure(101);
  unlock_update(handle);
  board::dos_close(handle);
}

}  // namespace voting
