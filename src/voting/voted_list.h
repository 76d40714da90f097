// A voter's list of the ballot files he has voted in: a file of his own in the door's
// directory that tells, without opening a new user's ballot file, that his ballot is in it.
// The ballot files stay the record of every vote; the list only saves reading them, so a
// board where a voter has voted on every one of thousands of new users opens at once.
//
// The list is named from the voter's name: eight hexadecimal digits and ".VOT".  It holds a
// 40-byte head ("PLVOTES1", then the voter's name as a 31-byte length-prefixed string, then a
// zero byte) and 16-byte entries: a ballot file's name (12 bytes, zeros after it) and the tag
// of that file when the vote went in (4 bytes, low byte first; see board::file_tag).  An
// entry counts only while a file of its name is in the door's directory with its tag: a
// ballot file a verdict removed, or one made anew since, is read as before.  The list is
// never trusted beyond that and never needed: a list that is missing, cut short, another
// voter's or unreadable is passed over, and a failure to write it loses nothing but time.
// Owns the entries waiting to be written.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"

namespace voting {

constexpr int kVotedListHeadSize = 40;
constexpr int kVotedListEntrySize = 16;

// The list's file name for a voter ("1A2B3C4D.VOT").
console::PString<12> voted_list_name(std::string_view voter);
// Marks in the door's directory, as last read, the ballot files of the caller's list that
// are still the files he voted in (board::door_directory_mark).  Returns how many.
std::uint32_t apply_voted_list();
// The caller's ballot is in the ballot file of this name, whose tag is `tag`, in record
// `record`: kept for his list.  `now` writes it at once (a vote just cast, under the ballot
// file's update lock); otherwise it waits for flush_voted_list, or for a few dozen more, and
// is made sure of then.
void note_voted_in(std::string_view ballot_name, std::uint32_t tag, bool now,
                   std::uint32_t record = 0);
// Writes the entries waiting.
void flush_voted_list();
// The ballot file of this name is about to be removed, and these voters have their ballots
// in it: their lists' entries for it are cleared, so that a ballot file made later under
// the name is never taken for it.
void forget_ballot_file(std::string_view ballot_name, std::string_view voter);
// Drops the entries waiting (tests).
void reset_voted_list();

}  // namespace voting
