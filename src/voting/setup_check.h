// The sysop's check of a door setup, without a caller and without changing any file: the
// voting configuration and PCBOARD.DAT read as the door reads them, every path the door will
// use resolved and opened as the door opens it, and the display files it will show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace voting {

enum class Severity { kOk, kWarning, kError };

struct Finding {
  Severity severity;
  std::string text;
};

// The findings for the configuration file and PCBoard's directory as they would be given
// on the door's command line, with the current directory as the door's directory.
std::vector<Finding> check_setup(std::string_view config_path, std::string_view system_dir);

// The findings as printed, one line each ("ok: ...", "warning: ...", "error: ..."), then a
// line that counts them.
std::string findings_text(const std::vector<Finding>& findings);
// 0 when no finding is an error, 1 otherwise.
int check_exit_code(const std::vector<Finding>& findings);

}  // namespace voting
