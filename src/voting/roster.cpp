// Builds the roster from PCBoard's USERS file through the record scanner (ten 400-byte
// records per DOS read) and answers the menu's questions about it.
#include "voting/roster.h"

#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "board/board_config.h"
#include "board/errors.h"
#include "board/record_scanner.h"
#include "board/user_record.h"
#include "voting/ballots.h"
#include "voting/config.h"

namespace voting {

RosterState& roster_state() {
  static RosterState state;
  return state;
}

void discard_roster() {
  RosterState& s = roster_state();
  while (s.roster != nullptr) {
    NewUserNode* node = s.roster;
    s.roster = node->next;
    delete node;
  }
}

void reset_roster() {
  discard_roster();
  roster_state().roster_nonempty = false;
}

namespace {

// A blank-padded text field with its trailing blanks removed.
std::string_view trimmed_field(const board::UserRecord& record, int offset, int width) {
  std::string_view f = record.field(offset, width);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return f;
}

}  // namespace

void build_roster() {
  reset_roster();
  RosterState& s = roster_state();
  const std::uint8_t level = voting_config().new_user_level;

  board::RecordScanner scanner;
  board::scanner_open(scanner, board::board_config().users_path, 10, board::UserRecord::kSize);
  board::UserRecord record;
  while (!board::scanner_at_end() && board::scanner_next(scanner, record.bytes)) {
    if (record.bytes[board::user_offset::kSecurity] != level) continue;
    s.roster_nonempty = true;
    NewUserNode* node = new (std::nothrow) NewUserNode;
    if (node == nullptr) board::fatal_error("Not enough memory for the new-user roster");
    node->name = trimmed_field(record, board::user_offset::kName, 25);
    node->city = trimmed_field(record, board::user_offset::kCity, 24);
    node->times_on = record.get_u16(board::user_offset::kTimesOn);
    node->voted = has_voted_on(node->name.view());
    node->next = s.roster;
    s.roster = node;
  }
  board::scanner_close(scanner);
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

// The names of the entries walked so far, for has_unvoted_user: an open-addressed table of
// the entries themselves, made once at the size of the whole roster, so that a name costs
// neither an allocation nor, mostly, more than one probe.
class NamesMet {
 public:
  explicit NamesMet(const NewUserNode* head) {
    std::size_t entries = 0;
    for (const NewUserNode* n = head; n != nullptr; n = n->next) ++entries;
    std::size_t size = 16;
    while (size < 2 * entries) size *= 2;
    slots_.assign(size, nullptr);
  }
  void add(const NewUserNode* node) {
    std::size_t i = slot_of(node->name.view());
    for (; slots_[i] != nullptr; i = next(i))
      if (slots_[i]->name == node->name) return;
    slots_[i] = node;
  }
  bool contains(std::string_view name) const {
    for (std::size_t i = slot_of(name); slots_[i] != nullptr; i = next(i))
      if (slots_[i]->name == name) return true;
    return false;
  }

 private:
  std::size_t slot_of(std::string_view name) const {
    return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
  }
  std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }
  std::vector<const NewUserNode*> slots_;
};

}  // namespace

// Each name's answer is that of the first entry bearing it, as roster_voted gives it: an
// entry not voted on answers true unless an entry nearer the head has its name.  One walk
// from the head gives the same answers as asking for each position in turn; the names met
// are noted only once an entry not voted on needs them, so a roster voted on throughout
// costs a plain walk.
bool has_unvoted_user() {
  const NewUserNode* head = roster_state().roster;
  std::optional<NamesMet> earlier;
  const NewUserNode* noted = head;  // the names before this entry are in earlier
  for (const NewUserNode* node = head; node != nullptr; node = node->next) {
    if (node->name.empty()) return false;
    if (node->voted) continue;
    if (!earlier) earlier.emplace(head);
    for (; noted != node; noted = noted->next) earlier->add(noted);
    if (!earlier->contains(node->name.view())) return true;
  }
  return false;
}

const NewUserNode* roster_head() { return roster_state().roster; }

}  // namespace voting
