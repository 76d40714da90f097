// The counts on a new user, their marks, and the two outcomes: the denial (with the
// donation question) and the acceptance, each changing only the caller's own USERS record,
// written and committed under that record's lock before anything else of the verdict.
#include "voting/tally.h"

#include <string>
#include <vector>

#include "board/caller_info.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/host.h"
#include "board/logoff.h"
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

void remove_answers_if_asked(std::string_view name) {
  if (!voting_config().remove_answers) return;
  console::display_line("$YELLOW$Please Wait....");
  remove_form_entry(name);
}

std::uint16_t own_record_number() {
  return board::caller_info().get_u16(board::caller_offset::kRecordNumber);
}

// The verdict fields of the caller's record as they are on the disk now, taken into the
// session (a verdict on another node may have set them).
void take_verdict_fields(const board::UserRecord& on_disk) {
  using board::user_offset::kDeleteFlag;
  using board::user_offset::kSecurity;
  for (board::UserRecord* r : {&board::caller_record(), &board::caller_record_as_read()}) {
    r->bytes[kSecurity] = on_disk.bytes[kSecurity];
    r->bytes[kDeleteFlag] = on_disk.bytes[kDeleteFlag];
  }
}

// What a verdict does to the record, decided before anything is done.
struct Outcome {
  Verdict verdict = Verdict::kNone;
  bool donation = false;  // a denied user who offered a donation
  bool changes_level = false;
  std::uint8_t level = 0;
  bool mark_deleted = false;
};

Outcome outcome_of(Verdict verdict, bool donation) {
  const VotingConfig& c = voting_config();
  Outcome o;
  o.verdict = verdict;
  o.donation = donation;
  if (verdict == Verdict::kAcceptance) {
    o.changes_level = c.votes_decide;
    o.level = c.accepted_level;
  } else if (donation) {
    o.changes_level = true;
    o.level = c.donation_level;
  } else {
    o.changes_level = c.votes_decide;
    o.level = c.denied_level;
    o.mark_deleted = c.votes_decide && c.mark_for_deletion;
  }
  return o;
}

// The activity-log lines of an outcome, in the order they are written.
std::vector<std::string> log_lines(std::string_view name, const Outcome& o, const BallotCounts& n) {
  const VotingConfig& c = voting_config();
  std::vector<std::string> lines;
  if (o.verdict == Verdict::kAcceptance) {
    lines.push_back(score(name, " voted in! -> ", n));
    if (c.votes_decide) lines.push_back("Access Upgraded to " + decimal(c.accepted_level));
  } else if (o.donation) {
    lines.push_back(score(name, " (Possible Donation!) -> ", n));
  } else {
    lines.push_back(score(name, " lost the polls! -> ", n));
    if (c.votes_decide) lines.push_back("Access Dropped to " + decimal(c.denied_level));
  }
  return lines;
}

// The counts, the log and the clean-up, once the record holds the outcome.
void count_log_and_clean_up(std::string_view name, const Outcome& o, const BallotCounts& n) {
  count_verdict(o.verdict == Verdict::kAcceptance);
  if (!o.donation) remove_answers_if_asked(name);
  for (const std::string& line : log_lines(name, o, n)) log_activity(line);
  remove_ballot_files(name);
}

// Checked before the record is committed: a verdict whose count or log lines could not be
// written would leave the new level with the outcome never counted or logged and the
// ballots kept for good.  When either file cannot take them nothing is done; the caller and
// the caller log are told, and the verdict waits for his next call.
bool outcome_can_be_recorded(std::string_view name, const Outcome& o, const BallotCounts& n) {
  std::string_view refused;
  if (!stats_ready_for_count())
    refused = kStatsFile;
  else if (!log_has_room(log_lines(name, o, n)))
    refused = voting_config().log_path.view();
  if (refused.empty()) return true;
  board::log_line("Verdict held: " + std::string(refused) + " cannot be written");
  console::display_line("$WHITE$Your verdict cannot be recorded now: it waits for your next call.");
  return false;
}

// Carries out a verdict on the caller's own account so that a kill at any instant leaves
// either nothing done or the new level in USERS.  One lock per user, the update lock of his
// ballot file, is held throughout; after taking it the record and the ballots are read
// again, so a verdict another node rendered meanwhile (its record changed, its ballot file
// gone) is not rendered twice.  The record is written and committed first (under the
// record's own lock, held only for the write), then the outcome is counted and logged,
// then the files go.
void carry_out(std::string_view name, Verdict verdict) {
  const VotingConfig& c = voting_config();
  bool donation = false;
  // The one question is asked before anything is done, with no lock held.
  if (verdict == Verdict::kDenial && c.ask_donation) {
    console::display_file("DONATE.M");
    console::new_line();
    console::display_text("$YELLOW$Would you be willing to make a donation? ");
    donation = ask_no_default();
  }
  const std::uint16_t number = own_record_number();
  const console::PString<12> ballot = ballot_file_name(name);
  const int lock = board::dos_open(ballot.view(), 2);
  if (lock >= 0) {
    lock_for_update(lock);
  } else if (board::dos_file_state().last_error != board::kErrFileNotFound) {
    // There, but not to be written (its permissions): the verdict cannot clean up after
    // itself, so it is not begun.
    board::runtime_error(board::dos_file_state().last_error);
  }
  board::UserRecord on_disk;
  // A record the board cannot give (malformed) gets no verdict: the sysop is told in the log.
  const bool readable = board::host().read_user(number, on_disk);
  BallotCounts n;
  const bool decided_elsewhere =
      !readable || lock < 0 || !board::file_exists(ballot.view()) ||
      on_disk.bytes[board::user_offset::kSecurity] !=
          board::caller_record_as_read().bytes[board::user_offset::kSecurity] ||
      !try_count_ballots(name, n) || verdict_for(n) != verdict;
  if (decided_elsewhere) {
    if (lock >= 0) {
      unlock_update(lock);
      board::dos_close(lock);
    }
    if (readable) take_verdict_fields(on_disk);
    return;
  }
  const Outcome o = outcome_of(verdict, donation);
  if (!outcome_can_be_recorded(name, o, n)) {
    unlock_update(lock);
    board::dos_close(lock);
    take_verdict_fields(on_disk);
    return;
  }
  if (o.changes_level) on_disk.bytes[board::user_offset::kSecurity] = o.level;
  if (o.mark_deleted) on_disk.bytes[board::user_offset::kDeleteFlag] = 'Y';
  if (!board::host().write_verdict(number, on_disk)) {
    // Not written (a record the board could not vouch for, or a level it keeps for its
    // sysops): nothing else of the verdict is done, and the ballots stay for the sysop.
    unlock_update(lock);
    board::dos_close(lock);
    return;
  }
  take_verdict_fields(on_disk);
  count_log_and_clean_up(name, o, n);
  unlock_update(lock);
  board::dos_close(lock);

  if (verdict == Verdict::kAcceptance) {
    console::display_file(c.votes_decide ? "NEWYAE.M" : "NEWWAIT.M");
  } else if (!donation) {
    console::display_file(c.votes_decide ? "NEWNAY.M" : "NEWHOPE.M");
    board::session().logoff_pending = true;
  }
}

// Two new users who share a ballot file get no verdict from it: the sysop decides.
bool withheld_for_shared_file(std::string_view name) {
  console::PString<25> other = other_new_user_sharing(name, own_record_number());
  if (other.empty()) return false;
  log_activity(std::string(name) + " and " + other.str() + " share " +
               ballot_file_name(name).str() + ": no verdict, the Sysop decides");
  console::display_line(
      "$WHITE$Your votes share a file with another new user's: the Sysop decides.");
  return true;
}

void set_record_level(std::uint8_t level) {
  board::caller_record().bytes[board::user_offset::kSecurity] = level;
}

}  // namespace

void show_vote_status(std::string_view name) {
  const VotingConfig& c = voting_config();
  board::SessionState& session = board::session();
  const bool viewer_is_new_user = c.new_user_level >= session.caller_security;
  if (viewer_is_new_user) note_user_record(name, own_record_number());
  console::PString<12> ballot = ballot_file_name(name);

  if (board::file_exists(ballot.view())) {
    if (viewer_is_new_user) console::display_file("NEWUSER.M");
    BallotCounts n;
    if (!try_count_ballots(name, n)) {
      // Gone since the look: a verdict on another node has just been carried out.
      if (viewer_is_new_user) {
        board::UserRecord on_disk;
        if (board::host().read_user(own_record_number(), on_disk)) {
          take_verdict_fields(on_disk);
          session.caller_security = on_disk.bytes[board::user_offset::kSecurity];
        }
      } else {
        console::display_with_caller_text("No votes for ", name, "'s account.");
        console::new_line();
      }
      return;
    }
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
      if (verdict != Verdict::kNone && !withheld_for_shared_file(name)) carry_out(name, verdict);
      session.caller_security = board::caller_record().bytes[board::user_offset::kSecurity];
    }
    press_enter();
    return;
  }

  if (!viewer_is_new_user) {
    console::display_with_caller_text("No votes for ", name, "'s account.");
    console::new_line();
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
