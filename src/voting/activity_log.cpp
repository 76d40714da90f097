// Appends lines to the activity log: opened, written in one write and closed for every line,
// so nothing is lost when the door stops later.
#include "voting/activity_log.h"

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

}  // namespace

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
