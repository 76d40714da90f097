// The counts on a new user, their marks, and the two outcomes: the denial (with the
// donation question) and the acceptance, each changing only the caller's own USERS record,
// which is written back when the door ends.
#include "voting/tally.h"

#include <string>

#include "board/dos_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "board/user_record.h"
#include "console/display_files.h"
#include "console/output.h"
#include "voting/activity_log.h"
#include "voting/config.h"
#include "voting/file_helpers.h"
#include "voting/info_forms.h"
#include "voting/stats.h"
#include "voting/text_utils.h"
#include "voting/widgets.h"

namespace voting {

Verdict verdict_for(const BallotCounts& counts) {
  const VotingConfig& c = voting_config();
  if (counts.nay >= c.nay_needed) return Verdict::kDenial;
  if (counts.yea >= c.yea_needed) return Verdict::kAcceptance;
  return Verdict::kNone;
}

namespace {

std::string decimal(unsigned n) { return number_text(static_cast<std::int32_t>(n)).str(); }

std::string score(std::string_view name, std::string_view what, const BallotCounts& n) {
  return std::string(name) + std::string(what) + decimal(n.yea) + ":" + decimal(n.nay);
}

// A file that is already gone is passed over.
void delete_ballot_files(std::string_view name) {
  delete_if_exists(ballot_file_name(name).view());
  delete_if_exists(comment_file_name(name).view());
}

void set_record_level(std::uint8_t level) {
  board::caller_record().bytes[board::user_offset::kSecurity] = level;
}

void remove_answers_if_asked(std::string_view name) {
  if (!voting_config().remove_answers) return;
  console::display_line("$YELLOW$Please Wait....");
  remove_form_entry(name);
}

void carry_out_denial(std::string_view name, const BallotCounts& n) {
  const VotingConfig& c = voting_config();
  delete_ballot_files(name);
  count_verdict(false);
  bool donation = false;
  if (c.ask_donation) {
    console::display_file("DONATE.M");
    console::new_line();
    console::display_text("$YELLOW$Would you be willing to make a donation? ");
    donation = ask_no_default();
  }
  if (donation) {
    log_activity(score(name, " (Possible Donation!) -> ", n));
    set_record_level(c.donation_level);
    return;
  }
  remove_answers_if_asked(name);
  log_activity(score(name, " lost the polls! -> ", n));
  if (c.votes_decide) {
    console::display_file("NEWNAY.M");
    set_record_level(c.denied_level);
    log_activity("Access Dropped to " + decimal(c.denied_level));
    if (c.mark_for_deletion) board::caller_record().bytes[board::user_offset::kDeleteFlag] = 'Y';
  } else {
    console::display_file("NEWHOPE.M");
  }
  board::session().logoff_pending = true;
}

void carry_out_acceptance(std::string_view name, const BallotCounts& n) {
  const VotingConfig& c = voting_config();
  remove_answers_if_asked(name);
  delete_ballot_files(name);
  count_verdict(true);
  log_activity(score(name, " voted in! -> ", n));
  if (c.votes_decide) {
    console::display_file("NEWYAE.M");
    set_record_level(c.accepted_level);
    log_activity("Access Upgraded to " + decimal(c.accepted_level));
  } else {
    console::display_file("NEWWAIT.M");
  }
}

}  // namespace

void show_vote_status(std::string_view name) {
  const VotingConfig& c = voting_config();
  board::SessionState& session = board::session();
  const bool viewer_is_new_user = c.new_user_level >= session.caller_security;
  console::PString<12> ballot = ballot_file_name(name);

  if (board::file_exists(ballot.view())) {
    if (viewer_is_new_user) console::display_file("NEWUSER.M");
    BallotCounts n = count_ballots(name);
    Verdict verdict = verdict_for(n);
    console::display_file("STATSHDR.M");
    console::display_text("$GRAY$                         YAE : " + decimal(n.yea));
    if (!viewer_is_new_user && verdict == Verdict::kAcceptance)
      console::display_text("$YELLOW$  (ACCEPTED)");
    console::new_line();
    console::display_text("$GRAY$                         NAY : " + decimal(n.nay));
    if (!viewer_is_new_user && verdict == Verdict::kDenial)
      console::display_text("$RED$  (DENIED)");
    console::new_line();
    if (viewer_is_new_user) {
      console::display_line("$WHITE$You need " + decimal(c.yea_needed) +
                            " votes to be granted access.");
      console::display_line("$WHITE$         " + decimal(c.nay_needed) + " votes to be denied.");
      console::new_line();
      if (verdict == Verdict::kDenial)
        carry_out_denial(name, n);
      else if (verdict == Verdict::kAcceptance)
        carry_out_acceptance(name, n);
      session.caller_security = board::caller_record().bytes[board::user_offset::kSecurity];
    }
    press_enter();
    return;
  }

  if (!viewer_is_new_user) {
    console::display_line("No votes for " + std::string(name) + "'s account.");
  } else if (!(c.form_format == "PLQ")) {
    console::display_line("Your account has not been voted on yet.");
  } else if (fill_in_form()) {
    // The questionnaire is done: he is a new user awaiting votes from his next call on, and
    // the empty ballot file shows that he filled it in.
    set_record_level(c.new_user_level);
    session.caller_security = c.new_user_level;
    if (!create_if_missing(ballot.view())) board::runtime_error(101);
  }
}

}  // namespace voting
