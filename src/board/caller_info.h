// The image of PCBOARD.SYS (the caller file): a 144-byte main block and up to 1000 bytes of
// extension that are carried through unchanged.  Fields are read and written in place at
// their offsets; numbers are little-endian.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"

namespace board {

namespace caller_offset {
constexpr int kDisplay = 0;         // "-1" local display on
constexpr int kPrinter = 2;         // "-1" printer on
constexpr int kPageBell = 4;
constexpr int kCallerAlarm = 6;     // first char blank: no local beep
constexpr int kSysopExit = 8;       // 'X' leave to DOS after this caller
constexpr int kBlankFrom = 9;       // 9..127 blanked at a forced logoff
constexpr int kBlankTo = 127;
constexpr int kGraphics = 11;       // 'Y', 'N', '7'
constexpr int kPortSpeed = 13;      // 5 chars
constexpr int kConnectSpeed = 18;   // 5 chars
constexpr int kRecordNumber = 23;   // u16, from 1
constexpr int kFirstName = 25;      // 15 chars
constexpr int kLogonMinute = 52;    // i16
constexpr int kTimeAdjust = 54;     // i16
constexpr int kLogonTime = 56;      // "HH:MM"
constexpr int kTimeAllowed = 61;    // i16
constexpr int kDownloadLimit = 63;  // i16 kilobytes, 32767 unlimited
constexpr int kConference = 65;     // u8
constexpr int kConfAddTime = 76;    // i16
constexpr int kCreditMinutes = 78;  // i16
constexpr int kLanguage = 80;       // 4 chars
constexpr int kFullName = 84;       // 25 chars
constexpr int kMinutesLeft = 109;   // i16
constexpr int kConference16 = 142;  // u16
}  // namespace caller_offset

struct CallerInfo {
  static constexpr int kMainSize = 144;
  static constexpr int kExtSize = 1000;
  std::uint8_t main[kMainSize] = {};
  std::uint16_t main_count = 0;
  std::uint8_t ext[kExtSize] = {};
  std::uint16_t ext_count = 0;
  // The file held more than the image keeps: the write-back then overwrites only the bytes
  // read and leaves the rest of the file as it was.
  bool longer_than_image = false;

  std::int16_t get_i16(int offset) const;
  std::uint16_t get_u16(int offset) const;
  void put_i16(int offset, std::int16_t v);
  void put_u16(int offset, std::uint16_t v);
  // The `width` bytes at offset as text (not trimmed).
  std::string_view field(int offset, int width) const;
  // Writes text into the field, blank-padded or cut to width.
  void put_field(int offset, int width, std::string_view text);
  bool flag_on(int offset) const { return main[offset] == '-'; }
};

CallerInfo& caller_info();
void reset_caller_info();

// Reads PCBOARD.SYS from system_dir with the logged-in check and derives the session values
// (local_caller, connect_speed, graphics_on, caller_first_name, language_ext).  Fatal on
// failure.
// number_is_binary: the board writes no text there ("-1", blanks), only a number, and only 0
// names nobody.
void read_caller_info(bool number_is_binary = false);
// Writes the image back (the conference fields from the caller record first): exactly the
// bytes that were read.  Fatal on failure.
void write_caller_info();

}  // namespace board
