// The door's main sequence, in one pass: banner, start-up, translations and configuration,
// then one of three paths by the caller's security level, then the end of the door.
#include "voting/door.h"

#include "board/session.h"
#include "board/startup.h"
#include "board/sysop_console.h"
#include "console/display_files.h"
#include "console/translate.h"
#include "voting/config.h"
#include "voting/menu.h"
#include "voting/roster.h"
#include "voting/tally.h"

namespace voting {

namespace {
constexpr std::string_view kDoorName = "Porchlight";
}  // namespace

DoorState& door_state() {
  static DoorState state;
  return state;
}

void reset_door() { door_state() = DoorState{}; }

// Levels in the configuration are 0..255; the caller's level is signed 16-bit.  Plain
// numeric comparisons.
DoorPath choose_path(std::int16_t caller_security, const VotingConfig& config) {
  if (config.new_user_level >= caller_security) return DoorPath::kOwnStatus;
  if (caller_security >= config.voting_level) return DoorPath::kVoting;
  return DoorPath::kNothing;
}

// The verdict may have changed the level: an upgraded user, or one given the donation
// level, stays on.
bool logs_off_new_user(std::int16_t caller_security, const VotingConfig& config) {
  return config.log_off_new_users && config.new_user_level >= caller_security &&
         caller_security != config.donation_level;
}

bool scan_mode_for(std::string_view third_param) { return third_param != "NOSCAN"; }

bool runs_menu(bool roster_nonempty, bool has_unvoted, bool scan_mode) {
  return roster_nonempty && (has_unvoted || !scan_mode);
}

void run_door() {
  board::SessionState& s = board::session();
  door_state().scan_mode = true;
  board::door_credits().line1 = kBannerLine1;
  board::door_credits().line2 = kBannerLine2;
  board::door_credits().usage_hint = "Try porchlight --help";

  // The sysop's console shows the door's name from the first status bar on.
  board::install_sysop_console(kDoorName);
  board::door_startup();
  s.door_name = kDoorName;
  door_state().scan_mode = scan_mode_for(board::param(3));
  console::load_translations("PROTRNS");
  read_voting_config();

  const VotingConfig& config = voting_config();
  switch (choose_path(s.caller_security, config)) {
    case DoorPath::kOwnStatus:
      show_vote_status(s.caller_name);
      if (logs_off_new_user(s.caller_security, config)) {
        console::display_file("NEWOFF.M");
        s.logoff_pending = true;
      }
      break;
    case DoorPath::kVoting:
      console::display_file("NEWSCAN.M");
      build_roster();
      // has_unvoted_user is asked only for a roster that has entries.
      if (roster_nonempty() && runs_menu(true, has_unvoted_user(), door_state().scan_mode))
        voting_menu();
      discard_roster();
      break;
    case DoorPath::kNothing:
      break;
  }

  board::door_exit();
}

}  // namespace voting
