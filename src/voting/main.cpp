// Porchlight's program entry: the sysop's own commands (--help, --version, --check), or the
// framework's defaults from the command line and then the door's main sequence, which ends
// the process itself.
#include "board/startup.h"
#include "voting/command_line.h"
#include "voting/door.h"

int main(int argc, char** argv) {
  if (const int code = voting::run_sysop_command(argc, argv); code >= 0) return code;
  board::init_framework(argc, argv);
  voting::run_door();
}
