// The host directory and path look-ups of the board interface, over the platform's files,
// and the notes that tell a sysop where a file was looked for.
#include "board/host_paths.h"

#include <filesystem>

#include "platform/environment.h"
#include "platform/files.h"

namespace board {

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string drive_variable(char drive) {
  std::string name = "PORCHLIGHT_DRIVE_";
  name += drive;
  return name;
}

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

namespace {

// A DOS path's directory part ("" for none, else ending in "\", "/" or ":") and the name of
// the directory to look up for it ("C:\PCB\" names C:\PCB; "\" and "C:" stay as they are).
struct DosDirectory {
  std::string_view part;
  std::string_view lookup;
};
DosDirectory directory_of(std::string_view dos_path) {
  const std::size_t cut = dos_path.find_last_of("\\/:");
  DosDirectory d;
  if (cut == std::string_view::npos) return d;
  d.part = dos_path.substr(0, cut + 1);
  d.lookup = d.part;
  if (d.lookup.size() > 1 && d.lookup.back() != ':' && d.lookup[d.lookup.size() - 2] != ':')
    d.lookup.remove_suffix(1);
  return d;
}

}  // namespace

std::string host_location(std::string_view dos_path) {
  if (dos_path.empty() || unmapped_drive(dos_path) != 0) return std::string();
  std::string host = host_file_path(dos_path);
  if (host.empty()) {
    // The file is not there: its directory as the door finds it, then the name as given.
    const DosDirectory dir = directory_of(dos_path);
    const std::string_view name = dos_path.substr(dir.part.size());
    std::string dir_host;
    if (!dir.part.empty()) {
      platform::HostPath d = platform::files().host_path(dir.lookup);
      dir_host = d.error == 0 ? d.path : as_host_text(dir.part);
    }
    host = dir_host.empty() ? std::string(name) : dir_host + "/" + std::string(name);
  }
  std::filesystem::path p(host);
  if (p.is_relative()) p = std::filesystem::path(current_directory()) / p;
  return p.lexically_normal().string();
}

bool directory_found(std::string_view dos_path) {
  if (dos_path.empty() || unmapped_drive(dos_path) != 0) return false;
  const DosDirectory dir = directory_of(dos_path);
  if (dir.part.empty()) return true;  // the current directory
  return platform::files().host_path(dir.lookup).error == 0;
}

std::string where_looked_for(std::string_view dos_path) {
  if (const char drive = unmapped_drive(dos_path)) {
    return std::string("drive ") + drive + ": is not mapped: set " + drive_variable(drive);
  }
  const std::string host = host_location(dos_path);
  if (host.empty() || host == dos_path) return std::string();
  return "looked for at " + host;
}

std::string path_too_long(std::string_view config_path, std::string_view system_dir) {
  constexpr std::size_t kPathLimit = 50;
  constexpr std::size_t kLongestName = 13;  // \$$LOGOFF.BAT
  // Short enough for the error log's message line, whatever the names.
  if (config_path.size() > kPathLimit)
    return "Configuration path of " + std::to_string(config_path.size()) +
           " characters (50 at most): start the door in its directory";
  if (system_dir.size() + kLongestName > kPathLimit)
    return "PCBoard's directory of " + std::to_string(system_dir.size()) +
           " characters (37 at most): set PORCHLIGHT_DRIVE_P to it and give P:\\";
  return "";
}

}  // namespace board
