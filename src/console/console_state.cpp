// The console's shared counters and buffers (line counter, typed-ahead keys, stacked
// commands, the current screen line, the message parameters): one instance for the run.
#include "console/console_state.h"

namespace console {

ConsoleState& console_state() {
  static ConsoleState state;
  return state;
}

void reset_console_state() { console_state() = ConsoleState{}; }

}  // namespace console
