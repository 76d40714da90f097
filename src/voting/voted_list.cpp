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
#include "voting/ballots.h"
#include "voting/file_helpers.h"

namespace voting {

namespace {

constexpr char kMagic[8] = {'P', 'L', 'V', 'O', 'T', 'E', 'S', '1'};
constexpr int kNameField = 12;
// Entries found by reading a ballot file wait to be written this many at a time: each one's
// ballot file is held, under its update lock, while they are written.
constexpr std::size_t kFlushAt = 64;
// An entry whose ballot file is gone, or was made anew, is cleared when the list is next
// applied, so that a file made later under that name (which may be given the old file's
// number again) is never taken for it; a few thousand at a time.
constexpr std::size_t kStaleClearedPerCall = 4096;
// A list is written again without the entries that no longer count once there are more of
// those than of the others, and more than this many.
constexpr std::uint32_t kDeadKept = 256;

// An entry found by reading a ballot file, with the record that holds the caller's ballot.
struct Waiting {
  std::uint8_t entry[kVotedListEntrySize];
  std::uint32_t record;
};

std::vector<Waiting>& waiting() {
  static std::vector<Waiting> w;
  return w;
}

void make_entry(std::string_view ballot_name, std::uint32_t tag,
                std::uint8_t (&entry)[kVotedListEntrySize]) {
  std::memset(entry, 0, sizeof entry);
  std::memcpy(entry, ballot_name.data(), ballot_name.size());
  for (int i = 0; i < 4; ++i) entry[12 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
}

std::uint32_t tag_in(const std::uint8_t* e) {
  return static_cast<std::uint32_t>(e[12]) | static_cast<std::uint32_t>(e[13]) << 8 |
         static_cast<std::uint32_t>(e[14]) << 16 | static_cast<std::uint32_t>(e[15]) << 24;
}

std::string_view name_in(const std::uint8_t* e) {
  std::size_t length = 0;
  while (length < kNameField && e[length] != 0) ++length;
  return std::string_view(reinterpret_cast<const char*>(e), length);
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
  if (read_exact(files, handle, head, sizeof head) && std::memcmp(head, want, sizeof head) == 0)
    return handle;
  // A list whose head was never written (its door ended just after making it) is begun
  // again by the next vote; the head is the same whoever writes it.
  platform::FileResult length = files.length(handle);
  if (create && length.ok() && length.value < kVotedListHeadSize &&
      files.lock(handle, kUpdateLockOffset, 1) == 0) {
    length = files.length(handle);
    const bool begun = length.ok() && length.value < kVotedListHeadSize &&
                       files.truncate(handle, 0) == 0 && files.seek(handle, 0, 0).ok() &&
                       write_exact(files, handle, want, sizeof want);
    files.unlock(handle, kUpdateLockOffset, 1);
    if (begun) return handle;
  }
  files.close(handle);
  return -1;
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
      if (!fn(name_in(e), tag_in(e), offset)) return;
    }
    if (static_cast<std::size_t>(r.value) < sizeof block) return;
  }
}

// The voter's list open and under its update lock, the file that has the list's name now:
// one that was written again and put in another's place (compact) while this waited for
// the lock is in no directory any more, and the new one is opened instead.  -1 when there
// is none (or it cannot be had).
int open_locked_list(std::string_view voter, bool create) {
  platform::Files& files = platform::files();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int handle = open_list(voter, create);
    if (handle < 0) return -1;
    if (files.lock(handle, kUpdateLockOffset, 1) != 0) {
      files.close(handle);
      return -1;
    }
    platform::FileResult number = files.file_number(handle);
    if (number.ok() && number.value != 0) return handle;
    files.close(handle);  // its lock goes with it
  }
  return -1;
}

// Appends whole entries after the last whole one (a cut-short entry is written over), under
// the list's update lock; a write cut short is cut back.
void append_entries(const std::vector<std::uint8_t>& entries) {
  if (entries.empty()) return;
  platform::Files& files = platform::files();
  const int handle = open_locked_list(board::session().caller_name.view(), true);
  if (handle < 0) return;
  platform::FileResult length = files.length(handle);
  if (length.ok()) {
    const std::int64_t body = length.value - kVotedListHeadSize;
    const std::int64_t at = kVotedListHeadSize + (body / kVotedListEntrySize) * kVotedListEntrySize;
    if (files.seek(handle, at, 0).ok() && !write_exact(files, handle, entries.data(), entries.size()))
      files.truncate(handle, static_cast<std::uint64_t>(at));
  }
  files.unlock(handle, kUpdateLockOffset, 1);
  files.close(handle);
}

// Clears the tags of the entries at these offsets of an open list: such an entry never
// counts again.  clear_tags takes the list's update lock for it.
void zero_tags(int handle, const std::vector<std::int64_t>& offsets) {
  platform::Files& files = platform::files();
  const std::uint8_t none[4] = {0, 0, 0, 0};
  for (std::int64_t offset : offsets)
    if (files.seek(handle, offset + kNameField, 0).ok()) write_exact(files, handle, none, 4);
}

void clear_tags(int handle, const std::vector<std::int64_t>& offsets) {
  platform::Files& files = platform::files();
  if (offsets.empty() || files.lock(handle, kUpdateLockOffset, 1) != 0) return;
  zero_tags(handle, offsets);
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
        std::uint8_t entry[kVotedListEntrySize];
        make_entry(name, tag, entry);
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
  // The directory was read for the roster a moment ago: a caller without a list costs no
  // look at the disk.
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

void note_voted_in(std::string_view ballot_name, std::uint32_t tag, bool now,
                   std::uint32_t record) {
  if (tag == 0 || ballot_name.empty() || ballot_name.size() > kNameField ||
      board::session().caller_name.size() == 0)
    return;
  Waiting w;
  make_entry(ballot_name, tag, w.entry);
  w.record = record;
  if (now) {
    append_entries(std::vector<std::uint8_t>(w.entry, w.entry + sizeof w.entry));
    return;
  }
  waiting().push_back(w);
  if (waiting().size() >= kFlushAt) flush_voted_list();
}

// Each entry waiting was read from its ballot file a while ago: a verdict may have removed
// the file since, and another made under its name may even have its number.  So each file
// is opened again and its update lock taken (a verdict holds it from reading the voters to
// the removal); an entry is written only when its file is still in the directory with its
// tag and still has the caller's ballot in the record it was found in, and the locks are
// held until it is written.
void flush_voted_list() {
  std::vector<Waiting>& w = waiting();
  platform::Files& files = platform::files();
  const console::PString<30>& caller = board::session().caller_name;
  std::vector<std::uint8_t> sure;
  std::vector<int> held;
  for (const Waiting& e : w) {
    platform::FileResult r = files.open(name_in(e.entry), 0);
    if (!r.ok()) continue;
    const int handle = static_cast<int>(r.value);
    held.push_back(handle);
    if (files.lock(handle, kUpdateLockOffset, 1) != 0) continue;
    platform::FileResult number = files.file_number(handle);
    if (!number.ok() || number.value == 0 ||
        board::file_tag(static_cast<std::uint64_t>(number.value)) != tag_in(e.entry))
      continue;
    std::uint8_t ballot[1 + 30];
    const std::int64_t at = static_cast<std::int64_t>(e.record) * kBallotRecordSize;
    if (!files.seek(handle, at, 0).ok() || !read_exact(files, handle, ballot, 1 + caller.size()) ||
        ballot[0] != caller.size() || std::memcmp(ballot + 1, caller.data(), caller.size()) != 0)
      continue;
    sure.insert(sure.end(), e.entry, e.entry + kVotedListEntrySize);
  }
  append_entries(sure);
  for (int handle : held) files.close(handle);  // its locks go with it
  w.clear();
  w.shrink_to_fit();
}

void forget_ballot_file(std::string_view ballot_name, std::string_view voter) {
  // Opened whether or not the door's directory, as read, has it: another node may have made
  // it since.
  if (voter.empty()) return;
  platform::Files& files = platform::files();
  // Under the list's lock from the reading to the clearing: an entry appended meanwhile, or
  // a list written again meanwhile, is not missed.
  const int handle = open_locked_list(voter, false);
  if (handle < 0) return;
  std::vector<std::int64_t> found;
  each_entry(files, handle, [&](std::string_view name, std::uint32_t tag, std::int64_t offset) {
    if (tag != 0 && same_dos_name(name, ballot_name)) found.push_back(offset);
    return true;
  });
  zero_tags(handle, found);
  files.unlock(handle, kUpdateLockOffset, 1);
  files.close(handle);
}

void reset_voted_list() {
  waiting().clear();
  waiting().shrink_to_fit();
}

}  // namespace voting
