// --help, --version and --check: each writes to standard output and ends at once with its
// exit code, without a door session (no $door.err, no pause, no screen taken over).
#include "voting/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "voting/door.h"
#include "voting/setup_check.h"

namespace voting {

namespace {

// Answers the sysop's informational commands from the argument list alone. run_sysop_command
// matches the first argument, sends its text through print, and hands back an exit code, or -1
// when the arguments belong to a door run. The help text is one literal joined at compile time, so
// a new parameter or environment variable needs its own line here, ending in \n.
constexpr std::string_view kHelp =
    "Usage: porchlight CONFIG_FILE SYSTEM_DIR [NOSCAN] [CHARSET=set] [LOCAL]\n"
    "       porchlight --check CONFIG_FILE SYSTEM_DIR\n"
    "       porchlight --help | -h | --version\n"
    "\n"
    "Porchlight is a new-user voting door for PCBoard.  The board runs it for a caller who\n"
    "is logged in, with the caller's line on standard input and output, or (with \"I\" in\n"
    "the configuration's first line) on the port PORCHLIGHT_COM1 names.\n"
    "\n"
    "Parameters:\n"
    "  CONFIG_FILE  the door's voting configuration, for example PORCHLT.CNF\n"
    "  SYSTEM_DIR   PCBoard's directory, where PCBOARD.SYS and PCBOARD.DAT are\n"
    "  NOSCAN       (third parameter) voters get the menu even when they have voted on\n"
    "               every new user\n"
    "  CHARSET=set  (anywhere) the caller's character set: utf8 or cp437\n"
    "  LOCAL        (last parameter) the sysop at the console, without a caller\n"
    "  --check      check a setup without a caller and without changing any file: one\n"
    "               line per finding, \"ok\", \"warning\" or \"error\"; exit status 0\n"
    "               when nothing is an error, 1 otherwise\n"
    "\n"
    "Environment:\n"
    "  PORCHLIGHT_DRIVE_X    the directory DOS drive X: stands for (C:\\PCB\\USERS)\n"
    "  PORCHLIGHT_LOCAL_TTY  the terminal the sysop watches a remote call on\n"
    "  PORCHLIGHT_COMn       the caller's line for COMn: a device path or fd:N\n"
    "  PORCHLIGHT_TELNET     on or off: speak telnet on the line (default: on a TCP socket)\n"
    "  PORCHLIGHT_CHARSET    utf8 or cp437: the caller's character set\n"
    "  PORCHLIGHT_HOST       synchronet or pcboard: the board the door runs on (default:\n"
    "                        Synchronet when SBBSCTRL is set and SYSTEM_DIR has no PCBOARD.DAT)\n"
    "  PORCHLIGHT_CLEAR=home a cursor home after every clear screen\n"
    "  COMBASE, COMIRQ       the UART's address and interrupt line; NO16550: no FIFO\n"
    "  PORCHLIGHT_LPTn       the printer device or file of port n\n"
    "  RETRY_COUNT           attempts at a file another node holds (default 5)\n"
    "  PRODEBUG=ON, CAPFILE  copy everything the caller is sent to a capture file\n"
    "  PROTRNS=ON            show prompts in braces, to write a translation file\n"
    "  NOCD                  ignore the carrier (testing)\n"
    "  COMSPEC               the program that runs $$LOGOFF.BAT (default /bin/sh -c)\n"
    "\n"
    "Exit status: 0 at the end of a call, 99 after a fatal error (written to $door.err in\n"
    "the door's directory).  See porchlight(1).\n";

// Writes by explicit length, so the view needs no terminating zero and a percent sign in a path or
// finding is not taken as a format.
void print(std::string_view text, std::FILE* to = stdout) {
  std::fwrite(text.data(), 1, text.size(), to);
  // Standard output is usually buffered when it goes to a pipe or file; flushing here puts the
  // text out before the exit code is returned.
  std::fflush(to);
}

}  // namespace

// The null test comes first because building a string_view from a null pointer is undefined.
int run_sysop_command(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr) return -1;
  const std::string_view command = argv[1];
  // The exact count matters: "--help" followed by another argument is not answered here but falls
  // through to -1.
  if (argc == 2 && (command == "--help" || command == "-h")) {
    print(kHelp);
    return 0;
  }
  if (argc == 2 && command == "--version") {
    // kVersion is copied into a std::string to allow the joining; that temporary lives until print
    // returns, so the view of it stays valid.
    print("Porchlight " + std::string(kVersion) + "\n");
    return 0;
  }
  // Unlike the commands above, --check is claimed whatever the count, so a wrong one gets its own
  // usage line and never starts a door session.
  if (command == "--check") {
    // Four counts the program name, --check and the two paths, which makes argv[2] and argv[3]
    // present below. Misuse returns 2, apart from the 0 and 1 the help text gives for a finished
    // check.
    if (argc != 4) {
      print("Usage: porchlight --check CONFIG_FILE SYSTEM_DIR\n", stderr);
      return 2;
    }
    // The findings are kept so that the printed report and the exit code come from the same run of
    // the check.
    const std::vector<Finding> findings = check_setup(argv[2], argv[3]);
    print(findings_text(findings));
    return check_exit_code(findings);
  }
  // For example, "porchlight PORCHLT.CNF SYSTEM_DIR" matches no command and ends here.
  return -1;
}

}  // namespace voting
