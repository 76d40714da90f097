// Builds the roster from the board's new users (the host reads its user base) and answers
// the menu's questions about it.
#include "voting/roster.h"

#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <vector>

#include "board/door_directory.h"
#include "board/errors.h"
#include "board/host.h"
#include "voting/ballots.h"
#include "voting/config.h"

namespace voting {

RosterState& roster_state() {
  static RosterState state;
  return state;
}

NewUserNode* RosterState::push(std::string_view name, std::string_view city, std::uint16_t times_on,
                               bool voted) {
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
  node->set_voted(voted);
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

// The list is emptied and its memory given back at once: nothing reads a discarded entry.
void discard_roster() {
  RosterState& s = roster_state();
  s.head = RosterState::kEnd;
  s.blocks.clear();
  s.block_used = RosterState::kBlockBytes;
}

void reset_roster() {
  discard_roster();
  roster_state().roster_nonempty = false;
}

void build_roster() {
  reset_roster();
  RosterState& s = roster_state();
  const std::uint8_t level = voting_config().new_user_level;
  // Whether each new user has a ballot file comes from one reading of the door's directory,
  // made again only when it changed since (another node's new ballot file).
  board::door_directory_refresh();

  board::host().new_users(level, [&](const board::NewUser& user) {
    s.roster_nonempty = true;
    note_user_record(user.name.view(), static_cast<std::uint16_t>(user.number));
    s.push(user.name.view(), user.city.view(), user.times_on, has_voted_on(user.name.view()));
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
    Entry* e = find(node->name_view());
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
    while (slots_[i].node != nullptr && slots_[i].node->name_view() != name) i = (i + 1) & mask;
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
  const NewUserNode* head = roster_head();
  std::size_t count = 0;  // entries before the first empty name
  std::size_t unvoted = 0;
  for (const NewUserNode* n = head; n != nullptr && !n->name_view().empty();
       n = roster_next(n), ++count)
    unvoted += n->voted() ? 0 : 1;
  if (unvoted == 0) return false;
  if (!head->voted()) return true;  // nothing comes before the head

  Candidates candidates(unvoted);
  std::size_t position = 0;
  for (const NewUserNode* n = head; position < count; n = roster_next(n), ++position)
    if (!n->voted()) candidates.offer(n, position);
  position = 0;
  for (const NewUserNode* n = head; position < count; n = roster_next(n), ++position) {
    Candidates::Entry* c = candidates.lookup(n->name_view());
    if (c != nullptr && c->position > position) c->shadowed = true;
  }
  return candidates.any_not_shadowed();
}

const NewUserNode* roster_head() {
  const RosterState& s = roster_state();
  return s.at(s.head);
}

const NewUserNode* roster_next(const NewUserNode* node) { return roster_state().next_of(node); }

}  // namespace voting
