// The voter's list of ballot files: read once when the roster is built, added to when he
// votes or when a ballot file read the long way turns out to hold his ballot, cleared of a
// ballot file a verdict removes.  Every step goes straight to the file layer and is quiet:
// the list is a short cut, and a failure only means the ballot files are read again.
#include "voting/voted_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/door_directory.h"
#include "board/session.h"
#include "platform/files.h"
#include "voting/file_helpers.h"

namespace voting {

namespace {

constexpr char kMagic[8] = {'P', 'L', 'V', 'O', 'T', 'E', 'S', '1'};
constexpr int kNameField = 12;
constexpr std::size_t kFlushAt = 256;  // entries waiting: one 4 KB write
// An entry whose ballot file is gone, or was made anew, is cleared when the list is next
// applied, so that a file made later under that name (which may be given the old file's
// number again) is never taken for it; a few thousand at a time.
constexpr std::size_t kStaleClearedPerCall = 4096;
// A list is written again without the entries that no longer count once there are more of
// those than of the others, and more than this many.
constexpr std::uint32_t kDeadKept = 256;

std::vector<std::uint8_t>& waiting() {
  static std::vector<std::uint8_t> w;
  return w;
}

std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

void head_for(std::string_view voter, std::uint8_t (&head)[kVotedListHeadSize]) {
  std::memset(head, 0, sizeof head);
  std::memcpy(head, kMagic, sizeof kMagic);
  console::PString<30>(voter).store(head + sizeof kMagic);
}

// Reads exactly `count` bytes; false on a failure or a short read.
bool read_exact(platform::Files& files, int handle, void* buffer, std::size_t count) {
  platform::FileResult r = files.read(handle, buffer, count);
  return r.ok() && static_cast<std::size_t>(r.value) == count;
}

bool write_exact(platform::Files& files, int handle, const void* buffer, std::size_t count) {
  platform::FileResult r = files.write(handle, buffer, count);
  return r.ok() && static_cast<std::size_t>(r.value) == count;
}

// The voter's list open for reading and writing, its head checked (another voter's list of
// the same file name, or one whose head is not yet written, is not his); -1 when there is
// none.  With `create`, a missing list is made with its head.
int open_list(std::string_view voter, bool create) {
  platform::Files& files = platform::files();
  const console::PString<12> name = voted_list_name(voter);
  std::uint8_t want[kVotedListHeadSize];
  head_for(voter, want);
  platform::FileResult r = files.open(name.view(), 2);
  if (!r.ok() && create && r.error == platform::kDosFileNotFound) {
    r = files.create_new(name.view());
    if (r.ok()) {
      const int handle = static_cast<int>(r.value);
      board::door_directory_added(name.view());
      if (write_exact(files, handle, want, sizeof want)) return handle;
      files.close(handle);
      return -1;
    }
    r = files.open(name.view(), 2);  // another node made it a moment ago
  }
  if (!r.ok()) return -1;
  const int handle = static_cast<int>(r.value);
  std::uint8_t head[kVotedListHeadSize];
  if (!read_exact(files, handle, head, sizeof head) || std::memcmp(head, want, sizeof head) != 0) {
    files.close(handle);
    return -1;
  }
  return handle;
}

// Hands each whole entry of an open list, from the first, to fn(name, tag, offset of the
// entry); stops when fn returns false.
template <typename Fn>
void each_entry(platform::Files& files, int handle, Fn fn) {
  if (!files.seek(handle, kVotedListHeadSize, 0).ok()) return;
  std::uint8_t block[256 * kVotedListEntrySize];
  std::int64_t offset = kVotedListHeadSize;
  for (;;) {
    platform::FileResult r = files.read(handle, block, sizeof block);
    if (!r.ok() || r.value <= 0) return;
    const std::size_t whole = static_cast<std::size_t>(r.value) / kVotedListEntrySize;
    for (std::size_t i = 0; i < whole; ++i, offset += kVotedListEntrySize) {
      const std::uint8_t* e = block + i * kVotedListEntrySize;
      std::size_t length = 0;
      while (length < kNameField && e[length] != 0) ++length;
      const std::uint32_t tag = static_cast<std::uint32_t>(e[12]) |
                                static_cast<std::uint32_t>(e[13]) << 8 |
                                static_cast<std::uint32_t>(e[14]) << 16 |
                                static_cast<std::uint32_t>(e[15]) << 24;
      if (!fn(std::string_view(reinterpret_cast<const char*>(e), length), tag, offset))
        return;
    }
    if (static_cast<std::size_t>(r.value) < sizeof block) return;
  }
}

// Appends whole entries after the last whole one (a cut-short entry is written over), under
// the list's update lock; a write cut short is cut back.
void append_entries(const std::vector<std::uint8_t>& entries) {
  if (entries.empty()) return;
  platform::Files& files = platform::files();
  const int handle = open_list(board::session().caller_name.view(), true);
  if (handle < 0) return;
  if (files.lock(handle, kUpdateLockOffset, 1) == 0) {
    platform::FileResult length = files.length(handle);
    if (length.ok()) {
      const std::int64_t body = length.value - kVotedListHeadSize;
      const std::int64_t at =
          kVotedListHeadSize + (body / kVotedListEntrySize) * kVotedListEntrySize;
      if (files.seek(handle, at, 0).ok() &&
          !write_exact(files, handle, entries.data(), entries.size()))
        files.truncate(handle, static_cast<std::uint64_t>(at));
    }
    files.unlock(handle, kUpdateLockOffset, 1);
  }
  files.close(handle);
}

// Clears the tags of the entries at these offsets of an open list, under its update lock:
// such an entry never counts again.
void clear_tags(int handle, const std::vector<std::int64_t>& offsets) {
  platform::Files& files = platform::files();
  if (offsets.empty() || files.lock(handle, kUpdateLockOffset, 1) != 0) return;
  const std::uint8_t none[4] = {0, 0, 0, 0};
  for (std::int64_t offset : offsets)
    if (files.seek(handle, offset + kNameField, 0).ok()) write_exact(files, handle, none, 4);
  files.unlock(handle, kUpdateLockOffset, 1);
}

// Writes the list open as `handle` again with only its entries that count now (the ones
// apply_voted_list marked), under its update lock, and puts the new one in its place.  A
// vote another node adds meanwhile to the old one may be lost: its ballot file is read
// again the next time.
void compact(int handle, std::string_view voter) {
  platform::Files& files = platform::files();
  if (files.lock(handle, kUpdateLockOffset, 1) != 0) return;
  const console::PString<12> list = voted_list_name(voter);
  std::string side(list.view().substr(0, 8));
  side += ".VO$";
  platform::FileResult made = files.create_fresh(side);
  bool ok = made.ok();
  if (ok) {
    const int out = static_cast<int>(made.value);
    std::uint8_t head[kVotedListHeadSize];
    head_for(voter, head);
    std::vector<std::uint8_t> block(head, head + sizeof head);
    each_entry(files, handle, [&](std::string_view name, std::uint32_t tag, std::int64_t) {
      if (board::door_directory_marked(name) && board::door_directory_tag(name) == tag) {
        std::uint8_t entry[kVotedListEntrySize] = {};
        std::memcpy(entry, name.data(), name.size());
        for (int i = 0; i < 4; ++i) entry[12 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
        block.insert(block.end(), entry, entry + sizeof entry);
      }
      if (block.size() >= kFlushAt * kVotedListEntrySize) {
        ok = ok && write_exact(files, out, block.data(), block.size());
        block.clear();
      }
      return ok;
    });
    ok = ok && write_exact(files, out, block.data(), block.size());
    files.close(out);
    ok = ok && files.replace(side, list.view()) == 0;
    if (!ok) files.remove(side);
  }
  files.unlock(handle, kUpdateLockOffset, 1);
}

}  // namespace

console::PString<12> voted_list_name(std::string_view voter) {
  char name[13];
  std::snprintf(name, sizeof name, "%08X.VOT", static_cast<unsigned>(fnv1a(voter)));
  return console::PString<12>(std::string_view(name, 12));
}

std::uint32_t apply_voted_list() {
  const console::PString<30>& caller = board::session().caller_name;
  if (caller.size() == 0 || !board::door_directory_has(voted_list_name(caller.view()).view()))
    return 0;
  platform::Files& files = platform::files();
  const int handle = open_list(caller.view(), false);
  if (handle < 0) return 0;
  std::uint32_t marked = 0, dead = 0;
  std::vector<std::int64_t> stale;
  each_entry(files, handle, [&](std::string_view name, std::uint32_t tag, std::int64_t offset) {
    if (board::door_directory_mark(name, tag)) {
      ++marked;
    } else {
      ++dead;
      if (tag != 0 && stale.size() < kStaleClearedPerCall) stale.push_back(offset);
    }
    return true;
  });
  if (dead > kDeadKept && dead > marked)
    compact(handle, caller.view());
  else
    clear_tags(handle, stale);
  files.close(handle);
  return marked;
}

void note_voted_in(std::string_view ballot_name, std::uint32_t tag, bool now) {
  if (tag == 0 || ballot_name.empty() || ballot_name.size() > kNameField ||
      board::session().caller_name.size() == 0)
    return;
  std::uint8_t entry[kVotedListEntrySize] = {};
  std::memcpy(entry, ballot_name.data(), ballot_name.size());
  for (int i = 0; i < 4; ++i) entry[12 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
  std::vector<std::uint8_t>& w = waiting();
  w.insert(w.end(), entry, entry + sizeof entry);
  if (now || w.size() >= kFlushAt * kVotedListEntrySize) flush_voted_list();
}

void flush_voted_list() {
  std::vector<std::uint8_t>& w = waiting();
  append_entries(w);
  w.clear();
  w.shrink_to_fit();
}

void forget_ballot_file(std::string_view ballot_name, std::string_view voter) {
  if (voter.empty() || !board::door_directory_has(voted_list_name(voter).view())) return;
  platform::Files& files = platform::files();
  const int handle = open_list(voter, false);
  if (handle < 0) return;
  std::vector<std::int64_t> found;
  each_entry(files, handle, [&](std::string_view name, std::uint32_t tag, std::int64_t offset) {
    if (tag != 0 && same_dos_name(name, ballot_name)) found.push_back(offset);
    return true;
  });
  clear_tags(handle, found);
  files.close(handle);
}

void reset_voted_list() {
  waiting().clear();
  waiting().shrink_to_fit();
}

}  // namespace voting
