// The board-wide counts of new users granted and denied access, kept in GBLSTATS.DAT in the
// door's current directory, and their display for the S command.
#pragma once

#include <cstdint>

namespace voting {

// GBLSTATS.DAT: one 4-byte record, granted then denied, 16-bit little-endian each.
inline constexpr const char kStatsFile[] = "GBLSTATS.DAT";

struct GlobalStats {
  std::uint16_t granted = 0;
  std::uint16_t denied = 0;
};

// Adds one to granted (true) or denied, under the file's update lock so that verdicts on
// several nodes at once are all counted.  The counts wrap at 65535; the fields are 16-bit.
void count_verdict(bool granted);
// Before a verdict is committed: GBLSTATS.DAT opens for writing and holds a whole record (it
// is made one when missing or short), so count_verdict then writes in place.  False, with
// the DOS error reported, when it cannot be written or the disk has no room for it.
bool stats_ready_for_count();
// The counts as stored; zeros when the file is missing or shorter than one record.
GlobalStats read_global_stats();
// "Global Statistics": both counts and, when both are non-zero, the accepted share.
void show_global_stats();

}  // namespace voting
