// The small control files exchanged with other programs: the debug capture file,
// $DOOR.CMD, $DOOR.RES, and the program runner with PCBoard's files written around it.
#pragma once

#include <string_view>

#include "console/pstring.h"

namespace board {

struct ControlFileState {
  bool debug_capture = false;  // PRODEBUG is "ON"; afterwards: the capture file is open
  console::PString<50> capture_path;
  console::PString<50> scratch_name;
  console::PString<50> mail_name;
  console::PString<50> result_path;
  console::PString<50> command_file_path;
};
ControlFileState& control_files();
// Reads PRODEBUG and clears the rest.
void reset_control_files();

void set_work_file_names();
void open_capture();
void close_capture();
// The capture file is open (and not in the middle of a write of its own).
bool capture_open();
// Writes text to the capture file when it is open (no line end added) and flushes it.  A
// failed write closes the file and is run-time error 101, except on the fatal path.
void capture_write(std::string_view text);
void read_door_cmd();
void show_result_file();
void run_program(std::string_view command);

}  // namespace board
