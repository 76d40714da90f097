// The door directory's ballot files and voters' lists as one sorted sequence of 8-byte
// entries (the name folded to lower case, its file's tag, a mark): a few bytes per ballot
// file on a board with thousands, and a binary search per question.  Other names are asked
// of the disk.  Owns the kept names.
#include "board/door_directory.h"

#include <algorithm>
#include <cstdint>
#include <deque>

#include "board/dos_files.h"
#include "platform/ascii.h"
#include "platform/files.h"

namespace board {

namespace {

// The characters of a kept name's stem, each a digit from 1 in base 41 (0 pads): eight
// places, fewer than 2^43 stems, and one more bit for the extension, DAT or VOT.  The names
// kept are those the door asks about again and again: ballot files and voters' lists.
constexpr std::string_view kShortCharacters = "abcdefghijklmnopqrstuvwxyz0123456789$#_-";
constexpr std::uint64_t kBase = kShortCharacters.size() + 1;
constexpr int kKeyBits = 44;
constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << kKeyBits) - 1;
constexpr int kTagBits = 19;
constexpr std::uint64_t kMark = std::uint64_t{1} << 63;

// Each byte's digit, folded to lower case (0: not a stem character), looked up once per
// character of every name of a directory of thousands.
struct ShortDigits {
  std::uint8_t digit[256] = {};
  constexpr ShortDigits() {
    for (std::size_t i = 0; i < kShortCharacters.size(); ++i) {
      const char c = kShortCharacters[i];
      digit[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(i + 1);
      if (c >= 'a' && c <= 'z')
        digit[static_cast<unsigned char>(c - 'a' + 'A')] = static_cast<std::uint8_t>(i + 1);
    }
  }
};
constexpr ShortDigits kShortDigits;

bool extension_is(std::string_view ext, std::string_view lower) {
  if (ext.size() != lower.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i)
    if (platform::ascii_lower(ext[i]) != lower[i]) return false;
  return true;
}

// The key of a kept name (one to eight stem characters, ".DAT" or ".VOT", in any case);
// false for any other name, which is asked of the disk.  Equal keys are equal names to DOS.
bool key_of(std::string_view name, std::uint64_t& key) {
  if (name.size() < 5 || name.size() > 12) return false;
  const std::size_t dot = name.size() - 4;
  if (name[dot] != '.') return false;
  const std::string_view ext = name.substr(dot + 1);
  const bool vot = extension_is(ext, "vot");
  if (!vot && !extension_is(ext, "dat")) return false;
  std::uint64_t k = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint64_t digit = 0;
    if (i < dot) {
      digit = kShortDigits.digit[static_cast<unsigned char>(name[i])];
      if (digit == 0) return false;
    }
    k = k * kBase + digit;
  }
  key = k * 2 + (vot ? 1 : 0);
  return true;
}

// A kept name in 8 bytes: its key, its file's tag above it, and the mark in the top bit.
// Ordered and compared by the key alone.
struct ByKey {
  bool operator()(std::uint64_t a, std::uint64_t b) const {
    return (a & kKeyMask) < (b & kKeyMask);
  }
};

struct DoorDirectory {
  bool read = false;
  platform::DirectoryStamp stamp;
  // Sorted by key; a name may be there twice (two cases on disk).  A deque grows a block at
  // a time, never holding an old copy beside a new one while the directory is read.
  std::deque<std::uint64_t> names;

  std::uint64_t* find(std::uint64_t key) {
    auto at = std::lower_bound(names.begin(), names.end(), key, ByKey());
    return at == names.end() || ((*at ^ key) & kKeyMask) != 0 ? nullptr : &*at;
  }
};

DoorDirectory& door_directory() {
  static DoorDirectory d;
  return d;
}

std::uint64_t entry_of(std::uint64_t key, std::uint32_t tag) {
  return key | (static_cast<std::uint64_t>(tag) << kKeyBits);
}
std::uint32_t tag_of(std::uint64_t entry) {
  return static_cast<std::uint32_t>((entry & ~kMark) >> kKeyBits);
}

void read_names() {
  DoorDirectory& d = door_directory();
  d = DoorDirectory{};
  DoorDirectory fresh;
  const bool ok = platform::files().list_directory(
      "",
      [&fresh](std::string_view entry, std::uint64_t file_number) {
        std::uint64_t key;
        if (key_of(entry, key)) fresh.names.push_back(entry_of(key, file_tag(file_number)));
      },
      fresh.stamp);
  std::sort(fresh.names.begin(), fresh.names.end(), ByKey());
  // A directory that cannot be read has no names; the next refresh tries again.
  fresh.read = ok;
  d = std::move(fresh);
}

// The kept entry of a name: null when it is not there; `kept` false for a name not kept.
std::uint64_t* entry_for(std::string_view name, bool& kept) {
  std::uint64_t key;
  kept = key_of(name, key);
  if (!kept) return nullptr;
  DoorDirectory& d = door_directory();
  if (!d.read) read_names();
  return d.find(key);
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
  return door_directory_entry(name) != DirectoryEntry::kNone;
}

DirectoryEntry door_directory_entry(std::string_view name) {
  bool kept;
  const std::uint64_t* e = entry_for(name, kept);
  if (!kept) return file_exists(name) ? DirectoryEntry::kThere : DirectoryEntry::kNone;
  if (e == nullptr) return DirectoryEntry::kNone;
  return (*e & kMark) != 0 ? DirectoryEntry::kMarked : DirectoryEntry::kThere;
}

void door_directory_added(std::string_view name) {
  DoorDirectory& d = door_directory();
  std::uint64_t key;
  if (!d.read || !key_of(name, key) || d.find(key) != nullptr) return;
  // Made by the door: its tag is not known here.
  d.names.insert(std::upper_bound(d.names.begin(), d.names.end(), key, ByKey()), key);
}

void door_directory_removed(std::string_view name) {
  DoorDirectory& d = door_directory();
  std::uint64_t key;
  if (!d.read || !key_of(name, key)) return;
  // The file layer removes the one file the name resolves to; another of the same name in
  // another case would still be there, but the door never makes two.
  auto [from, to] = std::equal_range(d.names.begin(), d.names.end(), key, ByKey());
  d.names.erase(from, to);
}

std::uint32_t file_tag(std::uint64_t file_number) {
  constexpr std::uint64_t kTags = (std::uint64_t{1} << kTagBits) - 1;
  return static_cast<std::uint32_t>(file_number % kTags) + 1;
}

std::uint32_t door_directory_tag(std::string_view name) {
  bool kept;
  const std::uint64_t* e = entry_for(name, kept);
  return e == nullptr ? 0 : tag_of(*e);
}

bool door_directory_mark(std::string_view name, std::uint32_t tag) {
  bool kept;
  std::uint64_t* e = entry_for(name, kept);
  if (e == nullptr || tag == 0 || tag_of(*e) != tag) return false;
  *e |= kMark;
  return true;
}

bool door_directory_marked(std::string_view name) {
  return door_directory_entry(name) == DirectoryEntry::kMarked;
}

void reset_door_directory() { door_directory() = DoorDirectory{}; }

}  // namespace board
