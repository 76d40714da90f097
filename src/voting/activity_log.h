// The door's activity log (log_path of the configuration): one line per verdict and per
// automatic change of a security level, appended oldest first, without dates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace voting {

// The first line of a new log.
inline constexpr const char kNewLogLine[] = "* New Log File Created *";

// Appends text as one line, under the log's update lock so that lines from several nodes
// never overwrite each other.  A new (or empty) log gets kNewLogLine first.
void log_activity(std::string_view text);
// Before a verdict is committed: the log opens for writing and the disk takes the lines (and
// the first line of a new log).  The room is proved by writing that many blanks at the end
// and taking the file back to its length under the log's lock; a disk that fills in the
// moment between this and the appends is not guarded against.  False, with the DOS error
// reported, when the lines would not fit.
bool log_has_room(const std::vector<std::string>& texts);

}  // namespace voting
