// The door directory's names as sorted sequences of keys (an 8.3 name folded to lower case):
// a few bytes per ballot file on a board with thousands, and a binary search per question.
// Names of letters, digits and the few marks ballot stems use fit in 8 bytes, kept with the
// tag of their file and a mark in 4 more; any other 8.3 name is kept in 12.  Owns the kept
// names.
#include "board/door_directory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>

#include "board/dos_files.h"
#include "platform/ascii.h"
#include "platform/files.h"

namespace board {

namespace {

using Key = std::array<char, 12>;

// The key of an 8.3 name (at most eight characters, then a dot and at most three); false for
// any other name, which no DOS name of the door's can equal.
bool key_of(std::string_view name, Key& key) {
  if (name.empty() || name.size() > key.size()) return false;
  const std::size_t dot = name.find('.');
  const std::size_t stem = dot == std::string_view::npos ? name.size() : dot;
  if (stem > 8 || (dot != std::string_view::npos && name.size() - dot - 1 > 3)) return false;
  key.fill('\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    key[i] = platform::ascii_lower(c);
  }
  return true;
}

// The characters of a short key, each a digit from 1 in base 41 (0 pads): eight stem places,
// whether there is a dot, and three extension places, 2 * 41^11 keys, fewer than 2^64.
constexpr std::string_view kShortCharacters = "abcdefghijklmnopqrstuvwxyz0123456789$#_-";
constexpr std::uint64_t kBase = kShortCharacters.size() + 1;

// The folded name in 8 bytes, when all its characters are short ones.  Each such name has
// one short key and no other name has it, so the keys are equal exactly when the names are.
bool short_key_of(const Key& key, std::uint64_t& out) {
  out = 0;
  std::size_t i = 0;
  auto places = [&](std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
      std::size_t digit = 0;
      if (i < key.size() && key[i] != '\0' && key[i] != '.') {
        const std::size_t at = kShortCharacters.find(key[i++]);
        if (at == std::string_view::npos) return false;
        digit = at + 1;
      }
      out = out * kBase + digit;
    }
    return true;
  };
  if (!places(8)) return false;
  const bool dot = i < key.size() && key[i] == '.';
  out = out * 2 + (dot ? 1 : 0);
  if (dot) ++i;
  if (!places(3)) return false;
  return i == key.size() || key[i] == '\0';  // nothing left over (a second dot)
}

// Sorted; a name may be there twice (two cases on disk).  A deque grows a block at a time,
// never holding an old copy beside a new one while the directory is read.
template <typename K>
struct SortedKeys {
  std::deque<K> keys;
  bool has(const K& k) const { return std::binary_search(keys.begin(), keys.end(), k); }
  K* find(const K& k) {
    auto at = std::lower_bound(keys.begin(), keys.end(), k);
    return at == keys.end() || *at != k ? nullptr : &*at;
  }
  void add(const K& k) {
    auto at = std::lower_bound(keys.begin(), keys.end(), k);
    if (at == keys.end() || *at != k) keys.insert(at, k);
  }
  void remove(const K& k) {
    auto [from, to] = std::equal_range(keys.begin(), keys.end(), k);
    keys.erase(from, to);
  }
};

// A short name's key in two halves, and beside it its file's tag with the mark in the top
// bit: 12 bytes a name, ordered and compared by the key alone.
struct ShortEntry {
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  std::uint32_t tag_and_mark = 0;
  static constexpr std::uint32_t kMark = 0x80000000u;
  ShortEntry() = default;
  ShortEntry(std::uint64_t key, std::uint32_t tag)
      : high(static_cast<std::uint32_t>(key >> 32)), low(static_cast<std::uint32_t>(key)),
        tag_and_mark(tag & ~kMark) {}
  std::uint32_t tag() const { return tag_and_mark & ~kMark; }
  bool operator<(const ShortEntry& o) const {
    return high != o.high ? high < o.high : low < o.low;
  }
  bool operator==(const ShortEntry& o) const { return high == o.high && low == o.low; }
  bool operator!=(const ShortEntry& o) const { return !(*this == o); }
};
static_assert(sizeof(ShortEntry) == 12);

struct DoorDirectory {
  bool read = false;
  platform::DirectoryStamp stamp;
  SortedKeys<ShortEntry> short_names;
  SortedKeys<Key> other_names;
};

DoorDirectory& door_directory() {
  static DoorDirectory d;
  return d;
}

void read_names() {
  DoorDirectory& d = door_directory();
  d = DoorDirectory{};
  DoorDirectory fresh;
  const bool ok = platform::files().list_directory(
      "",
      [&fresh](std::string_view entry, std::uint64_t file_number) {
        Key k;
        std::uint64_t s;
        if (!key_of(entry, k)) return;
        if (short_key_of(k, s))
          fresh.short_names.keys.emplace_back(s, file_tag(file_number));
        else
          fresh.other_names.keys.push_back(k);
      },
      fresh.stamp);
  std::sort(fresh.short_names.keys.begin(), fresh.short_names.keys.end());
  std::sort(fresh.other_names.keys.begin(), fresh.other_names.keys.end());
  // A directory that cannot be read has no names; the next refresh tries again.
  fresh.read = ok;
  d = std::move(fresh);
}

// The entry of a short name, when the names are read and it is there.
ShortEntry* short_entry(std::string_view name) {
  Key k;
  std::uint64_t s;
  if (!key_of(name, k) || !short_key_of(k, s)) return nullptr;
  DoorDirectory& d = door_directory();
  if (!d.read) read_names();
  return d.short_names.find(ShortEntry(s, 0));
}

// Hands the name's key to the set it belongs in; false for a name no DOS name can equal.
template <typename Fn>
bool with_key(std::string_view name, Fn fn) {
  Key k;
  if (!key_of(name, k)) return false;
  DoorDirectory& d = door_directory();
  std::uint64_t s;
  if (short_key_of(k, s))
    fn(d.short_names, ShortEntry(s, 0));
  else
    fn(d.other_names, k);
  return true;
}

}  // namespace

void door_directory_refresh() {
  DoorDirectory& d = door_directory();
  platform::DirectoryStamp now;
  if (d.read && d.stamp.settled && platform::files().directory_stamp("", now) &&
      now.same_as(d.stamp))
    return;
  read_names();
}

bool door_directory_has(std::string_view name) {
  Key k;
  if (!key_of(name, k)) return file_exists(name);
  if (!door_directory().read) read_names();
  bool there = false;
  with_key(name, [&there](const auto& names, const auto& key) { there = names.has(key); });
  return there;
}

void door_directory_added(std::string_view name) {
  if (!door_directory().read) return;
  with_key(name, [](auto& names, const auto& key) { names.add(key); });
}

void door_directory_removed(std::string_view name) {
  if (!door_directory().read) return;
  // The file layer removes the one file the name resolves to; another of the same name in
  // another case would still be there, but the door never makes two.
  with_key(name, [](auto& names, const auto& key) { names.remove(key); });
}

std::uint32_t file_tag(std::uint64_t file_number) {
  return static_cast<std::uint32_t>(file_number % 0x7FFFFFFFu) + 1;
}

std::uint32_t door_directory_tag(std::string_view name) {
  const ShortEntry* e = short_entry(name);
  return e == nullptr ? 0 : e->tag();
}

bool door_directory_mark(std::string_view name, std::uint32_t tag) {
  ShortEntry* e = short_entry(name);
  if (e == nullptr || tag == 0 || e->tag() != tag) return false;
  e->tag_and_mark |= ShortEntry::kMark;
  return true;
}

bool door_directory_marked(std::string_view name) {
  const ShortEntry* e = short_entry(name);
  return e != nullptr && (e->tag_and_mark & ShortEntry::kMark) != 0;
}

void reset_door_directory() { door_directory() = DoorDirectory{}; }

}  // namespace board
