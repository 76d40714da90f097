// The values of PCBOARD.DAT, read once at start-up through the text reader.  Owns the
// board's settings.
#include "board/board_config.h"

namespace board {

BoardConfig& board_config() {
  static BoardConfig config;
  return config;
}

void reset_board_config() { board_config() = BoardConfig{}; }

}  // namespace board
