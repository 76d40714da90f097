// The door directory's names as one sorted sequence of fixed 12-byte keys (an 8.3 name folded
// to lower case, padded with zeros): a few bytes per ballot file on a board with thousands,
// and a binary search per question.  Owns the kept names.
#include "board/door_directory.h"

#include <algorithm>
#include <array>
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

struct DoorDirectory {
  bool read = false;
  platform::DirectoryStamp stamp;
  // Sorted; a name may be there twice (two cases on disk).  A deque grows a block at a time,
  // never holding an old copy beside a new one while the directory is read.
  std::deque<Key> names;
};

DoorDirectory& door_directory() {
  static DoorDirectory d;
  return d;
}

void read_names() {
  DoorDirectory& d = door_directory();
  d.names.clear();
  std::deque<Key> names;
  platform::DirectoryStamp stamp;
  const bool ok = platform::files().list_directory(
      "",
      [&names](std::string_view entry) {
        Key k;
        if (key_of(entry, k)) names.push_back(k);
      },
      stamp);
  std::sort(names.begin(), names.end());
  d.names = std::move(names);
  d.stamp = stamp;
  // A directory that cannot be read has no names; the next refresh tries again.
  d.read = ok;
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
  DoorDirectory& d = door_directory();
  if (!d.read) read_names();
  return std::binary_search(d.names.begin(), d.names.end(), k);
}

void door_directory_added(std::string_view name) {
  DoorDirectory& d = door_directory();
  Key k;
  if (!d.read || !key_of(name, k)) return;
  auto at = std::lower_bound(d.names.begin(), d.names.end(), k);
  if (at == d.names.end() || *at != k) d.names.insert(at, k);
}

void door_directory_removed(std::string_view name) {
  DoorDirectory& d = door_directory();
  Key k;
  if (!d.read || !key_of(name, k)) return;
  // The file layer removes the one file the name resolves to; another of the same name in
  // another case would still be there, but the door never makes two.
  auto [from, to] = std::equal_range(d.names.begin(), d.names.end(), k);
  d.names.erase(from, to);
}

void reset_door_directory() { door_directory() = DoorDirectory{}; }

}  // namespace board
