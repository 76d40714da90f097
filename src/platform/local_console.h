// Where the sysop's local console is: the process's standard input and output, a terminal
// device of its own, or nowhere (the screen model still runs).  The video and keyboard
// adapters are both pointed at one of these.
#pragma once

#include <string>

namespace platform {

enum class ConsoleKind {
  kStandardIo,  // LOCAL mode, and a call with nobody on the line
  kDevice,      // the terminal named by PORCHLIGHT_LOCAL_TTY during a remote call
  // Standard input and output when they are a terminal, else none: a remote call whose line
  // is another descriptor or device.
  kStandardIoIfTerminal,
  kNone,  // no local console
};

struct ConsoleTarget {
  ConsoleKind kind = ConsoleKind::kStandardIo;
  std::string device;  // the device path for kDevice
};

}  // namespace platform
