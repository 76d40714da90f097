// The roster: the new users awaiting votes, collected from the USERS file into a list that
// runs newest first, each entry marked when the caller has already voted on him.  Owns the
// session's list and the roster_nonempty flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "console/pstring.h"

namespace voting {

// What a walk of the list reads (the link, the mark, the name's length) comes first, so that
// a walk touches one cache line per entry.
struct NewUserNode {
  NewUserNode* next = nullptr;
  bool voted = false;         // the caller has a ballot in this user's ballot file
  console::PString<25> name;  // trailing blanks removed
  console::PString<24> city;  // shown as "City / User Note"
  std::uint16_t times_on = 0;
};

struct RosterState {
  NewUserNode* roster = nullptr;  // entry 1 at the head
  bool roster_nonempty = false;
  // The nodes live in blocks of their own, one after another in memory, so that a walk of a
  // large roster reads memory in order rather than all over the heap.
  std::vector<std::unique_ptr<NewUserNode[]>> node_blocks;
  std::size_t block_used = 0;  // nodes taken from the last block
};
RosterState& roster_state();
// Frees the list and clears the flag (tests, and discard_roster).
void reset_roster();

// A fresh node for the roster (put at its head by the caller), freed with the roster.  Ends
// the door through the fatal path when no memory is left.
NewUserNode* new_roster_node();
// Collects every USERS record whose security level is new_user_level; the last such record
// of the file becomes entry 1.
void build_roster();
bool roster_nonempty();
// The name of entry position (from 1); empty beyond the last entry and for 0.
console::PString<25> roster_name_at(int position);
// The voted flag of the first entry with exactly this name (false when there is none).
bool roster_voted(std::string_view name);
void roster_mark_voted(std::string_view name);
// Every entry's own flag is set (true for an empty roster).
bool roster_all_voted();
// Walks the names from entry 1 and stops at the first empty one: true at the first name not
// voted on.
bool has_unvoted_user();
void discard_roster();
// Iteration for the listing: the head entry, then each node's next.
const NewUserNode* roster_head();

}  // namespace voting
