// Command line, start-up and shut-down of the door.
#pragma once

#include <string_view>

#include "console/pstring.h"

namespace board {

// What the door hands the framework at start-up: its two credit lines, shown at exit.
struct DoorCredits {
  console::PString<80> line1;
  console::PString<80> line2;
  // A line after the usage text that tells where to read more ("Try porchlight --help").
  console::PString<80> usage_hint;
};
DoorCredits& door_credits();

// Stores the command line (argv[1..]) and sets up the defaults of the framework's modules.
void init_framework(int argc, const char* const* argv);
// The command-line parameter n (1-based), or "" when absent.
std::string_view param(int n);

void door_startup();
[[noreturn]] void door_shutdown(bool show_credits);
[[noreturn]] void door_exit();
void local_login();

}  // namespace board
