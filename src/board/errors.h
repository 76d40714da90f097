// The single fatal path, the error log and the count of repeated bad input.
#pragma once

#include <cstdint>
#include <string_view>

namespace board {

struct ErrorState {
  std::int16_t input_error_count = 0;
  bool in_fatal = false;
  bool skip_pause = false;  // the fatal path ends without its 15-second pause
};
ErrorState& error_state();
void reset_errors();

// Error log, message to the caller, caller log, port closed, 15-second pause, exit code 99.
[[noreturn]] void fatal_exit(std::string_view message);
// The usual entry: the message is cut to 128 characters.
[[noreturn]] void fatal_error(std::string_view message);
// The code open_failed shows for the door's configuration file.
constexpr std::uint16_t kConfigOpenCode = 10000;
// "[$5W$] Can't open: $3$" with the code and last_dos_file (followed by where it was looked
// for, when that differs from the name); "[$5W$] Permission denied: $3$" (with the host path)
// when the file's permissions refused it.
[[noreturn]] void open_failed(std::uint16_t code);
// A file refused for its permissions on a read, where the door goes on without it: once per
// file, an entry in $door.err and lines in the caller log name it, "permission denied" and
// its host path.
void report_refused_read(std::string_view name);
// A run-time failure with its DOS-era number ("Runtime error: N PC=XXXX:XXXX").
[[noreturn]] void runtime_error(int number);
// Installs the handler that turns SIGSEGV, SIGFPE and SIGBUS into runtime errors and
// SIGHUP, SIGTERM and SIGPIPE into carrier loss; the console break keys are ignored.
void install_exit_handler();
// Counts one repeated bad input; at `limit` the caller is logged off.
void count_input_error(std::int16_t limit);

}  // namespace board
