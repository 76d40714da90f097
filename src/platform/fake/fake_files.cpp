// The test files: host files kept inside a temporary directory, with count-down faults and
// a lock that "another process" holds.
#include "platform/fake/fake_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/clock.h"

namespace platform {

namespace {

// Passes DOS file calls on to real host files and lets a test make chosen ones go wrong. An open,
// create, read or write is counted first, then checked against an armed fault; reads and writes
// are also checked against the pretended lock before real_ does the work. Successful opens and
// creates are recorded in open_, which is how a lock given by file name is matched to a handle.
// clear_faults disarms faults, hold and refusals but leaves files open and counters as they are.
constexpr std::uint32_t kLockRetryMs = 100;

bool overlaps(std::uint64_t a, std::uint64_t a_len, std::uint64_t b, std::uint64_t b_len) {
  // A length of 0 reaches to the end and beyond.
  std::uint64_t a_end = a_len ? a + a_len : UINT64_MAX;
  // The ends are exclusive, so neighbours do not meet: 10 bytes at 0 and 5 at 10 are apart, while
  // 5 at 9 overlap the first.
  std::uint64_t b_end = b_len ? b + b_len : UINT64_MAX;
  return a < b_end && b < a_end;
}

}  // namespace

// Spends the skips first, then the failures: fail_read(3, e, 2) arms skip 2 and remaining 2, so
// reads 1 and 2 pass, 3 and 4 fail, and 5 passes. A negative remaining is not counted down and
// keeps firing.
bool FakeFiles::Fault::fires() {
  if (remaining == 0) return false;
  if (skip > 0) {
    --skip;
    return false;
  }
  if (remaining > 0) --remaining;
  return true;
}

FakeFiles::FakeFiles() : dir_(make_temp_directory()), real_(new_host_files()) {}

FakeFiles::~FakeFiles() {
  delete real_;  // closes what the test left open
  std::error_code ec;
  // The error_code form does not throw on a file system error, which would end the program from a
  // destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// Joins the name on as it is, without DOS path translation. The test helpers below use it to reach
// the disk directly, past the faults, holds and counters.
std::string FakeFiles::path(std::string_view name) const { return dir_ + "/" + std::string(name); }

void FakeFiles::write_file(std::string_view name, std::string_view bytes) {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string FakeFiles::read_file(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FakeFiles::has_file(std::string_view name) const {
  std::error_code ec;
  return std::filesystem::exists(path(name), ec);
}

void FakeFiles::make_dir(std::string_view name) {
  std::error_code ec;
  std::filesystem::create_directories(path(name), ec);
}

// nth counts from this call, 1 being the next open. fail_open_locked arms the same open_fault_, so
// the later call replaces the earlier.
void FakeFiles::fail_open(int nth, int dos_error, int times) {
  open_fault_ = Fault{nth - 1, times, dos_error, 0};
}
void FakeFiles::fail_create(int nth, int dos_error, int times) {
  create_fault_ = Fault{nth - 1, times, dos_error, 0};
}
void FakeFiles::fail_read(int nth, int dos_error, int times) {
  read_fault_ = Fault{nth - 1, times, dos_error, 0};
}
void FakeFiles::fail_open_locked(int nth, int times) {
  open_fault_ = Fault{nth - 1, times, kDosAccessDenied, 0, true};
}
void FakeFiles::fail_read_locked(int nth, int times) {
  read_fault_ = Fault{nth - 1, times, kDosAccessDenied, 0, true};
}
void FakeFiles::fail_write(int nth, int dos_error, int times) {
  write_fault_ = Fault{nth - 1, times, dos_error, 0};
}
void FakeFiles::short_write(int nth, std::size_t bytes) {
  short_fault_ = Fault{nth - 1, 1, 0, bytes};
}

void FakeFiles::hold_lock(std::string_view name, std::uint64_t offset, std::uint64_t length,
                          int attempts) {
  hold_ = Hold{true, {}, std::string(name), offset, length, attempts};
}

void FakeFiles::clear_faults() {
  open_fault_ = create_fault_ = read_fault_ = write_fault_ = short_fault_ = Fault{};
  hold_ = Hold{};
  refused_.clear();
}

std::string FakeFiles::place(std::string_view dos_path) const {
  bool absolute = !dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/');
  bool drive = dos_path.size() >= 2 && dos_path[1] == ':';
  // A.DAT lands in dir_, while C:A.DAT, a rooted path or an empty one goes to real_ unchanged.
  if (dos_path.empty() || absolute || drive) return std::string(dos_path);
  return dir_ + "/" + std::string(dos_path);
}

std::string FakeFiles::host_of(int handle) const {
  for (const Open& o : open_)
    if (o.handle == handle) return o.host;
  return {};
}

std::uint64_t FakeFiles::position(int handle) {
  // Moving 0 bytes from the current position (method 1) reads the position without changing it; a
  // failed seek counts as 0.
  FileResult r = real_->seek(handle, 0, 1);
  return r.ok() ? static_cast<std::uint64_t>(r.value) : 0;
}

bool FakeFiles::held(int handle, std::uint64_t offset, std::uint64_t count) {
  if (!hold_.active) return false;
  // The held name is resolved at the first check and then kept. While it cannot be resolved
  // nothing is held, and the next check tries again.
  if (hold_.host.empty()) {
    HostPath hp = real_->host_path(place(hold_.name));
    if (hp.error) return false;
    hold_.host = hp.path;
  }
  if (host_of(handle) != hold_.host) return false;
  if (!overlaps(offset, count, hold_.offset, hold_.length)) return false;
  // Only a matching file and range use up an attempt, and the last one still answers true: with 2
  // attempts, two checks are refused and the third passes.
  if (hold_.attempts > 0 && --hold_.attempts == 0) hold_.active = false;
  return true;
}

FileResult FakeFiles::adopt(FileResult r, std::string_view path) {
  if (r.ok()) {
    HostPath hp = real_->host_path(place(path));
    open_.push_back(Open{static_cast<int>(r.value), hp.path});
  }
  return r;
}

FileResult FakeFiles::open(std::string_view path, int access) {
  ++opens_;
  if (open_fault_.fires()) return open_fault_.result();
  for (const Refused& r : refused_) {
    // A read-only open (access 0) gets past a refusal that does not cover reads.
    if (access == 0 && !r.reads_too) continue;
    // Both names are compared as host paths, so two DOS spellings that resolve to one file match.
    const HostPath a = real_->host_path(place(path));
    const HostPath b = real_->host_path(place(r.name));
    if (a.error == 0 && b.error == 0 && a.path == b.path)
      return FileResult{0, kDosAccessDenied, false, true};
  }
  return adopt(real_->open(place(path), access), path);
}

FileResult FakeFiles::create(std::string_view path) {
  ++creates_;
  if (create_fault_.fires()) return create_fault_.result();
  return adopt(real_->create(place(path)), path);
}

FileResult FakeFiles::create_new(std::string_view path) {
  ++creates_;
  if (create_fault_.fires()) return create_fault_.result();
  return adopt(real_->create_new(place(path)), path);
}

FileResult FakeFiles::create_fresh(std::string_view path) {
  ++creates_;
  if (create_fault_.fires()) return create_fault_.result();
  return adopt(real_->create_fresh(place(path)), path);
}

FileResult FakeFiles::read(int handle, void* buffer, std::size_t count) {
  ++reads_;
  if (read_fault_.fires()) return read_fault_.result();
  // overlaps takes a length of 0 as reaching to the end, so an empty read must skip the check.
  if (count > 0 && held(handle, position(handle), count))
    return FileResult{0, kDosAccessDenied, true};
  return real_->read(handle, buffer, count);
}

FileResult FakeFiles::write(int handle, const void* buffer, std::size_t count) {
  ++writes_;
  if (write_fault_.fires()) return FileResult{0, write_fault_.error};
  if (held(handle, position(handle), count)) return FileResult{0, kDosAccessDenied, true};
  // Writes refused above do not count towards nth here. With a limit of 3, a write of 10 passes 3
  // bytes on; with 0, it reports success with nothing written and real_ is not called.
  if (short_fault_.fires()) {
    std::size_t n = std::min(count, short_fault_.bytes);
    return n ? real_->write(handle, buffer, n) : FileResult{0, 0};
  }
  return real_->write(handle, buffer, count);
}

FileResult FakeFiles::seek(int handle, std::int64_t offset, int method) {
  return real_->seek(handle, offset, method);
}

int FakeFiles::close(int handle) {
  // host_of returns the first match, so an entry left behind would hide a later file given the
  // same handle number.
  open_.erase(
      std::remove_if(open_.begin(), open_.end(), [&](const Open& o) { return o.handle == handle; }),
      open_.end());
  return real_->close(handle);
}

int FakeFiles::remove(std::string_view path) { return real_->remove(place(path)); }

int FakeFiles::rename(std::string_view from, std::string_view to) {
  return real_->rename(place(from), place(to));
}

int FakeFiles::replace(std::string_view from, std::string_view to) {
  return real_->replace(place(from), place(to));
}

bool FakeFiles::exists(std::string_view path) { return real_->exists(place(path)); }

bool FakeFiles::directory_stamp(std::string_view dir, DirectoryStamp& stamp) {
  // place leaves an empty path empty, so the temporary directory is put in here.
  return real_->directory_stamp(dir.empty() ? dir_ : place(dir), stamp);
}

bool FakeFiles::list_directory(std::string_view dir,
                               const std::function<void(std::string_view, std::uint64_t)>& each,
                               DirectoryStamp& stamp) {
  return real_->list_directory(dir.empty() ? dir_ : place(dir), each, stamp);
}

int FakeFiles::commit(int handle) {
  ++commits_;
  return real_->commit(handle);
}

FileResult FakeFiles::length(int handle) { return real_->length(handle); }

FileResult FakeFiles::file_number(int handle) { return real_->file_number(handle); }

// Never refused for want of room, as on a real disk: a fault injected on writes passes it by.
int FakeFiles::truncate(int handle, std::uint64_t length) {
  return real_->truncate(handle, length);
}

int FakeFiles::lock(int handle, std::uint64_t offset, std::uint64_t length) {
  // A hold of kForever is refused at once instead of waited for. A counted hold is waited out
  // below: 3 attempts mean three sleeps, 300 ms on the installed clock, and then real_ takes the
  // lock.
  if (hold_.active && hold_.attempts == kForever && held(handle, offset, length))
    return kDosAccessDenied;
  while (held(handle, offset, length)) clock().sleep_ms(kLockRetryMs);
  return real_->lock(handle, offset, length);
}

int FakeFiles::unlock(int handle, std::uint64_t offset, std::uint64_t length) {
  return real_->unlock(handle, offset, length);
}

bool FakeFiles::locked_by_other(int handle, std::uint64_t offset, std::uint64_t length) {
  // Asking also uses up an attempt of a counted hold, and real_ is asked only when the hold does
  // not match.
  return held(handle, offset, length) || real_->locked_by_other(handle, offset, length);
}

HostPath FakeFiles::host_path(std::string_view path) { return real_->host_path(place(path)); }

}  // namespace platform
