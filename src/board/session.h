// The process-wide session state of the door framework: who the caller is, which node and
// mode, and the end-of-call flag.  Set up by start-up and the readers of PCBoard's files.
#pragma once

#include <cstdint>

#include "console/pstring.h"

namespace board {

using console::PString;

struct SessionState {
  // Command line.
  PString<50> config_path;
  PString<50> system_dir;
  PString<255> third_param;
  int param_count = 0;
  char session_mode = '-';
  bool nonstop_param = false;
  bool local_mode = false;

  PString<20> door_name;
  PString<50> home_dir;
  PString<37> framework_version;
  PString<50> door_bat_path;      // $DOOR.BAT in system_dir
  PString<50> pcboard_sys_path;   // PCBOARD.SYS in system_dir
  PString<50> comspec;

  bool logoff_pending = false;
  bool use_bios_port = true;
  bool event_ran = false;
  bool session_closed = false;
  bool carrier_loss_reported = false;  // "Carrier Lost ..." is in the caller log

  // Derived from PCBOARD.SYS and the caller's USERS record.
  bool local_caller = true;
  PString<8> connect_speed;
  bool graphics_on = false;
  PString<20> caller_first_name;
  PString<4> language_ext;
  PString<30> caller_name;
  std::int16_t caller_security = 0;
  std::uint16_t current_conference = 0;
};

SessionState& session();
void reset_session();

}  // namespace board
