// Builds the roster from the board's new users (the host reads its user base) and answers
// the menu's questions about it.
#include "voting/roster.h"

#include <functional>
#include <new>
#include <string_view>
#include <vector>

#include "board/errors.h"
#include "board/host.h"
#include "voting/ballots.h"
#include "voting/config.h"

namespace voting {

RosterState& roster_state() {
  static RosterState state;
  return state;
}

namespace {

constexpr std::size_t kNodesPerBlock = 256;

}  // namespace

NewUserNode* new_roster_node() {
  RosterState& s = roster_state();
  if (s.node_blocks.empty() || s.block_used == kNodesPerBlock) {
    NewUserNode* block = new (std::nothrow) NewUserNode[kNodesPerBlock];
    if (block == nullptr) board::fatal_error("Not enough memory for the new-user roster");
    s.node_blocks.emplace_back(block);
    s.block_used = 0;
  }
  return &s.node_blocks.back()[s.block_used++];
}

// The list is emptied and its memory given back at once: nothing reads a discarded entry.
void discard_roster() {
  RosterState& s = roster_state();
  s.roster = nullptr;
  s.node_blocks.clear();
  s.block_used = 0;
}

void reset_roster() {
  discard_roster();
  roster_state().roster_nonempty = false;
}

void build_roster() {
  reset_roster();
  RosterState& s = roster_state();
  const std::uint8_t level = voting_config().new_user_level;

  board::host().new_users(level, [&](const board::NewUser& user) {
    s.roster_nonempty = true;
    NewUserNode* node = new_roster_node();
    node->name = user.name;
    note_user_record(node->name.view(), static_cast<std::uint16_t>(user.number));
    node->city = user.city;
    node->times_on = user.times_on;
    node->voted = has_voted_on(node->name.view());
    node->next = s.roster;
    s.roster = node;
    return true;
  });
}

bool roster_nonempty() { return roster_state().roster_nonempty; }

console::PString<25> roster_name_at(int position) {
  if (position < 1) return {};
  const NewUserNode* node = roster_state().roster;
  for (int i = 1; node != nullptr && i < position; ++i) node = node->next;
  return node == nullptr ? console::PString<25>() : node->name;
}

namespace {

NewUserNode* first_named(std::string_view name) {
  for (NewUserNode* node = roster_state().roster; node != nullptr; node = node->next)
    if (node->name == name) return node;
  return nullptr;
}

}  // namespace

bool roster_voted(std::string_view name) {
  const NewUserNode* node = first_named(name);
  return node != nullptr && node->voted;
}

void roster_mark_voted(std::string_view name) {
  if (NewUserNode* node = first_named(name)) node->voted = true;
}

bool roster_all_voted() {
  for (const NewUserNode* node = roster_state().roster; node != nullptr; node = node->next)
    if (!node->voted) return false;
  return true;
}

namespace {

// The entries not voted on, one for each name (the one nearest the head), in an
// open-addressed table by name, for has_unvoted_user.
class Candidates {
 public:
  struct Entry {
    const NewUserNode* node = nullptr;
    std::size_t position = 0;  // from 0 at the head
    bool shadowed = false;     // an entry nearer the head has the name
  };

  explicit Candidates(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.resize(size);
  }
  // Keeps the first entry offered for each name.
  void offer(const NewUserNode* node, std::size_t position) {
    Entry* e = find(node->name.view());
    if (e->node == nullptr) *e = Entry{node, position, false};
  }
  // The candidate of this name, or null.
  Entry* lookup(std::string_view name) {
    Entry* e = find(name);
    return e->node != nullptr ? e : nullptr;
  }
  bool any_not_shadowed() const {
    for (const Entry& e : slots_)
      if (e.node != nullptr && !e.shadowed) return true;
    return false;
  }

 private:
  // The slot holding the name, or the empty slot where it would go.
  Entry* find(std::string_view name) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = std::hash<std::string_view>{}(name)&mask;
    while (slots_[i].node != nullptr && slots_[i].node->name != name) i = (i + 1) & mask;
    return &slots_[i];
  }
  std::vector<Entry> slots_;
};

}  // namespace

// Each name's answer is that of the first entry bearing it, as roster_voted gives it, and the
// walk by position stops at the first empty name.  So the answer is true when, before that
// name, some entry not voted on has no entry nearer the head with the same name: the entries
// not voted on are collected in one walk, and the names before each in a second, which
// costs a plain walk when every entry is voted on and stays linear however many are not.
bool has_unvoted_user() {
  const NewUserNode* head = roster_state().roster;
  std::size_t count = 0;  // entries before the first empty name
  std::size_t unvoted = 0;
  for (const NewUserNode* n = head; n != nullptr && !n->name.empty(); n = n->next, ++count)
    unvoted += n->voted ? 0 : 1;
  if (unvoted == 0) return false;
  if (!head->voted) return true;  // nothing comes before the head

  Candidates candidates(unvoted);
  std::size_t position = 0;
  for (const NewUserNode* n = head; position < count; n = n->next, ++position)
    if (!n->voted) candidates.offer(n, position);
  position = 0;
  for (const NewUserNode* n = head; position < count; n = n->next, ++position) {
    Candidates::Entry* c = candidates.lookup(n->name.view());
    if (c != nullptr && c->position > position) c->shadowed = true;
  }
  return candidates.any_not_shadowed();
}

const NewUserNode* roster_head() { return roster_state().roster; }

}  // namespace voting
