// Logoff and return to the board: PCBoard's caller log (62-character lines), the logoff
// texts, and the forced logoff when the door ends the call itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace board {

void log_line(std::string_view text);
void report_line(std::string_view text, bool white);
void logoff_caller(std::int16_t minutes);
void end_session();

// The caller's line is gone, whether the carrier dropped or a hang-up signal (SIGHUP,
// SIGTERM, SIGPIPE) said so: "Carrier Lost ..." to the caller log, once per call, in the
// session modes that report it.  With any_mode, in every mode: the sysop's own terminal
// was the call's line (LOCAL), and it hung up.
void report_carrier_lost(bool any_mode = false);

// Appends text (with its own line ends) to a text file under an exclusive lock, so lines
// written by two nodes at once never interleave; a missing file is created.  False when the
// file cannot be opened.  The caller log and the error log are written this way.
bool append_text_locked(std::string_view path, std::string_view text);

}  // namespace board
