// The session state of the door framework: who the caller is, which node and mode, and the
// end-of-call flag.  One instance for the run, reset by tests.
#include "board/session.h"

namespace board {

SessionState& session() {
  static SessionState state;
  return state;
}

void reset_session() { session() = SessionState{}; }

}  // namespace board
