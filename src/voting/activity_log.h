// The door's activity log (log_path of the configuration): one line per verdict and per
// automatic change of a security level, appended oldest first, without dates.
#pragma once

#include <string_view>

namespace voting {

// The first line of a new log.
inline constexpr const char kNewLogLine[] = "* New Log File Created *";

// Appends text as one line, under the log's update lock so that lines from several nodes
// never overwrite each other.  A new (or empty) log gets kNewLogLine first.
void log_activity(std::string_view text);

}  // namespace voting
