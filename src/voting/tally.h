// The tally: counts the ballots on one new user and shows them, to a voter with the
// ACCEPTED and DENIED marks, to the new user himself with the thresholds, and when a
// threshold is reached carries out the verdict on the new user's own record.
#pragma once

#include <string_view>

#include "voting/ballots.h"

namespace voting {

enum class Verdict { kNone, kDenial, kAcceptance };

// Nays take precedence: denial when nay reaches nay_needed, else acceptance when yea
// reaches yea_needed.  A threshold of 0 is always reached.
Verdict verdict_for(const BallotCounts& counts);

// name: caller_name when the new user looks at his own account, a roster name when a voter
// has just voted or abstained.  The viewer is a new user when new_user_level >=
// caller_security.
void show_vote_status(std::string_view name);

}  // namespace voting
