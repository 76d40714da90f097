// Which board the door runs on: the choice from the environment and the system directory,
// and the host every board-facing call goes through afterwards.
#include "board/host.h"

#include "board/dos_files.h"
#include "board/session.h"
#include "console/strings.h"
#include "platform/ascii.h"
#include "platform/environment.h"

namespace board {

namespace {

Host*& chosen_host() {
  static Host* host = nullptr;
  return host;
}

}  // namespace

Host& host() {
  Host* h = chosen_host();
  return h ? *h : pcboard_host();
}

void set_host(Host* chosen) { chosen_host() = chosen; }

void choose_host() {
  const std::string wanted = platform::env_value("PORCHLIGHT_HOST");
  bool synchronet = false;
  if (platform::equal_without_case(wanted, "synchronet")) {
    synchronet = true;
  } else if (platform::equal_without_case(wanted, "pcboard")) {
    synchronet = false;
  } else if (!platform::env_value("SBBSCTRL").empty()) {
    synchronet = !file_exists(console::join_path(session().system_dir, "PCBOARD.DAT").view());
  }
  set_host(synchronet ? &synchronet_host() : &pcboard_host());
  host().set_line_rules();
}

}  // namespace board
