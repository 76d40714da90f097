// The retrying DOS file layer: shared opens retried while another node holds the file, one
// report line and a 3-second pause per DOS error, the names behind handles 2 to 10, and the
// verified reads and writes whose failures end the door.  Owns DosFileState.
#include "board/dos_files.h"

#include <algorithm>
#include <string>

#include "board/control_files.h"
#include "board/door_directory.h"
#include "board/errors.h"
#include "board/host_paths.h"
#include "console/console_state.h"
#include "line/local_screen.h"
#include "line/serial.h"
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
  line::serial_push();  // what the caller was sent does not wait out the pause
  platform::clock().sleep_ms(kReportPauseMs);
}

namespace {

// A read refused for its permissions would otherwise look like a missing file: it is
// reported where the sysop looks, once for each file.
void note_refused_read() {
  DosFileState& s = dos_file_state();
  const std::string name = s.last_dos_file.str();
  if (!s.report_refusals || read_refused(name)) return;
  s.refused_reads.push_back(name);
  const std::uint16_t error = s.last_error;
  report_refused_read(name);
  // The caller's messages are about this file, not about the logs the report wrote.
  s.last_dos_file = name;
  s.last_error = error;
  s.last_refused = true;
}

// report_refusal: a read refused for its permissions is reported here (callers that end
// the door over it say so themselves).
int open_with(std::string_view name, int access, bool report_refusal) {
  DosFileState& s = dos_file_state();
  s.last_refused = false;
  if (!take_name(name)) return -1;
  if (s.retry_count < 1) return -1;
  for (int attempt = 0; attempt < s.retry_count; ++attempt) {
    // Host opens never deny other nodes anything: that is DOS's share mode deny-none.
    platform::FileResult r = platform::files().open(dos_name(), access);
    if (r.ok()) {
      // Readable again (the sysop mended its permissions): a later refusal is news.
      std::erase(s.refused_reads, s.last_dos_file.str());
      return opened(r);
    }
    s.last_error = static_cast<std::uint16_t>(r.error);
    if (r.error == kErrFileNotFound) {
      s.result = s.last_error;
      return -1;
    }
    report_dos_error(DosOp::kOpen);
    if (r.error == kErrPathNotFound) return -1;
    // A file refused for its permissions stays refused: only another node's lock is worth
    // waiting for.
    if (r.error == kErrAccessDenied && !r.locked) {
      s.last_refused = r.refused;
      if (r.refused && access == 0 && report_refusal) note_refused_read();
      return -1;
    }
  }
  return -1;
}

}  // namespace

int dos_open(std::string_view name, int access) { return open_with(name, access, true); }

bool read_refused(std::string_view name) {
  for (const std::string& n : dos_file_state().refused_reads)
    if (n == name) return true;
  return false;
}

namespace {

enum class Create { kOrTruncate, kOnlyNew, kFresh };

int create_with(std::string_view name, Create how) {
  DosFileState& s = dos_file_state();
  if (!take_name(name)) return -1;
  platform::Files& files = platform::files();
  const bool only_new = how == Create::kOnlyNew;
  platform::FileResult r = only_new                ? files.create_new(dos_name())
                           : how == Create::kFresh ? files.create_fresh(dos_name())
                                                   : files.create(dos_name());
  s.last_refused = r.error == kErrAccessDenied && r.refused;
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

int dos_create(std::string_view name) { return create_with(name, Create::kOrTruncate); }

int dos_create_new(std::string_view name) { return create_with(name, Create::kOnlyNew); }

int dos_create_fresh(std::string_view name) { return create_with(name, Create::kFresh); }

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

namespace {

// A rename or a one-step replace: the target's trailing blanks go, an error is kept for the
// caller, and the door's directory reading follows the move.
template <typename Move>
bool move_file(std::string_view from, std::string_view to, Move move) {
  while (!to.empty() && static_cast<unsigned char>(to.back()) <= ' ') to.remove_suffix(1);
  console::PString<64> target = to;
  if (target.empty() || !take_name(from)) return false;
  int err = move(dos_name(), target.view());
  if (err) {
    dos_file_state().last_error = static_cast<std::uint16_t>(err);
    return false;
  }
  door_directory_removed(dos_name());
  door_directory_added(target.view());
  return true;
}

}  // namespace

bool dos_rename(std::string_view from, std::string_view to) {
  return move_file(from, to, [](std::string_view a, std::string_view b) {
    return platform::files().rename(a, b);
  });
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

namespace {

// Where appended text goes: the file's end, less the end-of-file marks that end its last
// block.
struct TextEnd {
  std::int32_t at = 0;
  std::int32_t length = 0;
  // The byte before `at`; -1 when there is none or it could not be read.
  int last = -1;
};

TextEnd find_text_end(int handle) {
  TextEnd end;
  end.length = dos_file_length(handle);
  if (end.length <= 0) {
    dos_seek(handle, 0, 2);
    end.at = end.length = dos_file_state().position;
    return end;
  }
  std::int32_t block = (end.length - 1) / kTextBlock * kTextBlock;
  end.at = end.length;
  if (!dos_seek(handle, block, 0)) return end;
  std::uint8_t data[kTextBlock];
  int n = dos_read(handle, data, kTextBlock);
  if (n < 0) {
    // The last block could not be read: never write over it, append after it.
    dos_seek(handle, 0, 2);
    return end;
  }
  // Only the end-of-file marks at the very end are the end: a 26 with text after it is data
  // that an append must never write over.
  int at = n;
  while (at > 0 && data[at - 1] == kEndOfFile) --at;
  end.at = block + at;
  if (at > 0) {
    end.last = data[at - 1];
  } else if (block > 0 && dos_seek(handle, block - 1, 0)) {
    std::uint8_t before = 0;
    if (dos_read(handle, &before, 1) == 1) end.last = before;
  }
  dos_seek(handle, end.at, 0);
  return end;
}

}  // namespace

void seek_text_end(int handle) { find_text_end(handle); }

int dos_open_append(std::string_view name) {
  if (file_exists(name)) {
    const int handle = dos_open(name, 2);
    // Gone between the test and the open (another node deleted it): it is started anew.
    if (handle >= 0 || dos_file_state().last_error != kErrFileNotFound) return handle;
  }
  return dos_create(name);
}

bool dos_append_text(int handle, std::string_view text) {
  DosFileState& s = dos_file_state();
  const TextEnd end = find_text_end(handle);
  std::string out;
  // A line feed ends a line for every reader of these files; a CR alone does not.
  if (end.last >= 0 && end.last != '\n') out = end.last == '\r' ? "\n" : "\r\n";
  out.append(text);
  std::string_view rest = out;
  while (!rest.empty()) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(rest.size(), 32768));
    dos_write(handle, rest.data(), n);
    if (s.short_write) break;
    rest.remove_prefix(n);
  }
  if (!s.short_write) return true;
  // Taken back whole, end-of-file marks and all; cutting a file needs no room on the disk.
  const std::uint16_t result = s.result;
  platform::Files& files = platform::files();
  files.truncate(handle, static_cast<std::uint64_t>(end.at));
  if (end.length > end.at && files.seek(handle, end.at, 0).ok()) {
    const std::string marks(static_cast<std::size_t>(end.length - end.at),
                            static_cast<char>(kEndOfFile));
    const platform::FileResult w = files.write(handle, marks.data(), marks.size());
    if (!w.ok() || w.value != static_cast<std::int64_t>(marks.size()))
      files.truncate(handle, static_cast<std::uint64_t>(end.at));
  }
  s.result = result;
  s.short_write = true;
  return false;
}

bool dos_commit(int handle) {
  int err = platform::files().commit(handle);
  if (err) dos_file_state().last_error = static_cast<std::uint16_t>(err);
  return err == 0;
}

bool dos_replace(std::string_view from, std::string_view to) {
  return move_file(from, to, [](std::string_view a, std::string_view b) {
    return platform::files().replace(a, b);
  });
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
  // A refusal is the fatal message itself, not a report before it.
  int handle = open_with(name, access, false);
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
