// Builds the roster from the board's new users (the host reads its user base) and answers
// the menu's questions about it.
#include "voting/roster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "board/door_directory.h"
#include "board/errors.h"
#include "board/host.h"
#include "voting/ballots.h"
#include "voting/config.h"
#include "voting/voted_list.h"

namespace voting {

RosterState& roster_state() {
  static RosterState state;
  return state;
}

bool NewUserNode::voted() const {
  if ((city_and_mark_ & kKnownMark) == 0) {
    // Entries live in the roster's own blocks, never in const storage.
    const_cast<NewUserNode*>(this)->set_voted(has_voted_on(name_view()));
  }
  return (city_and_mark_ & kVotedMark) != 0;
}

NewUserNode* RosterState::push(std::string_view name, std::string_view city, std::uint16_t times_on,
                               bool voted, bool known) {
  name = name.substr(0, 25);
  city = city.substr(0, 24);
  // Whole 4-byte steps keep every head aligned.
  const std::uint32_t size =
      static_cast<std::uint32_t>(sizeof(NewUserNode) + name.size() + city.size() + 3) & ~3u;
  if (block_used + size > kBlockBytes) {
    unsigned char* block = new (std::nothrow) unsigned char[kBlockBytes];
    if (block == nullptr) board::fatal_error("Not enough memory for the new-user roster");
    blocks.emplace_back(block);
    block_used = 0;
  }
  const std::uint32_t place =
      static_cast<std::uint32_t>(blocks.size() - 1) * kBlockBytes + block_used;
  block_used += size;
  NewUserNode* node = new (blocks.back().get() + place % kBlockBytes) NewUserNode;
  node->next_ = head;
  node->times_on_ = times_on;
  node->name_size_ = static_cast<std::uint8_t>(name.size());
  node->city_and_mark_ = static_cast<std::uint8_t>(city.size());
  if (known) node->set_voted(voted);
  char* text = reinterpret_cast<char*>(node + 1);
  std::memcpy(text, name.data(), name.size());
  std::memcpy(text + name.size(), city.data(), city.size());
  head = place;
  return node;
}

NewUserNode* roster_push(std::string_view name, std::string_view city, std::uint16_t times_on,
                         bool voted) {
  return roster_state().push(name, city, times_on, voted);
}

namespace {

// The list is emptied and its memory given back at once: nothing reads a discarded entry.
void drop_entries() {
  RosterState& s = roster_state();
  s.head = RosterState::kEnd;
  s.blocks.clear();
  s.block_used = RosterState::kBlockBytes;
}

}  // namespace

// The ballot files found the long way to hold the caller's ballot go onto his list now.
void discard_roster() {
  flush_voted_list();
  drop_entries();
}

void reset_roster() {
  drop_entries();
  roster_state().roster_nonempty = false;
}

void build_roster() {
  reset_roster();
  RosterState& s = roster_state();
  const std::uint8_t level = voting_config().new_user_level;
  // Whether each new user has a ballot file comes from one reading of the door's directory,
  // made again only when it changed since (another node's new ballot file).
  board::door_directory_refresh();
  // The caller's list of the ballot files he voted in marks those still his in the names
  // read: his voted mark on their new users needs no reading of them.
  apply_voted_list();

  board::host().new_users(level, [&](const board::NewUser& user) {
    s.roster_nonempty = true;
    note_user_record(user.name.view(), static_cast<std::uint16_t>(user.number));
    s.push(user.name.view(), user.city.view(), user.times_on, false, false);
    return true;
  });
}

bool roster_nonempty() { return roster_state().roster_nonempty; }

console::PString<25> roster_name_at(int position) {
  if (position < 1) return {};
  const NewUserNode* node = roster_head();
  for (int i = 1; node != nullptr && i < position; ++i) node = roster_next(node);
  return node == nullptr ? console::PString<25>() : node->name();
}

namespace {

NewUserNode* first_named(std::string_view name) {
  const RosterState& s = roster_state();
  for (NewUserNode* node = s.at(s.head); node != nullptr; node = s.next_of(node))
    if (node->name_view() == name) return node;
  return nullptr;
}

}  // namespace

bool roster_voted(std::string_view name) {
  const NewUserNode* node = first_named(name);
  return node != nullptr && node->voted();
}

void roster_mark_voted(std::string_view name) {
  if (NewUserNode* node = first_named(name)) node->set_voted(true);
}

bool roster_all_voted() {
  for (const NewUserNode* node = roster_head(); node != nullptr; node = roster_next(node))
    if (!node->voted()) return false;
  return true;
}

// Each name's answer is that of the first entry bearing it, as roster_voted gives it, and the
// walk by position stops at the first empty name.  So the answer is true at the first entry,
// before that name, that is not voted on and has no entry nearer the head with its name.  The
// entries are asked in order and only as far as that one (each ballot file read only when
// its entry is asked); only an entry not voted on has its name looked for from the head, so
// the walk is a plain one when every entry is voted on, and linear while names are distinct.
bool has_unvoted_user() {
  for (const NewUserNode* n = roster_head(); n != nullptr && !n->name_view().empty();
       n = roster_next(n)) {
    if (n->voted()) continue;
    if (first_named(n->name_view()) == n) return true;
  }
  return false;
}

const NewUserNode* roster_head() {
  const RosterState& s = roster_state();
  return s.at(s.head);
}

const NewUserNode* roster_next(const NewUserNode* node) { return roster_state().next_of(node); }

}  // namespace voting
