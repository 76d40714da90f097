// The host directory and path look-ups of the board interface, over the platform's files,
// and the notes that tell a sysop where a file was looked for.
#include "board/host_paths.h"

#include <filesystem>

#include "platform/environment.h"
#include "platform/files.h"

namespace board {

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string drive_variable(char drive) { return std::string("PORCHLIGHT_DRIVE_") + drive; }

// A DOS path as host text without looking at the disk: separators turned round and a drive
// replaced by its directory.
std::string as_host_text(std::string_view dos_path) {
  std::string out;
  if (dos_path.size() >= 2 && dos_path[1] == ':' && is_drive_letter(dos_path[0])) {
    const char drive = static_cast<char>(dos_path[0] & ~0x20);
    out = platform::env_value(drive_variable(drive));
    dos_path.remove_prefix(2);
    if (!out.empty() && !dos_path.empty() && dos_path[0] != '\\' && dos_path[0] != '/') out += '/';
  }
  for (char c : dos_path) out += c == '\\' ? '/' : c;
  return out;
}

}  // namespace

std::string current_directory() { return platform::files().current_directory(); }

std::string host_file_path(std::string_view dos_path) {
  if (dos_path.empty()) return std::string();
  platform::HostPath p = platform::files().host_path(dos_path);
  return p.error == 0 ? p.path : std::string();
}

char unmapped_drive(std::string_view dos_path) {
  if (dos_path.size() < 2 || dos_path[1] != ':' || !is_drive_letter(dos_path[0])) return 0;
  const char drive = static_cast<char>(dos_path[0] & ~0x20);
  return platform::env_value(drive_variable(drive)).empty() ? drive : 0;
}

std::string host_location(std::string_view dos_path) {
  if (dos_path.empty() || unmapped_drive(dos_path) != 0) return std::string();
  platform::Files& files = platform::files();
  std::string host = host_file_path(dos_path);
  if (host.empty()) {
    // The file is not there: its directory as the door finds it, then the name as given.
    const std::size_t cut = dos_path.find_last_of("\\/:");
    std::string_view dir = cut == std::string_view::npos ? "" : dos_path.substr(0, cut + 1);
    std::string_view name = dos_path.substr(dir.size());
    std::string dir_host;
    if (!dir.empty()) {
      std::string_view lookup = dir;
      // "C:\PCB\" names the directory C:\PCB; "\" and "C:" stay as they are.
      if (lookup.size() > 1 && lookup.back() != ':' && lookup[lookup.size() - 2] != ':')
        lookup.remove_suffix(1);
      platform::HostPath d = files.host_path(lookup);
      dir_host = d.error == 0 ? d.path : as_host_text(dir);
    }
    host = dir_host.empty() ? std::string(name) : dir_host + "/" + std::string(name);
  }
  std::filesystem::path p(host);
  if (p.is_relative()) p = std::filesystem::path(current_directory()) / p;
  return p.lexically_normal().string();
}

std::string where_looked_for(std::string_view dos_path) {
  if (const char drive = unmapped_drive(dos_path)) {
    return std::string("drive ") + drive + ": is not mapped: set " + drive_variable(drive);
  }
  const std::string host = host_location(dos_path);
  if (host.empty() || host == dos_path) return std::string();
  return "looked for at " + host;
}

}  // namespace board
