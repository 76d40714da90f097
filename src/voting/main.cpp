// Porchlight's program entry: the framework's defaults from the command line, then the
// door's main sequence, which ends the process itself.
#include "board/startup.h"
#include "voting/door.h"

int main(int argc, char** argv) {
  board::init_framework(argc, argv);
  voting::run_door();
}
