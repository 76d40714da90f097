// The session state of the door framework: one instance for the run, reset by tests.
#include "board/session.h"

namespace board {

SessionState& session() {
  static SessionState state;
  return state;
}

void reset_session() { session() = SessionState{}; }

}  // namespace board
