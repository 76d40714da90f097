// Ending the process, and running another program through the command processor.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Functions run, newest first, by end_process before the process ends (restoring the
// terminal, for example).  At most 16.
void at_process_end(void (*fn)());

// Every normal end and the fatal path leave through here.
[[noreturn]] void end_process(int exit_code);

// Runs `comspec` with `arguments` when comspec is not empty (a sysop may point COMSPEC at a
// DOS-emulator wrapper), otherwise `arguments` through /bin/sh -c, and waits for it.
// Returns the program's exit status, or -1 when it could not be started.
int run_command(const std::string& comspec, const std::string& arguments);

// Writes text to standard error when it leads somewhere apart from the caller's line: open,
// neither the file of standard input nor that of standard output, and no socket (inetd hands
// the connection over as all three).  A sysop's log or terminal gets it; a caller never.
void write_standard_error_apart(std::string_view text);

// Processes of this host by id: this one's, and whether one is still running (a file that
// names a process gone is stale).  The host's by default; tests install a FakeProcesses.
class Processes {
 public:
  virtual ~Processes() = default;
  virtual int own_id() = 0;
  // True while a process of that id exists, whoever owns it; false for ids below 1.
  virtual bool running(int id) = 0;
};
Processes& processes();
void set_processes(Processes* p);  // nullptr: the host's

}  // namespace platform
