// PCBoard's USERS records: field access at fixed offsets, reading and writing one record,
// and the caller's own record with its expiry rule and conference.  Owns caller_record.
#include "board/user_record.h"

#include "board/board_config.h"
#include "board/byte_fields.h"
#include "board/caller_info.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "board/time_limits.h"
#include "console/console_state.h"
#include "console/strings.h"
#include "platform/clock.h"

namespace board {

std::uint16_t UserRecord::get_u16(int offset) const { return get_u16_at(bytes, offset); }

std::int16_t UserRecord::get_i16(int offset) const {
  return static_cast<std::int16_t>(get_u16(offset));
}

void UserRecord::put_u16(int offset, std::uint16_t v) { put_u16_at(bytes, offset, v); }

void UserRecord::put_i16(int offset, std::int16_t v) {
  put_u16(offset, static_cast<std::uint16_t>(v));
}

std::string_view UserRecord::field(int offset, int width) const {
  return field_at(bytes, offset, width);
}

void UserRecord::put_field(int offset, int width, std::string_view text) {
  put_field_at(bytes, offset, width, text);
}

UserRecord& caller_record() {
  static UserRecord record;
  return record;
}

UserRecord& caller_record_as_read() {
  static UserRecord record;
  return record;
}

namespace {

struct RecordLock {
  int handle = -1;
  std::uint16_t number = 0;
  int depth = 0;
};

RecordLock& record_lock() {
  static RecordLock lock;
  return lock;
}

constexpr std::uint16_t kUsersWriteCode = 9998;
constexpr int kRunTimeDiskWrite = 101;

std::uint32_t record_offset(std::uint16_t number) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(number - 1)) * UserRecord::kSize;
}

// USERS open for writing with the record's bytes locked: waits while another process holds
// any of them.
int open_record_locked(std::uint16_t number) {
  int handle = open_or_fail(board_config().users_path, 2, kUsersWriteCode);
  if (!dos_lock(handle, record_offset(number), UserRecord::kSize)) {
    name_handle(handle);
    open_failed(kUsersWriteCode);
  }
  return handle;
}

}  // namespace

void reset_caller_record() {
  RecordLock& l = record_lock();
  if (l.handle >= 0) dos_close(l.handle);
  l = RecordLock{};
  caller_record() = UserRecord{};
  caller_record_as_read() = UserRecord{};
}

void lock_user_record(std::uint16_t number) {
  RecordLock& l = record_lock();
  if (l.depth > 0) {
    ++l.depth;
    return;
  }
  l = RecordLock{open_record_locked(number), number, 1};
}

void unlock_user_record() {
  RecordLock& l = record_lock();
  if (l.depth == 0) return;
  if (--l.depth > 0) return;
  dos_unlock(l.handle, record_offset(l.number), UserRecord::kSize);
  // What was written under the lock is committed once other nodes may read again.
  const int handle = l.handle;
  l = RecordLock{};
  if (!dos_commit(handle)) runtime_error(kRunTimeDiskWrite);
  dos_close(handle);
}

bool user_record_locked(std::uint16_t* number) {
  const RecordLock& l = record_lock();
  if (number) *number = l.number;
  return l.depth > 0;
}

std::string today_yymmdd() {
  platform::LocalTime t = platform::clock().now();
  std::string text;
  for (int v : {t.year % 100, t.month % 100, t.day % 100}) {
    text += static_cast<char>('0' + v / 10);
    text += static_cast<char>('0' + v % 10);
  }
  return text;
}

// Record n starts at (n - 1) * 400; record 0 wraps to index 65535, beyond any file.
void read_user_record(std::uint16_t number, UserRecord& record) {
  const RecordLock& l = record_lock();
  const auto index = static_cast<std::uint16_t>(number - 1);
  if (l.depth > 0 && l.number == number)
    read_record_on(l.handle, index, record.bytes, UserRecord::kSize);
  else
    read_record(board_config().users_path, index, record.bytes, UserRecord::kSize);
}

void write_user_record(std::uint16_t number, const UserRecord& record) {
  const auto index = static_cast<std::uint16_t>(number - 1);
  const RecordLock& l = record_lock();
  int handle = l.handle;
  const bool held = l.depth > 0 && l.number == number;
  if (!held) {
    // Locked for the write alone: other nodes' reads of USERS wait no longer than that.
    handle = open_record_locked(number);
  }
  write_record_on(handle, index, record.bytes, UserRecord::kSize);
  // Under a lock held around more than the write, the commit comes when it is released.
  if (held) return;
  dos_unlock(handle, record_offset(number), UserRecord::kSize);
  // A verdict counts on the record being on the disk before anything else is done.
  if (!dos_commit(handle)) runtime_error(kRunTimeDiskWrite);
  dos_close(handle);
}

void load_caller_record() {
  using namespace user_offset;
  UserRecord& record = caller_record();
  SessionState& s = session();
  read_user_record(caller_info().get_u16(caller_offset::kRecordNumber), record);

  // Compared as text, YYMMDD: a registration that expires today is still valid today.
  bool expired = false;
  if (board_config().enforce_expiration && record.bytes[kExpireDate] != '0')
    expired = record.field(kExpireDate, 6) < std::string_view(today_yymmdd());
  s.caller_security = expired ? record.bytes[kExpiredLevel] : record.bytes[kSecurity];

  std::uint8_t conference = record.bytes[kLastConf];
  s.current_conference =
      (conference == 0 || conference == 255) ? record.get_u16(kConf16) : conference;

  s.caller_name = caller_info().field(caller_offset::kFullName, 25);
  console::trim_right(s.caller_name);

  // The more prompt pages by the caller's own page length.
  console::console_state().page_length = record.bytes[kPageLength];
  caller_record_as_read() = record;
}

void check_users_writable() {
  dos_close(open_or_fail(board_config().users_path, 2, kUsersWriteCode));
}

void save_caller_record() {
  // Time credits earned so far must be in the caller file before the record is written.
  charge_time();
  const std::uint16_t number = caller_info().get_u16(caller_offset::kRecordNumber);
  UserRecord& ours = caller_record();
  UserRecord& as_read = caller_record_as_read();
  lock_user_record(number);
  // A verdict on another node may have set the level (and the delete flag) since this
  // session read the record: unless this session changed them itself, they stay as written.
  UserRecord on_disk;
  read_user_record(number, on_disk);
  for (int offset : {user_offset::kSecurity, user_offset::kDeleteFlag}) {
    if (ours.bytes[offset] == as_read.bytes[offset]) ours.bytes[offset] = on_disk.bytes[offset];
  }
  write_user_record(number, ours);
  unlock_user_record();
  as_read = ours;
}

}  // namespace board
