// The sysop's own uses of the program, answered before anything of a door session starts:
// --help (-h), --version and --check.
#pragma once

namespace voting {

// The exit code of a sysop command on this command line, with its output written; -1 when
// the command line is a door's (the door then runs, and any misuse gets the door's usage
// error).
int run_sysop_command(int argc, const char* const* argv);

}  // namespace voting
