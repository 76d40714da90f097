// The image of PCBOARD.SYS: field access at fixed offsets, the read with its logged-in check
// and the write-back.  Owns the caller-file image.
#include "board/caller_info.h"

#include <cstring>
#include <string>

#include "board/byte_fields.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/strings.h"

namespace board {

std::int16_t CallerInfo::get_i16(int offset) const {
  return static_cast<std::int16_t>(get_u16(offset));
}

std::uint16_t CallerInfo::get_u16(int offset) const { return get_u16_at(main, offset); }

void CallerInfo::put_i16(int offset, std::int16_t v) {
  put_u16(offset, static_cast<std::uint16_t>(v));
}

void CallerInfo::put_u16(int offset, std::uint16_t v) { put_u16_at(main, offset, v); }

std::string_view CallerInfo::field(int offset, int width) const {
  return field_at(main, offset, width);
}

void CallerInfo::put_field(int offset, int width, std::string_view text) {
  put_field_at(main, offset, width, text);
}

CallerInfo& caller_info() {
  static CallerInfo info;
  return info;
}

void reset_caller_info() { caller_info() = CallerInfo{}; }

namespace {

constexpr std::uint16_t kReadOpenCode = 9990;
constexpr std::uint16_t kWriteCreateCode = 112;

// A field's text with the trailing blanks, control characters and zero fill removed.
template <std::size_t N>
console::PString<N> trimmed_field(const CallerInfo& info, int offset, int width) {
  console::PString<N> text = info.field(offset, width);
  console::trim_right(text);
  return text;
}

// No caller: no name, or a record number of two blanks or the text "-1".
bool logged_in(const CallerInfo& info, bool number_is_binary) {
  using namespace caller_offset;
  if (info.main[kFullName] <= ' ') return false;
  // Users 8224 ("  ") and 11565 ("-1") exist on a board that writes the number in binary.
  if (number_is_binary) return info.get_u16(kRecordNumber) != 0;
  std::uint8_t a = info.main[kRecordNumber];
  std::uint8_t b = info.main[kRecordNumber + 1];
  if (a == ' ' && b == ' ') return false;
  if (a == '-' && b == '1') return false;
  return true;
}

}  // namespace

namespace {

constexpr int kRunTimeDiskWrite = 101;
constexpr int kRunTimeDiskRead = 100;

// PCBOARD.SYS's new copy while it is written: the same directory, extension "$$$".
std::string side_name(std::string_view path) {
  std::string name(path);
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of("\\/:");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  return name + ".$$$";
}

[[noreturn]] void cannot_write(std::string_view path) {
  dos_file_state().last_dos_file = path;
  open_failed(kWriteCreateCode);
}

// Copies the bytes of `path` from `offset` on to the end of `to`.
void copy_tail(std::string_view path, std::int32_t offset, int to) {
  int from = open_or_fail(path, 0, kWriteCreateCode);
  if (!dos_seek(from, offset, 0)) runtime_error(kRunTimeDiskRead);
  std::uint8_t buffer[4096];
  for (;;) {
    int n = dos_read(from, buffer, sizeof buffer);
    if (n < 0) runtime_error(kRunTimeDiskRead);
    if (n == 0) break;
    verified_write(to, buffer, static_cast<std::uint16_t>(n));
  }
  dos_close(from);
}

}  // namespace

void read_caller_info(bool number_is_binary) {
  using namespace caller_offset;
  CallerInfo& info = caller_info();
  SessionState& s = session();

  std::memset(info.main, 0, sizeof info.main);
  info.main_count = 0;
  info.ext_count = 0;
  info.longer_than_image = false;

  int handle = open_or_fail(s.pcboard_sys_path, 0, kReadOpenCode);
  // A failed read leaves the counts at 0, so nothing unread is ever written back; the
  // zero-filled name then fails the logged-in check below.
  int n = dos_read(handle, info.main, CallerInfo::kMainSize);
  if (n > 0) {
    info.main_count = static_cast<std::uint16_t>(n);
    if (n == CallerInfo::kMainSize) {
      n = dos_read(handle, info.ext, CallerInfo::kExtSize);
      if (n > 0) info.ext_count = static_cast<std::uint16_t>(n);
      if (n == CallerInfo::kExtSize) {
        std::uint8_t probe = 0;
        info.longer_than_image = dos_read(handle, &probe, 1) == 1;
      }
    }
  }
  dos_close(handle);

  if (!logged_in(info, number_is_binary)) {
    if (s.session_mode == '-' || s.session_mode == 'N' || s.session_mode == 'R')
      dos_delete(s.door_bat_path);
    console::console_state().param6 = info.get_u16(kRecordNumber);
    fatal_error("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
  }

  s.local_caller = info.main[kConnectSpeed] == 'L';
  s.connect_speed = trimmed_field<8>(info, kConnectSpeed, 5);
  s.graphics_on = info.main[kGraphics] == 'Y';
  s.caller_first_name = trimmed_field<20>(info, kFirstName, 15);
  s.language_ext = trimmed_field<4>(info, kLanguage, 4);
}

void write_caller_info() {
  using namespace caller_offset;
  CallerInfo& info = caller_info();
  const UserRecord& record = caller_record();
  std::string_view path = session().pcboard_sys_path;

  // The new file is written beside the old one and then put in its place in one step, so a
  // kill at any moment leaves PCBOARD.SYS whole, old or new: PCBoard never finds it empty.
  const std::string temporary = side_name(path);
  int handle = dos_create_fresh(temporary);
  if (handle < 0) cannot_write(path);
  info.main[kConference] = record.bytes[user_offset::kLastConf];
  info.put_u16(kConference16, record.get_u16(user_offset::kConf16));
  // Only the bytes read are written: a short file keeps its own length.
  if (info.main_count > 0) verified_write(handle, info.main, info.main_count);
  if (info.ext_count > 0) verified_write(handle, info.ext, info.ext_count);
  // What the file held beyond the image goes on unchanged.
  if (info.longer_than_image) copy_tail(path, CallerInfo::kMainSize + CallerInfo::kExtSize, handle);
  if (!dos_commit(handle)) runtime_error(kRunTimeDiskWrite);
  dos_close(handle);
  if (!dos_replace(temporary, path)) {
    dos_delete(temporary);
    cannot_write(path);
  }
}

}  // namespace board
