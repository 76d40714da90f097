// GBLSTATS.DAT: read, counted and shown.  Every change is a locked read-modify-write of the
// one record, encoded field by field.
#include "voting/stats.h"

#include <string>

#include "board/dos_files.h"
#include "board/errors.h"
#include "console/output.h"
#include "voting/file_helpers.h"
#include "voting/text_utils.h"

namespace voting {

namespace {

constexpr int kRecordSize = 4;

[[noreturn]] void io_failure(int fallback) {
  std::uint16_t code = board::dos_file_state().last_error;
  board::runtime_error(code != 0 ? code : fallback);
}

// Opens GBLSTATS.DAT for reading and writing, creating it when it is missing.
int open_stats() {
  if (!create_if_missing(kStatsFile)) io_failure(101);
  int handle = board::dos_open(kStatsFile, 2);
  if (handle < 0) io_failure(board::kErrFileNotFound);
  return handle;
}

// Record 0, or nothing when the file holds no whole record.
bool read_record0(int handle, GlobalStats& stats) {
  std::uint8_t bytes[kRecordSize] = {};
  if (!board::dos_seek(handle, 0, 0)) io_failure(100);
  int got = board::dos_read(handle, bytes, kRecordSize);
  if (got != kRecordSize) return false;
  stats.granted = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
  stats.denied = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
  return true;
}

// False when the record did not go out whole.
bool put_record0(int handle, const GlobalStats& stats) {
  const std::uint8_t bytes[kRecordSize] = {static_cast<std::uint8_t>(stats.granted & 0xFF),
                                           static_cast<std::uint8_t>(stats.granted >> 8),
                                           static_cast<std::uint8_t>(stats.denied & 0xFF),
                                           static_cast<std::uint8_t>(stats.denied >> 8)};
  if (!board::dos_seek(handle, 0, 0)) return false;
  board::dos_write(handle, bytes, kRecordSize);
  return !board::dos_file_state().short_write;
}

void write_record0(int handle, const GlobalStats& stats) {
  if (!put_record0(handle, stats)) io_failure(101);
}

// A count right-aligned in 8 columns.
std::string padded_count(std::uint16_t n) { return pad_left(number_text(n).view(), 8, ' ').str(); }

}  // namespace

void count_verdict(bool granted) {
  int handle = open_stats();
  lock_for_update(handle);
  GlobalStats stats;
  read_record0(handle, stats);  // a file of 0 to 3 bytes starts from zeros
  if (granted)
    stats.granted = static_cast<std::uint16_t>(stats.granted + 1);
  else
    stats.denied = static_cast<std::uint16_t>(stats.denied + 1);
  write_record0(handle, stats);
  unlock_update(handle);
  board::dos_close(handle);
}

bool stats_ready_for_count() {
  if (!create_if_missing(kStatsFile)) return false;
  const int handle = board::dos_open(kStatsFile, 2);
  if (handle < 0) return false;
  lock_for_update(handle);
  // The record as it stands goes back where it is: the file is proved writable, and from a
  // missing or short file it makes the whole record, so the count that follows overwrites
  // four bytes in place and needs no room on the disk.  A record that cannot be read is
  // left alone.
  GlobalStats stats;
  bool ok = false;
  if (board::dos_seek(handle, 0, 0)) {
    std::uint8_t bytes[kRecordSize] = {};
    const int got = board::dos_read(handle, bytes, kRecordSize);
    if (got >= 0)
      ok = (got < kRecordSize || read_record0(handle, stats)) && put_record0(handle, stats);
  }
  unlock_update(handle);
  board::dos_close(handle);
  return ok;
}

GlobalStats read_global_stats() {
  GlobalStats stats;
  int handle = board::dos_open(kStatsFile, 0);
  if (handle < 0) return stats;
  if (!read_record0(handle, stats)) stats = GlobalStats{};
  board::dos_close(handle);
  return stats;
}

void show_global_stats() {
  int handle = open_stats();
  GlobalStats stats;
  if (!read_record0(handle, stats)) {
    // No record yet: the file becomes one record of two zeros.  Under the lock, and only
    // when a verdict on another node has not written one meanwhile.
    lock_for_update(handle);
    if (!read_record0(handle, stats)) {
      stats = GlobalStats{};
      write_record0(handle, stats);
    }
    unlock_update(handle);
  }

  console::new_line();
  console::display_line("Global Statistics");
  console::new_line();
  console::display_line(padded_count(stats.granted) + " accounts granted access.");
  console::display_line(padded_count(stats.denied) + " accounts denied access.");
  console::new_line();
  if (stats.granted != 0 && stats.denied != 0) {
    double share = static_cast<double>(stats.granted) / (stats.granted + stats.denied) * 100.0;
    console::display_line(real_text(share, 2).str() + "% of new " +
                          "users who apply here get access.");
    console::new_line();
  }
  board::dos_close(handle);
}

}  // namespace voting
