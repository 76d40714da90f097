// Display files the sysop edits: variants by graphics, language and security level, @X
// codes and macros, the help topics of PROMORE, the result file.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"

namespace console {

// The modes of display_file_mode.
constexpr int kDisplayOrdinary = 1;  // macros, then the line as it stands
constexpr int kDisplayLogoff = 2;    // the board's logoff file: ';' in column 1 is a blank
constexpr int kDisplayHelp = 4;      // help topics, as display_help shows them
constexpr int kDisplayResult = 5;    // a program's result file: paths shown as file names
// A file callers wrote (a comment file): exactly that name, no variants; its @X codes work
// and nothing else acts: no macro, and no line is a directive ($NOMACS$, $HELPFILE$).
constexpr int kDisplayCallerText = 6;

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
