// What the board interface asks of the host's file services beyond the DOS layer: the
// current directory and the host path of a DOS name.  Kept apart so that files including
// the link headers need not include the platform's file interface.
#pragma once

#include <string>
#include <string_view>

namespace board {

// The process's current directory as a host path.
std::string current_directory();
// The host path of an existing file named by a DOS path; "" when there is none.
std::string host_file_path(std::string_view dos_path);

}  // namespace board
