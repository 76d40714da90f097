// The retrying DOS file layer: shared opens retried while another node holds the file, one
// report line and a 3-second pause per DOS error, the names behind handles 2 to 10, and the
// verified reads and writes whose failures end the door.  Owns DosFileState.
#include "board/dos_files.h"

#include <string>

#include "board/control_files.h"
#include "board/door_directory.h"
#include "board/errors.h"
#include "board/host_paths.h"
#include "console/console_state.h"
#include "line/local_screen.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace board {

namespace {

constexpr std::int16_t kDefaultRetries = 5;
constexpr std::uint32_t kReportPauseMs = 3000;
constexpr std::uint16_t kErrorResult = 65535;
constexpr int kFirstNamedHandle = 2;
constexpr int kLastNamedHandle = 10;
constexpr std::int32_t kTextBlock = 128;  // text files are appended to in 128-byte records
constexpr std::uint8_t kEndOfFile = 26;

// RETRY_COUNT as a whole signed 16-bit number; unset, 0 or anything else gives 5.
std::int16_t retries_from_environment() {
  std::string text = platform::env_value("RETRY_COUNT");
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return kDefaultRetries;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return kDefaultRetries;
    value = value * 10 + (text[i] - '0');
    if (value > 32768) return kDefaultRetries;
  }
  if (negative) value = -value;
  if (value == 0 || value > 32767) return kDefaultRetries;
  return static_cast<std::int16_t>(value);
}

DosFileState fresh_state() {
  DosFileState s;
  s.retry_count = retries_from_environment();
  return s;
}

// Name handling of every call that takes a name: trailing characters at or below blank
// go, and what is left (at most 64 characters) is what DOS is given.  False when empty.
bool take_name(std::string_view name) {
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
  dos_file_state().last_dos_file = name;
  return !name.empty();
}

std::string_view dos_name() { return dos_file_state().last_dos_file.view(); }

void remember_name(int handle) {
  if (handle < kFirstNamedHandle || handle > kLastNamedHandle) return;
  DosFileState& s = dos_file_state();
  s.handle_names[handle - kFirstNamedHandle] = s.last_dos_file;
}

// The report target: the capture file while it is open, otherwise the local screen.
void report_write(std::string_view line) {
  DosFileState& s = dos_file_state();
  if (s.report_hook) {
    s.report_hook(line);
    return;
  }
  std::string text(line);
  text += "\r\n";
  // Until the capture file is open (PRODEBUG is read long before), reports go to the screen.
  if (capture_open())
    capture_write(text);
  else
    line::ansi_screen_filter(text);
}

[[noreturn]] void fail(std::string_view message) {
  if (dos_file_state().fatal_hook) dos_file_state().fatal_hook(message);
  fatal_error(message);
}

// Errors met on a handle are reported with the handle's own file where it is known.
void report_on_handle(int handle, int error, DosOp op) {
  DosFileState& s = dos_file_state();
  s.last_error = static_cast<std::uint16_t>(error);
  if (handle >= kFirstNamedHandle && handle <= kLastNamedHandle)
    s.last_dos_file = s.handle_names[handle - kFirstNamedHandle];
  report_dos_error(op);
}

// The handle of a file just opened or created: named for later reports, and the call's result.
int opened(const platform::FileResult& r) {
  int handle = static_cast<int>(r.value);
  remember_name(handle);
  dos_file_state().result = static_cast<std::uint16_t>(handle);
  return handle;
}

int record_count(int handle, std::uint16_t size) {
  DosFileState& s = dos_file_state();
  if (!dos_seek(handle, 0, 2)) return 0;
  return size ? s.position / size : 0;
}

}  // namespace

DosFileState& dos_file_state() {
  static DosFileState s = fresh_state();
  return s;
}

void reset_dos_files() {
  dos_file_state() = fresh_state();
  reset_door_directory();
}

namespace {

// The words of a report line: the errors that have a name (the others are reported by
// number), and every operation.
struct ErrorName {
  int error;
  const char* name;
};
constexpr ErrorName kErrorNames[] = {
    {kErrFileNotFound, "FILE NOT FOUND"},
    {kErrPathNotFound, "DIR NOT FOUND"},
    {kErrAccessDenied, "ACCESS DENIED"},
};
struct OpName {
  DosOp op;
  const char* name;
};
constexpr OpName kOpNames[] = {
    {DosOp::kOpen, "OPEN"},   {DosOp::kCreate, "CREAT"},     {DosOp::kRead, "READ"},
    {DosOp::kWrite, "WRITE"}, {DosOp::kRecordSeek, "RSEEK"}, {DosOp::kSeek, "LSEEK"},
};

}  // namespace

void report_dos_error(DosOp op) {
  DosFileState& s = dos_file_state();
  std::string text = std::to_string(s.last_error);
  for (const ErrorName& e : kErrorNames)
    if (e.error == s.last_error) text = e.name;
  const char* op_name = "";
  for (const OpName& o : kOpNames)
    if (o.op == op) op_name = o.name;
  std::string line = " DOS error [" + text + "] on file [";
  line += s.last_dos_file.view();
  line += "] during [";
  line += op_name;
  line += "]";
  report_write(line);
  // A drive without its variable cannot be found at all: say which variable to set.
  if (const char drive = s.last_error == kErrPathNotFound ? unmapped_drive(s.last_dos_file) : 0)
    report_write(std::string(" Drive ") + drive + ": is not mapped: set PORCHLIGHT_DRIVE_" + drive);
  s.result = kErrorResult;
  platform::clock().sleep_ms(kReportPauseMs);
}

int dos_open(std::string_view name, int access) {
  DosFileState& s = dos_file_state();
  if (!take_name(name)) return -1;
  if (s.retry_count < 1) return -1;
  for (int attempt = 0; attempt < s.retry_count; ++attempt) {
    // Host opens never deny other nodes anything: that is DOS's share mode deny-none.
    platform::FileResult r = platform::files().open(dos_name(), access);
    if (r.ok()) return opened(r);
    s.last_error = static_cast<std::uint16_t>(r.error);
    if (r.error == kErrFileNotFound) {
      s.result = s.last_error;
      return -1;
    }
    report_dos_error(DosOp::kOpen);
    if (r.error == kErrPathNotFound) return -1;
    // A file refused for its permissions stays refused: only another node's lock is worth
    // waiting for.
    if (r.error == kErrAccessDenied && !r.locked) return -1;
  }
  return -1;
}

namespace {

int create_with(std::string_view name, bool only_new) {
  DosFileState& s = dos_file_state();
  if (!take_name(name)) return -1;
  platform::FileResult r =
      only_new ? platform::files().create_new(dos_name()) : platform::files().create(dos_name());
  if (!r.ok()) {
    s.last_error = static_cast<std::uint16_t>(r.error);
    if (only_new && r.error == platform::kDosFileExists) {
      s.result = s.last_error;
      return -1;
    }
    report_dos_error(DosOp::kCreate);
    return -1;
  }
  door_directory_added(dos_name());
  return opened(r);
}

}  // namespace

int dos_create(std::string_view name) { return create_with(name, false); }

int dos_create_new(std::string_view name) { return create_with(name, true); }

int dos_read(int handle, void* buffer, std::uint16_t count) {
  DosFileState& s = dos_file_state();
  for (int attempt = 0; attempt < s.retry_count; ++attempt) {
    platform::FileResult r = platform::files().read(handle, buffer, count);
    if (r.ok()) {
      s.result = static_cast<std::uint16_t>(r.value);
      return static_cast<int>(r.value);
    }
    report_on_handle(handle, r.error, DosOp::kRead);
    // Only a lock held by another node goes away by waiting; a refusal for the file's
    // permissions is reported once.
    if (r.error != kErrAccessDenied || !r.locked) return -1;
  }
  return -1;
}

void dos_write(int handle, const void* buffer, std::uint16_t count) {
  DosFileState& s = dos_file_state();
  platform::FileResult r = platform::files().write(handle, buffer, count);
  if (r.ok())
    s.result = static_cast<std::uint16_t>(r.value);
  else
    report_on_handle(handle, r.error, DosOp::kWrite);
  s.short_write = s.result != count;
}

namespace {

bool seek_with(int handle, std::int64_t offset, int method, DosOp op) {
  DosFileState& s = dos_file_state();
  platform::FileResult r = platform::files().seek(handle, offset, method);
  if (!r.ok()) {
    report_on_handle(handle, r.error, op);
    return false;
  }
  s.position = static_cast<std::int32_t>(r.value);
  s.result = static_cast<std::uint16_t>(r.value & 0xFFFF);
  return true;
}

}  // namespace

bool dos_seek(int handle, std::int32_t offset, int method) {
  return seek_with(handle, offset, method, DosOp::kSeek);
}

bool dos_seek_record(int handle, std::uint16_t record, std::uint16_t size, int method) {
  std::uint32_t offset = static_cast<std::uint32_t>(record) * size;
  return seek_with(handle, offset, method, DosOp::kRecordSeek);
}

void dos_close(int handle) { platform::files().close(handle); }

void dos_delete(std::string_view name) {
  if (!take_name(name)) return;
  int err = platform::files().remove(dos_name());
  if (err)
    dos_file_state().last_error = static_cast<std::uint16_t>(err);
  else
    door_directory_removed(dos_name());
}

bool dos_rename(std::string_view from, std::string_view to) {
  while (!to.empty() && static_cast<unsigned char>(to.back()) <= ' ') to.remove_suffix(1);
  console::PString<64> target = to;
  if (target.empty() || !take_name(from)) return false;
  int err = platform::files().rename(dos_name(), target.view());
  if (err) {
    dos_file_state().last_error = static_cast<std::uint16_t>(err);
    return false;
  }
  door_directory_removed(dos_name());
  door_directory_added(target.view());
  return true;
}

bool file_exists(std::string_view name) {
  if (!take_name(name)) return false;
  return platform::files().exists(dos_name());
}

std::int32_t dos_file_length(int handle) {
  platform::FileResult r = platform::files().length(handle);
  if (!r.ok()) {
    dos_file_state().last_error = static_cast<std::uint16_t>(r.error);
    return -1;
  }
  return static_cast<std::int32_t>(r.value);
}

void seek_text_end(int handle) {
  std::int32_t size = dos_file_length(handle);
  if (size <= 0) {
    dos_seek(handle, 0, 2);
    return;
  }
  std::int32_t block = (size - 1) / kTextBlock * kTextBlock;
  if (!dos_seek(handle, block, 0)) return;
  std::uint8_t data[kTextBlock];
  int n = dos_read(handle, data, kTextBlock);
  if (n < 0) {
    // The last block could not be read: never write over it, append after it.
    dos_seek(handle, 0, 2);
    return;
  }
  // Only the end-of-file marks at the very end are the end: a 26 with text after it is data
  // that an append must never write over.
  int at = n;
  while (at > 0 && data[at - 1] == kEndOfFile) --at;
  dos_seek(handle, block + at, 0);
}

bool dos_commit(int handle) {
  int err = platform::files().commit(handle);
  if (err) dos_file_state().last_error = static_cast<std::uint16_t>(err);
  return err == 0;
}

bool dos_replace(std::string_view from, std::string_view to) {
  while (!to.empty() && static_cast<unsigned char>(to.back()) <= ' ') to.remove_suffix(1);
  console::PString<64> target = to;
  if (target.empty() || !take_name(from)) return false;
  int err = platform::files().replace(dos_name(), target.view());
  if (err) {
    dos_file_state().last_error = static_cast<std::uint16_t>(err);
    return false;
  }
  door_directory_removed(dos_name());
  door_directory_added(target.view());
  return true;
}

bool dos_lock(int handle, std::uint32_t offset, std::uint32_t length) {
  int err = platform::files().lock(handle, offset, length);
  if (err) dos_file_state().last_error = static_cast<std::uint16_t>(err);
  return err == 0;
}

void dos_unlock(int handle, std::uint32_t offset, std::uint32_t length) {
  platform::files().unlock(handle, offset, length);
}

void name_handle(int handle) {
  DosFileState& s = dos_file_state();
  if (handle >= kFirstNamedHandle && handle <= kLastNamedHandle)
    s.last_dos_file = s.handle_names[handle - kFirstNamedHandle];
  console::console_state().param4 = s.last_dos_file;
}

int open_or_fail(std::string_view name, int access, std::uint16_t code) {
  int handle = dos_open(name, access);
  if (handle < 0) open_failed(code);
  return handle;
}

namespace {

// Ends the door with a message about the file behind handle ($4$) and two numbers ($5W$ and
// $6W$).
[[noreturn]] void fail_on_file(int handle, std::uint16_t p5, std::uint16_t p6,
                               std::string_view message) {
  console::ConsoleState& c = console::console_state();
  name_handle(handle);
  c.param5 = p5;
  c.param6 = p6;
  fail(message);
}

}  // namespace

void verified_read(int handle, void* buffer, std::uint16_t count) {
  console::console_state().param7 = dos_file_state().position;
  int n = dos_read(handle, buffer, count);
  if (n != count)
    fail_on_file(handle, count, static_cast<std::uint16_t>(n),
                 "READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
}

void verified_write(int handle, const void* buffer, std::uint16_t count) {
  DosFileState& s = dos_file_state();
  dos_write(handle, buffer, count);
  if (s.short_write) fail_on_file(handle, s.result, count, "WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

namespace {

// Seeks to record `index` of `size` bytes; a record beyond the end is fatal.
void seek_to_record(int handle, std::uint16_t index, std::uint16_t size,
                    std::string_view beyond_end) {
  int records = record_count(handle, size);
  if (index > records) fail_on_file(handle, index, static_cast<std::uint16_t>(records), beyond_end);
  dos_seek_record(handle, index, size, 0);
}

}  // namespace

void read_record_on(int handle, std::uint16_t index, void* buffer, std::uint16_t size) {
  seek_to_record(handle, index, size, "ATTEMPTED READ BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
  verified_read(handle, buffer, size);
}

void write_record_on(int handle, std::uint16_t index, const void* buffer, std::uint16_t size) {
  seek_to_record(handle, index, size, "ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
  verified_write(handle, buffer, size);
}

void read_record(std::string_view name, std::uint16_t index, void* buffer, std::uint16_t size) {
  int handle = open_or_fail(name, 0, 9999);
  read_record_on(handle, index, buffer, size);
  dos_close(handle);
}

void write_record(std::string_view name, std::uint16_t index, const void* buffer,
                  std::uint16_t size) {
  int handle = open_or_fail(name, 2, 9998);
  write_record_on(handle, index, buffer, size);
  dos_close(handle);
}

}  // namespace board
