// Carrier watch, hang-up and off-hook.
#pragma once

#include "console/pstring.h"

namespace line {

struct CarrierState {
  bool in_check = false;  // check_carrier's guard: its own report reaches it again
  console::PString<255> modem_reply;
  console::PString<255> collecting;  // the reply line being received
};
CarrierState& carrier_state();

void check_carrier();
void drop_carrier();
void modem_off_hook();
void read_modem_reply();
const console::PString<255>& modem_reply();
void reset_carrier();

}  // namespace line
