// Display files the sysop edits: variants by graphics, language and security level, @X
// codes and macros, the help topics of PROMORE, the result file.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"

namespace console {

void display_file(std::string_view name);
void display_help(std::string_view name);
void display_file_mode(std::string_view name, int mode);
void reset_display_files();

// What survives a display: the name of the variant shown last (empty when none was found).
struct DisplayFilesState {
  Text last_file;
};
DisplayFilesState& display_files_state();

}  // namespace console
