// One 400-byte record of PCBoard's USERS file, kept as its bytes; fields at their offsets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace board {

namespace user_offset {
constexpr int kName = 0;            // 25 chars
constexpr int kCity = 25;           // 24 chars
constexpr int kDataPhone = 61;      // 13
constexpr int kHomePhone = 74;      // 13
constexpr int kLastDate = 87;       // YYMMDD
constexpr int kLastTime = 93;       // HH:MM
constexpr int kExpert = 98;         // 'Y'
constexpr int kLastScan = 101;      // YYMMDD
constexpr int kSecurity = 107;      // u8
constexpr int kTimesOn = 108;       // u16
constexpr int kPageLength = 110;    // u8
constexpr int kUploads = 111;       // u16
constexpr int kDownloads = 113;     // u16
constexpr int kDayBytes = 115;      // MBF double
constexpr int kMinutesToday = 183;  // i16
constexpr int kExpireDate = 185;    // YYMMDD
constexpr int kExpiredLevel = 191;  // u8
constexpr int kLastConf = 192;      // u8
constexpr int kDlBytes = 208;       // MBF double
constexpr int kUlBytes = 216;       // MBF double
constexpr int kDeleteFlag = 224;    // 'Y'
constexpr int kConfShown = 393;     // u8
constexpr int kScratchNum = 394;    // u8
constexpr int kExtraDlKb = 396;     // u16
constexpr int kConf16 = 398;        // u16
}  // namespace user_offset

struct UserRecord {
  static constexpr int kSize = 400;
  std::uint8_t bytes[kSize] = {};

  std::uint16_t get_u16(int offset) const;
  std::int16_t get_i16(int offset) const;
  void put_u16(int offset, std::uint16_t v);
  void put_i16(int offset, std::int16_t v);
  std::string_view field(int offset, int width) const;
  void put_field(int offset, int width, std::string_view text);
};

// The caller's own record, read at start-up and written back at the end.
UserRecord& caller_record();
void reset_caller_record();

// The caller's record as it was read from USERS (or last written): the write-back keeps
// what another node changed meanwhile in the fields this session did not touch.
UserRecord& caller_record_as_read();

// Record numbers count from 1 (0 counts as 65536, beyond any file).  Fatal on failure.
void read_user_record(std::uint16_t number, UserRecord& record);
// Written under the record's lock and committed to the disk before it returns (while
// lock_user_record holds the record, when that lock is released).
void write_user_record(std::uint16_t number, const UserRecord& record);

// The lock of one record's own bytes in USERS ((n - 1) * 400, 400 bytes), the range PCBoard's
// nodes lock around their own reads and writes of it.  Waits while another process holds
// any of it.  Locks nest; reads and writes of that record while it is held go through the
// held handle, so the lock is never dropped half-way.  Fatal when USERS cannot be opened.
void lock_user_record(std::uint16_t number);
void unlock_user_record();
// Tests: whether a lock is held, and on which record.
bool user_record_locked(std::uint16_t* number = nullptr);
// The caller's record (number at offset 23 of the caller file), with caller_security,
// current_conference and caller_name derived; and its write-back.
void load_caller_record();
void save_caller_record();
// USERS opens for writing, as the write-back at the end will open it: checked at start-up, so
// a USERS the door may not write ends the door before the caller's session, not after it.
void check_users_writable();
// Today's date as PCBoard stores it, YYMMDD.
std::string today_yymmdd();

}  // namespace board
