// The host directory and path look-ups of the board interface, over the platform's files.
#include "board/host_paths.h"

#include "platform/files.h"

namespace board {

std::string current_directory() { return platform::files().current_directory(); }

std::string host_file_path(std::string_view dos_path) {
  if (dos_path.empty()) return std::string();
  platform::HostPath p = platform::files().host_path(dos_path);
  return p.error == 0 ? p.path : std::string();
}

}  // namespace board
