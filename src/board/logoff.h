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

}  // namespace board
