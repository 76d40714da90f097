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

// One entry, stored in as many bytes as it needs: an 8-byte head (the link, the times-on
// count, the lengths and the voted mark) followed by the name's and the city's characters.
// A board with 100,000 new users keeps them in about 3 MB.
class NewUserNode {
 public:
  std::string_view name_view() const { return {text(), name_size_}; }
  std::string_view city_view() const { return {text() + name_size_, city_size()}; }
  console::PString<25> name() const { return console::PString<25>(name_view()); }
  console::PString<24> city() const { return console::PString<24>(city_view()); }
  std::uint16_t times_on() const { return times_on_; }
  // The caller has a ballot in this user's ballot file.  A roster builds its entries without
  // the answer: the ballot file is read the first time it is asked (a board of thousands of
  // new users opens without reading thousands of files), and the answer is kept.
  bool voted() const;
  void set_voted(bool v) {
    city_and_mark_ = static_cast<std::uint8_t>(
        (v ? city_and_mark_ | kVotedMark : city_and_mark_ & ~kVotedMark) | kKnownMark);
  }

 private:
  friend struct RosterState;
  static constexpr std::uint8_t kVotedMark = 0x80;
  static constexpr std::uint8_t kKnownMark = 0x40;  // the voted mark is the answer
  std::size_t city_size() const { return city_and_mark_ & 0x1F; }
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }

  std::uint32_t next_ = 0;  // where the next entry is (see RosterState); kEnd at the end
  std::uint16_t times_on_ = 0;
  std::uint8_t name_size_ = 0;      // at most 25
  std::uint8_t city_and_mark_ = 0;  // city length (at most 24) and the two marks
};

struct RosterState {
  // The entries live one after another in blocks of their own, found by a 32-bit place:
  // block number times the block size, plus the offset in the block.
  static constexpr std::uint32_t kBlockBytes = 64 * 1024;
  static constexpr std::uint32_t kEnd = 0xFFFFFFFF;
  std::uint32_t head = kEnd;  // entry 1
  bool roster_nonempty = false;
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  std::uint32_t block_used = kBlockBytes;  // bytes taken from the last block

  NewUserNode* at(std::uint32_t place) const {
    if (place == kEnd) return nullptr;
    return reinterpret_cast<NewUserNode*>(blocks[place / kBlockBytes].get() + place % kBlockBytes);
  }
  NewUserNode* next_of(const NewUserNode* node) const { return at(node->next_); }
  // A new entry put at the head.  Ends the door through the fatal path when no memory is
  // left.  Without `known`, whether he was voted on is asked of his ballot file when first
  // wanted.
  NewUserNode* push(std::string_view name, std::string_view city, std::uint16_t times_on,
                    bool voted, bool known = true);
};
RosterState& roster_state();
// Frees the list and clears the flag (tests, and discard_roster).
void reset_roster();

// A new entry at the roster's head (name cut to 25 characters, city to 24), freed with the
// roster.
NewUserNode* roster_push(std::string_view name, std::string_view city, std::uint16_t times_on,
                         bool voted);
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
// Iteration for the listing: the head entry, then each entry's next (null at the end).
const NewUserNode* roster_head();
const NewUserNode* roster_next(const NewUserNode* node);

}  // namespace voting
