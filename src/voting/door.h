// The door's main sequence: the banner, start-up, the choice between the new user's own
// view, the voting session and nothing, and the end.  Owns scan_mode.
#pragma once

#include <cstdint>
#include <string_view>

namespace voting {

struct VotingConfig;

struct DoorState {
  bool scan_mode = true;  // the menu only while the caller has a new user left to vote on
};
DoorState& door_state();
void reset_door();

// The door's version, as --version prints it and the first credit line shows it.
constexpr std::string_view kVersion = "3.0";
// The two credit lines shown when the door ends.
constexpr std::string_view kBannerLine1 =
    "Porchlight v3.0, new-user voting for PCBoard, by the Porchlight authors";
constexpr std::string_view kBannerLine2 = "Free for every board: pass it on to your fellow sysops.";

enum class DoorPath {
  kOwnStatus,  // at or below the new-user level: his own votes and verdict
  kVoting,     // at or above the voting level: the roster and the menu
  kNothing,    // in between
};
DoorPath choose_path(std::int16_t caller_security, const VotingConfig& config);
// After his own view: whether the new user is shown NEWOFF.M and logged off.
bool logs_off_new_user(std::int16_t caller_security, const VotingConfig& config);
// Only the whole third parameter "NOSCAN", as typed, turns scan mode off.
bool scan_mode_for(std::string_view third_param);
bool runs_menu(bool roster_nonempty, bool has_unvoted, bool scan_mode);

// The whole run after the framework's defaults: never returns.
[[noreturn]] void run_door();

}  // namespace voting
