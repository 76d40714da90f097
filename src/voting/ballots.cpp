// Ballots and comments on new users: finding, counting and replacing a voter's 257-byte
// record, and appending comment lines, each step safe against voters on other nodes.
#include "voting/ballots.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/board_config.h"
#include "board/door_directory.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/host.h"
#include "board/session.h"
#include "console/strings.h"
#include "platform/files.h"
#include "voting/config.h"
#include "voting/file_helpers.h"
#include "voting/roster.h"
#include "voting/stats.h"
#include "voting/text_utils.h"
#include "voting/voted_list.h"

namespace voting {

BallotState& ballot_state() {
  static BallotState state;
  return state;
}

void reset_ballots() {
  BallotState& s = ballot_state();
  if (s.comment_handle >= 0) board::dos_close(s.comment_handle);
  s.comment_handle = -1;
  s.ballot_path.clear();
  s.letterless_records.clear();
  reset_voted_list();
}

namespace {

bool is_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// The file-name part of a path: what follows its last directory separator or drive.
std::string_view file_part(std::string_view path) {
  std::size_t at = path.find_last_of("\\/:");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Files of the board's own that live beside a door run in PCBoard's directory.
constexpr std::string_view kBoardFiles[] = {kStatsFile, "PCBOARD.DAT", "PCBPROT.DAT",
                                            "PCBFILER.DAT"};

// The stems (without their dot) of the used files that end in .DAT or .CMT: a ballot or
// comment file can only be one of those.  Every new user's stem is checked against them, so
// they are worked out once for each set of paths the session has, not once per name.
class ReservedStems {
 public:
  bool reserved(std::string_view base) {
    refresh();
    for (const std::string& stem : stems_)
      if (same_dos_name(base, stem)) return true;
    return false;
  }

 private:
  static constexpr std::size_t kPaths = 7;
  using Paths = std::array<std::string_view, kPaths>;

  static Paths current_paths() {
    const VotingConfig& c = voting_config();
    const board::SessionState& ses = board::session();
    const board::BoardConfig& b = board::board_config();
    return {c.answers_path.view(),      c.log_path.view(), c.questionnaire_path.view(),
            ses.config_path.view(),     b.users_path,      b.caller_log_path,
            ses.pcboard_sys_path.view()};
  }

  void refresh() {
    const Paths now = current_paths();
    bool same = known_;
    for (std::size_t i = 0; same && i < kPaths; ++i) same = paths_[i] == now[i];
    if (same) return;
    stems_.clear();
    for (std::string_view file : kBoardFiles) add(file);
    for (std::size_t i = 0; i < kPaths; ++i) {
      paths_[i] = std::string(now[i]);
      if (!now[i].empty()) add(file_part(now[i]));
    }
    known_ = true;
  }

  void add(std::string_view file) {
    if (file.size() < 4) return;
    const std::string_view extension = file.substr(file.size() - 4);
    if (same_dos_name(extension, ".DAT") || same_dos_name(extension, ".CMT"))
      stems_.emplace_back(file.substr(0, file.size() - 4));
  }

  bool known_ = false;
  std::array<std::string, kPaths> paths_;
  std::vector<std::string> stems_;
};

ReservedStems& reserved_stems() {
  static ReservedStems r;
  return r;
}

// The letters of a name, at most eight.
std::string stem_letters(std::string_view name) {
  std::string letters;
  for (char ch : name) {
    if (letters.size() == 8) break;
    if (is_letter(ch)) letters.push_back(ch);
  }
  return letters;
}

}  // namespace

bool stem_is_reserved(std::string_view stem) {
  if (!stem.empty() && stem.back() == '.') stem.remove_suffix(1);
  return reserved_stems().reserved(stem);
}

namespace {

// A prefix, then as many of the letters as fit in eight characters.  Built a character at a
// time: g++ 12 at -O3 misreads a text joined to a substr as an overlapping copy.
std::string moved_stem(std::string_view prefix, const std::string& letters) {
  std::string stem;
  for (char ch : prefix) stem.push_back(ch);
  for (char ch : letters) {
    if (stem.size() == 8) break;
    stem.push_back(ch);
  }
  return stem;
}

}  // namespace

namespace {

constexpr std::uint16_t kNoRecord = 0;

std::uint16_t noted_record(std::string_view name) {
  for (const auto& [noted, record] : ballot_state().letterless_records)
    if (noted == name) return record;
  return kNoRecord;
}

// The first user of exactly this name in the board's user base.
std::uint16_t record_named(std::string_view name) {
  return static_cast<std::uint16_t>(board::host().user_named(name));
}

std::string numbered_stem(std::string_view name) {
  std::uint16_t record = noted_record(name);
  if (record == kNoRecord) {
    record = record_named(name);
    if (record != kNoRecord) note_user_record(name, record);
  }
  // Built a character at a time: g++ 12 at -O3 misreads the joined texts (-Wrestrict).
  std::string stem(8, '0');
  stem[0] = '#';
  for (std::size_t at = 7; record != 0 && at > 0; --at, record /= 10)
    stem[at] = static_cast<char>('0' + record % 10);
  return stem;
}

}  // namespace

void note_user_record(std::string_view name, std::uint16_t record) {
  if (!stem_letters(name).empty() || noted_record(name) != kNoRecord) return;
  ballot_state().letterless_records.emplace_back(std::string(name), record);
}

console::PString<9> ballot_stem(std::string_view name) {
  std::string letters = stem_letters(name);
  if (letters.empty()) return console::PString<9>(numbered_stem(name) + ".");
  if (stem_is_reserved(letters)) {
    const std::string original = letters;
    for (std::string_view prefix : {"$", "_", "$$", "__"}) {
      letters = moved_stem(prefix, original);
      if (!stem_is_reserved(letters)) break;
    }
  }
  letters.push_back('.');
  return console::PString<9>(letters);
}

bool share_stem(std::string_view a, std::string_view b) {
  return same_dos_name(ballot_stem(a).view(), ballot_stem(b).view());
}

console::PString<25> other_new_user_sharing(std::string_view name, std::uint16_t own_record) {
  note_user_record(name, own_record);
  console::PString<25> other;
  board::host().new_users(voting_config().new_user_level, [&](const board::NewUser& user) {
    if (user.number == own_record) return true;
    console::PString<25> candidate = user.name;
    console::trim_right(candidate);
    note_user_record(candidate.view(), static_cast<std::uint16_t>(user.number));
    if (share_stem(candidate.view(), name)) other = candidate;
    return other.empty();
  });
  return other;
}

namespace {

console::PString<12> stem_with(std::string_view name, std::string_view extension) {
  std::string path(ballot_stem(name).view());
  path.append(extension);
  return console::PString<12>(path);
}

}  // namespace

console::PString<12> ballot_file_name(std::string_view name) { return stem_with(name, "DAT"); }

console::PString<12> comment_file_name(std::string_view name) { return stem_with(name, "CMT"); }

namespace {

// A failed I/O check on the door's own files: the run-time error of the DOS code, or of
// the given number when DOS gave none.
[[noreturn]] void io_failure(int fallback) {
  std::uint16_t code = board::dos_file_state().last_error;
  board::runtime_error(code != 0 ? code : fallback);
}

constexpr int kRunTimeDiskWrite = 101;

// Reads the records from the start of an open ballot file, 16 at a time, and hands each
// whole record to fn; stops when fn returns false.  Returns the number of whole records
// seen (a partial record at the end is not one).
template <typename Fn>
std::uint32_t scan_ballots(int handle, Fn fn) {
  std::uint8_t block[16 * kBallotRecordSize];
  std::uint32_t seen = 0;
  std::size_t held = 0;  // bytes of a record split across two reads
  for (;;) {
    const std::size_t asked = sizeof block - held;
    int got = board::dos_read(handle, block + held, static_cast<std::uint16_t>(asked));
    if (got <= 0) return seen;
    held += static_cast<std::size_t>(got);
    // A file gives less than was asked only at its end: no read more to find that out.
    const bool at_end = static_cast<std::size_t>(got) < asked;
    std::size_t whole = held / kBallotRecordSize;
    for (std::size_t i = 0; i < whole; ++i) {
      ++seen;
      if (!fn(block + i * kBallotRecordSize)) return seen;
    }
    std::size_t rest = held - whole * kBallotRecordSize;
    if (at_end) return seen;
    std::memmove(block, block + whole * kBallotRecordSize, rest);
    held = rest;
  }
}

bool voter_is_caller(const std::uint8_t* record) {
  const console::PString<30>& caller = board::session().caller_name;
  std::size_t length = record[0];
  return length == caller.size() && std::memcmp(record + 1, caller.data(), length) == 0;
}

}  // namespace

bool has_voted_on(std::string_view name) {
  if (name.empty()) return true;
  BallotState& s = ballot_state();
  s.ballot_path = ballot_file_name(name);
  // The door's directory as last read answers whether the file is there: a new user without
  // a ballot file costs no disk access.
  // The caller's list of the ballot files he voted in, as the roster applied it, marks a
  // file still the one he voted in: it needs no reading.
  const board::DirectoryEntry entry = board::door_directory_entry(s.ballot_path.view());
  if (entry == board::DirectoryEntry::kNone) return false;
  if (entry == board::DirectoryEntry::kMarked) return true;
  int handle = board::dos_open(s.ballot_path.view(), 0);
  if (handle < 0) return false;
  bool found = false;
  const std::uint32_t seen = scan_ballots(handle, [&](const std::uint8_t* record) {
    found = voter_is_caller(record);
    return !found;
  });
  if (found) {
    // Kept in his list, so that the next call need not read this file again (the file is
    // looked at once more under its lock before the entry is written).
    platform::FileResult number = platform::files().file_number(handle);
    if (number.ok() && number.value != 0)
      note_voted_in(s.ballot_path.view(), board::file_tag(static_cast<std::uint64_t>(number.value)),
                    false, seen - 1);
  }
  board::dos_close(handle);
  return found;
}

void remove_ballot_files(std::string_view name) {
  const console::PString<12> path = ballot_file_name(name);
  int handle = -1;
  if (board::door_directory_has(path.view())) {
    handle = board::dos_open(path.view(), 2);
    if (handle < 0) handle = board::dos_open(path.view(), 0);
  }
  if (handle >= 0) {
    // Held from the reading of its voters to its removal: a vote cast meanwhile waits, then
    // finds its file removed and puts nothing on the voter's list.
    lock_for_update(handle);
    std::vector<std::string> voters;
    scan_ballots(handle, [&](const std::uint8_t* record) {
      voters.emplace_back(reinterpret_cast<const char*>(record + 1), record[0]);
      return true;
    });
    for (const std::string& voter : voters) forget_ballot_file(path.view(), voter);
  }
  delete_if_exists(path.view());
  delete_if_exists(comment_file_name(name).view());
  if (handle >= 0) {
    unlock_update(handle);
    board::dos_close(handle);
  }
}

BallotCounts count_ballots(std::string_view name) {
  BallotCounts counts;
  if (!try_count_ballots(name, counts)) io_failure(board::kErrFileNotFound);
  return counts;
}

bool try_count_ballots(std::string_view name, BallotCounts& counts) {
  BallotState& s = ballot_state();
  s.ballot_path = ballot_file_name(name);
  counts = BallotCounts{};
  int handle = board::dos_open(s.ballot_path.view(), 0);
  if (handle < 0) {
    if (board::dos_file_state().last_error == board::kErrFileNotFound) return false;
    io_failure(board::kErrFileNotFound);
  }
  // Counts wrap at 65535, as the 16-bit counts always did.
  scan_ballots(handle, [&](const std::uint8_t* record) {
    if (record[kBallotVoteOffset] != 0)
      ++counts.yea;
    else
      ++counts.nay;
    return true;
  });
  board::dos_close(handle);
  return true;
}

void record_vote(std::string_view name, bool yea) {
  BallotState& s = ballot_state();
  s.ballot_path = ballot_file_name(name);
  std::string_view path = s.ballot_path.view();
  int handle = board::dos_open(path, 2);
  if (handle < 0) {
    if (!create_if_missing(path)) io_failure(kRunTimeDiskWrite);
    handle = board::dos_open(path, 2);
    if (handle < 0) io_failure(board::kErrFileNotFound);
  }
  // Held from the search to the write: two voters never choose the same record.
  lock_for_update(handle);
  std::uint32_t position = 0;
  bool found = false;
  std::uint32_t whole = scan_ballots(handle, [&](const std::uint8_t* record) {
    found = voter_is_caller(record);
    if (!found) ++position;
    return !found;
  });
  if (!found) position = whole;  // appended, over any partial record at the end

  roster_mark_voted(name);

  std::uint8_t record[kBallotRecordSize];
  console::PString<255>(board::session().caller_name.view()).store(record);
  record[kBallotVoteOffset] = yea ? 1 : 0;
  if (!board::dos_seek(handle, static_cast<std::int32_t>(position * kBallotRecordSize), 0))
    io_failure(kRunTimeDiskWrite);
  board::dos_write(handle, record, kBallotRecordSize);
  if (board::dos_file_state().short_write) io_failure(kRunTimeDiskWrite);
  // The vote is in the ballot file first, and the file still there (a verdict that removed
  // it while this waited for the lock leaves it in no directory): his list never names a
  // file without his ballot.  Still under the lock, which a verdict holds from reading the
  // voters to removing the file.
  platform::FileResult number = platform::files().file_number(handle);
  if (number.ok() && number.value != 0)
    note_voted_in(path, board::file_tag(static_cast<std::uint64_t>(number.value)), true);
  unlock_update(handle);
  board::dos_close(handle);
}

void begin_comment(std::string_view name) {
  BallotState& s = ballot_state();
  if (s.comment_handle >= 0) board::dos_close(s.comment_handle);
  console::PString<12> path = comment_file_name(name);
  if (!create_if_missing(path.view())) io_failure(kRunTimeDiskWrite);
  s.comment_handle = board::dos_open(path.view(), 2);
  if (s.comment_handle < 0) io_failure(board::kErrFileNotFound);
}

void finish_comment(std::string_view text) {
  BallotState& s = ballot_state();
  int handle = s.comment_handle;
  if (handle < 0) return;
  s.comment_handle = -1;
  if (!text.empty()) {
    std::string line(text.substr(0, 255));
    line += "\r\n";
    // Other nodes may have added lines while the caller typed: the end is found again under
    // the lock, and the line goes out in one write.
    lock_for_update(handle);
    if (!board::dos_append_text(handle, line)) io_failure(kRunTimeDiskWrite);
    unlock_update(handle);
  }
  board::dos_close(handle);
}

void add_comment(std::string_view name, std::string_view text) {
  begin_comment(name);
  finish_comment(text);
}

}  // namespace voting
