// Carrier watch, hang-up and off-hook.
#pragma once

#include "console/pstring.h"

namespace link {

void check_carrier();
void drop_carrier();
void modem_off_hook();
void read_modem_reply();
const console::PString<255>& modem_reply();
void reset_carrier();

}  // namespace link
