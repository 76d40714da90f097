// Ballot and comment files: one pair per new user in the current directory, named from the
// first eight letters of his name.  A ballot file holds one 257-byte record per voter; a
// comment file one line per comment.  Owns ballot_path and the comment file being written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/pstring.h"

namespace voting {

// BallotRecord: name length (1 byte), voter name (255 bytes, zeros beyond the length), vote
// (1 byte: 1 yea, 0 nay; any non-zero byte reads as yea).  Record n is at byte 257 * n.
constexpr int kBallotRecordSize = 257;
constexpr int kBallotVoteOffset = 256;
constexpr int kCommentMaxLength = 75;

struct BallotState {
  console::PString<12> ballot_path;  // the ballot file of the last operation
  int comment_handle = -1;           // open between the two halves of a comment
  // USERS record numbers (from 1) of the names without letters seen so far, for their stems.
  std::vector<std::pair<std::string, std::uint16_t>> letterless_records;
};
BallotState& ballot_state();
// Closes a comment file left open and clears the rest.
void reset_ballots();

// The ASCII letters of the name, the first eight of them, then ".".  Two users whose names
// share their first eight letters share their files; existing boards rely on that.
//
// A stem whose ballot or comment file would be a file the door or the board uses (a
// reserved stem: GBLSTATS, PCBOARD, PCBPROT, PCBFILER, or the name of the configuration,
// answers, questionnaire, activity-log, USERS, caller-log or PCBOARD.SYS file, compared
// without regard to case and directory) becomes "$" and its first seven letters instead;
// when that is reserved too, "_" and seven letters, then "$$" and six, then "__" and six.
// Letters-only stems, everyone else's, never begin with those characters, so the new stem
// collides with no user's; the display files end in .M and can never be met.
//
// A name without a letter ("123 456", "!!!") gets "#" and its USERS record number in seven
// digits ("#0000123."): no stem of letters holds a "#" or a digit, so such a user shares
// his files with nobody.  The number is the one handed over with note_user_record, else
// that of the first USERS record of exactly that name (#0000000 when there is none).
console::PString<9> ballot_stem(std::string_view name);
// Hands over the USERS record number (from 1) of a name, for the stem of a name without
// letters; names with letters need none.  The first number given for a name is kept.
void note_user_record(std::string_view name, std::uint16_t record);
// Whether a stem of letters would name one of the files above.
bool stem_is_reserved(std::string_view stem);
// Whether two names give the same stem, compared as DOS compares file names (without
// regard to case): their users share one ballot file and one comment file.
bool share_stem(std::string_view a, std::string_view b);
// A new user (a USERS record at new_user_level other than record `own_record`, counted from
// 1) whose name gives the same stem as `name`; empty when there is none.
console::PString<25> other_new_user_sharing(std::string_view name, std::uint16_t own_record);
console::PString<12> ballot_file_name(std::string_view name);   // stem + "DAT"
console::PString<12> comment_file_name(std::string_view name);  // stem + "CMT"

// Whether the named user's ballot file holds a record of caller_name (true for an empty
// name; false when there is no file or it cannot be opened).  A file the caller's list of
// ballots (voted_list.h) names, as the roster applied it, is not read; one read that holds
// his ballot is put on his list.
bool has_voted_on(std::string_view name);
// A verdict's removal of the named user's ballot and comment files (one already gone is
// passed over): each voter's list forgets the ballot file first, under the file's update
// lock, held until it is gone.
void remove_ballot_files(std::string_view name);

struct BallotCounts {
  std::uint16_t yea = 0;
  std::uint16_t nay = 0;
};
// Counts the whole records of the named user's ballot file (it must exist: a failure to
// open it ends the door as a run-time error).
BallotCounts count_ballots(std::string_view name);
// The same, false when the file is not there (a verdict on another node has just removed
// it); other failures to open it end the door as a run-time error.
bool try_count_ballots(std::string_view name, BallotCounts& counts);

// Stores the caller's vote, replacing his earlier ballot, and marks the roster entry.  The
// search and the write happen under the file's update lock, and the record goes out in one
// write, so voters on several nodes never take the same record or leave part of one.
void record_vote(std::string_view name, bool yea);

// A comment in two halves around the caller's typing: the first makes sure the comment file
// exists and opens it; the second appends the text as one line when it is not empty, under
// the update lock at the file's end as it is then, and closes the file.
void begin_comment(std::string_view name);
void finish_comment(std::string_view text);
// Both halves at once.
void add_comment(std::string_view name, std::string_view text);

}  // namespace voting
