// Display files the sysop edits: variants by graphics, language and security level, @X
// codes and macros, the help topics of PROMORE, the result file.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

void display_file(std::string_view name);
void display_help(std::string_view name);
void display_file_mode(std::string_view name, int mode);
void reset_display_files();

}  // namespace console
