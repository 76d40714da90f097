// Synchronet's own files as the door reads and edits them: user.tab records (1000-byte TAB
// separated lines), node.dab records, name.dat records and the keys of main.ini.  Pure
// functions over bytes; the host (synchronet_host.cpp) does the file work and the locking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace board::sbbs {

// user.tab: user n is the line at (n - 1) * 1000, 999 bytes of fields and a line feed.
constexpr int kRecordSize = 1000;
constexpr int kDataSize = 999;
// Fields 0..67 are kept in place by every edit (each is followed by a TAB); fields are only
// ever appended by new versions of the board, so older records hold fewer.
constexpr int kFieldCount = 68;

namespace field {
constexpr int kId = 0;
constexpr int kAlias = 1;
constexpr int kRealName = 2;
constexpr int kNote = 4;
constexpr int kLocation = 9;
constexpr int kPhone = 11;
constexpr int kMisc = 16;  // lower-case hexadecimal bits
constexpr int kRows = 19;
constexpr int kFirstOn = 31;
constexpr int kLogons = 32;
constexpr int kUploads = 43;
constexpr int kDownloads = 45;
constexpr int kLevel = 49;    // decimal 0..99
constexpr int kDelDate = 64;  // YYYYMMDDThhmmssZ, UTC (records of 3.20d on)
}  // namespace field

constexpr std::uint32_t kMiscDeleted = 0x1;
constexpr std::uint32_t kMiscInactive = 0x40;
constexpr std::uint32_t kMiscExpert = 0x80;
// Levels from 90 up are the board's sysops.
constexpr int kSysopLevel = 90;

// One record with the place of each of its fields.
struct UserLine {
  std::string bytes;                       // exactly 1000
  std::vector<std::pair<int, int>> spans;  // [start, end) of each field in bytes
  std::uint32_t misc = 0;
  int level = 0;

  std::string_view field(int n) const;
  bool deleted() const { return (misc & kMiscDeleted) != 0; }
  bool inactive() const { return (misc & kMiscInactive) != 0; }
};

// Checks and splits the record of user `number`.  Returns "" when it is sound, otherwise
// what is wrong with it ("truncated", "no line feed at byte 999", ...).  A record that fails
// is neither listed nor ever written.
std::string parse_user_line(std::string_view bytes, std::uint32_t number, UserLine& out);

// Replaces field n by value: the fields after it move, TABs at the end of the line are taken
// off or added so it stays 999 bytes and a line feed, and fields 0..67 all stay.  False (the
// line unchanged) when value holds a TAB or a control character, when there is no field n,
// or when there is no room.
bool replace_user_field(UserLine& line, int n, std::string_view value);

// The misc bits as the board writes them (lower-case hexadecimal, no prefix).
std::string misc_text(std::uint32_t misc);
// A time as the board stores it: YYYYMMDDThhmmssZ.
std::string iso_time(int year, int month, int day, int hour, int minute, int second);

// node.dab: node k's 15 bytes at (k - 1) * 15; the misc word at offset 7 carries the flag
// that makes the node read its user's record again.
constexpr int kNodeRecordSize = 15;
constexpr int kNodeMiscOffset = 7;
constexpr std::uint16_t kNodeUserDataChanged = 0x40;

// name.dat: user n's name at (n - 1) * 27, 25 bytes padded with ETX and CR LF.  A deleted
// user's entry is 25 ETX bytes.
constexpr int kNameRecordSize = 27;
std::string blank_name_record();

// The value of key in [section] of an INI text ("" section: the keys before the first
// section); names compare without regard to case, blanks around the value are dropped.
std::optional<std::string> ini_value(std::string_view text, std::string_view section,
                                     std::string_view key);

}  // namespace board::sbbs
