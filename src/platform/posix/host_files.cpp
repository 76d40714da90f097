// The DOS file services on Linux: DOS paths resolved to host paths (drive letters through
// PORCHLIGHT_DRIVE_X, components matched exactly, then without regard to case), a DOS-style
// handle table, errno turned into DOS error codes, and fcntl record locks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/posix/host.h"

namespace platform {

namespace {

int dos_error_of(int err) {
  switch (err) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EDEADLK:
      return kDosAccessDenied;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EBADF:
      return kDosInvalidHandle;
    case EEXIST:
    case ENOTEMPTY:
      return kDosFileExists;
    case ENOSPC:
    case EDQUOT:
      return kDosDiskFull;
    case EXDEV:
      return kDosNotSameDevice;
    case EINVAL:
    case ESPIPE:
      return kDosSeekError;
    default:
      return kDosGeneralFailure;
  }
}

FileResult failure(int dos_error) { return FileResult{0, dos_error}; }
FileResult from_errno() { return failure(dos_error_of(errno)); }

bool same_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool stat_of(const std::string& path, struct stat& st) {
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case (the first in byte
// order when several do, so the choice is the same every run); "" when none.
std::string match_without_case(const std::string& dir, std::string_view name, bool want_dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (!same_without_case(entry, name)) continue;
    if (want_dir) {
      struct stat st;
      if (!stat_of(join(dir, entry), st) || !S_ISDIR(st.st_mode)) continue;
    }
    if (best.empty() || entry < best) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

enum class Want { kExisting, kNew };

HostPath resolve(std::string_view dos_path, Want want) {
  std::size_t nul = dos_path.find('\0');
  if (nul != std::string_view::npos) dos_path = dos_path.substr(0, nul);
  std::string p(dos_path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) return {{}, kDosFileNotFound};

  std::string base;  // taken as it is, never matched without case
  std::string rest;
  unsigned char first = static_cast<unsigned char>(p[0]);
  if (p.size() >= 2 && p[1] == ':' &&
      ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
    char drive = static_cast<char>(first >= 'a' ? first - 32 : first);
    base = env_value(std::string("PORCHLIGHT_DRIVE_") + drive);
    if (base.empty()) return {{}, kDosPathNotFound};
    rest = p.substr(2);
  } else if (p[0] == '/') {
    base = "/";
    rest = p.substr(1);
  } else {
    rest = p;
  }

  std::vector<std::string_view> parts;
  std::string_view r(rest);
  while (!r.empty()) {
    std::size_t slash = r.find('/');
    std::string_view part = r.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    r.remove_prefix(slash + 1);
  }

  struct stat st;
  if (parts.empty()) {
    if (!stat_of(base, st)) return {{}, kDosPathNotFound};
    return {base.empty() ? std::string(".") : base, 0};
  }

  // Most names are given as they are on disk: one stat settles them.
  std::string exact = base;
  for (std::string_view part : parts) exact = join(exact, part);
  if (want == Want::kExisting && stat_of(exact, st)) return {exact, 0};

  std::string cur = base;
  if (!base.empty() && (!stat_of(base, st) || !S_ISDIR(st.st_mode))) return {{}, kDosPathNotFound};
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view part = parts[i];
    std::string candidate = join(cur, part);
    if (stat_of(candidate, st)) {
      if (!S_ISDIR(st.st_mode)) return {{}, kDosPathNotFound};
      cur = candidate;
      continue;
    }
    if (part == "." || part == "..") return {{}, kDosPathNotFound};
    std::string found = match_without_case(cur, part, true);
    if (found.empty()) return {{}, kDosPathNotFound};
    cur = join(cur, found);
  }
  std::string_view last = parts.back();
  std::string candidate = join(cur, last);
  if (stat_of(candidate, st)) return {candidate, 0};
  std::string found = match_without_case(cur, last, false);
  if (!found.empty()) return {join(cur, found), 0};
  if (want == Want::kExisting) return {{}, kDosFileNotFound};
  return {candidate, 0};
}

// Whether a process other than this one holds a lock that conflicts with a lock of `type`
// on the region (F_RDLCK: only write locks conflict; F_WRLCK: any lock does).
bool conflicting_lock(int fd, short whence, off_t start, off_t length, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = whence;
  fl.l_start = start;
  fl.l_len = length;
  if (::fcntl(fd, F_GETLK, &fl) == -1) return false;
  return fl.l_type != F_UNLCK;
}

int set_lock(int fd, short type, std::uint64_t offset, std::uint64_t length, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  while (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == -1) {
    if (errno != EINTR) return dos_error_of(errno);
  }
  return 0;
}

// Record locks belong to the process and the file, and closing ANY descriptor of a file
// drops all of the process's locks on it.  So a descriptor whose file still has locks held
// through another handle is kept open until those locks go.
class HostFiles : public Files {
 public:
  ~HostFiles() override {
    for (Handle& h : handles_)
      if (h.fd >= 0) ::close(h.fd);
    for (auto& [key, inode] : inodes_)
      for (int fd : inode.pending_close) ::close(fd);
  }

  FileResult open(std::string_view path, int access) override {
    int flags;
    switch (access) {
      case 0:
        flags = O_RDONLY;
        break;
      case 1:
        flags = O_WRONLY;
        break;
      case 2:
        flags = O_RDWR;
        break;
      default:
        return failure(kDosInvalidAccess);
    }
    HostPath hp = resolve(path, Want::kExisting);
    if (hp.error) return failure(hp.error);
    struct stat st;
    if (stat_of(hp.path, st) && S_ISDIR(st.st_mode)) return failure(kDosAccessDenied);
    return adopt(::open(hp.path.c_str(), flags | O_CLOEXEC | O_NOCTTY), access);
  }

  FileResult create(std::string_view path) override {
    HostPath hp = resolve(path, Want::kNew);
    if (hp.error) return failure(hp.error);
    return adopt(::open(hp.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666),
                 2);
  }

  FileResult create_new(std::string_view path) override {
    HostPath hp = resolve(path, Want::kNew);
    if (hp.error) return failure(hp.error);
    return adopt(::open(hp.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666),
                 2);
  }

  FileResult read(int handle, void* buffer, std::size_t count) override {
    Handle* h = find(handle);
    if (!h) return failure(kDosInvalidHandle);
    if (h->access == 1) return failure(kDosAccessDenied);
    if (count > 0 && conflicting_lock(h->fd, SEEK_CUR, 0, static_cast<off_t>(count), F_RDLCK))
      return failure(kDosAccessDenied);
    ssize_t n;
    do {
      n = ::read(h->fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return from_errno();
    return FileResult{n, 0};
  }

  FileResult write(int handle, const void* buffer, std::size_t count) override {
    Handle* h = find(handle);
    if (!h) return failure(kDosInvalidHandle);
    if (h->access == 0) return failure(kDosAccessDenied);
    if (count == 0) return truncate_here(*h);
    if (conflicting_lock(h->fd, SEEK_CUR, 0, static_cast<off_t>(count), F_WRLCK))
      return failure(kDosAccessDenied);
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::write(h->fd, p + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // A full disk is a short write without an error, as on DOS.
        if (errno == ENOSPC || errno == EDQUOT || done > 0) break;
        return from_errno();
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return FileResult{static_cast<std::int64_t>(done), 0};
  }

  FileResult seek(int handle, std::int64_t offset, int method) override {
    Handle* h = find(handle);
    if (!h) return failure(kDosInvalidHandle);
    int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : -1;
    if (whence < 0) return failure(kDosInvalidFunction);
    off_t pos = ::lseek(h->fd, static_cast<off_t>(offset), whence);
    if (pos < 0) return from_errno();
    return FileResult{pos, 0};
  }

  int close(int handle) override {
    Handle* h = find(handle);
    if (!h) return kDosInvalidHandle;
    Inode& inode = inodes_[h->key];
    for (const auto& [offset, length] : h->locks) {
      set_lock(h->fd, F_UNLCK, offset, length, false);
      --inode.lock_count;
    }
    if (inode.lock_count > 0) {
      inode.pending_close.push_back(h->fd);
    } else {
      ::close(h->fd);
      for (int fd : inode.pending_close) ::close(fd);
      inodes_.erase(h->key);
    }
    *h = Handle{};
    return 0;
  }

  int remove(std::string_view path) override {
    HostPath hp = resolve(path, Want::kExisting);
    if (hp.error) return hp.error;
    struct stat st;
    if (stat_of(hp.path, st) && S_ISDIR(st.st_mode)) return kDosAccessDenied;
    return ::unlink(hp.path.c_str()) == 0 ? 0 : dos_error_of(errno);
  }

  int rename(std::string_view from, std::string_view to) override {
    HostPath src = resolve(from, Want::kExisting);
    if (src.error) return src.error;
    HostPath dst = resolve(to, Want::kNew);
    if (dst.error) return dst.error;
    struct stat a, b;
    if (stat_of(dst.path, b)) {
      // Only a change of case of the same file may land on an existing name.
      if (!stat_of(src.path, a) || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return kDosAccessDenied;
    }
    return ::rename(src.path.c_str(), dst.path.c_str()) == 0 ? 0 : dos_error_of(errno);
  }

  bool exists(std::string_view path) override { return resolve(path, Want::kExisting).error == 0; }

  FileResult length(int handle) override {
    Handle* h = find(handle);
    if (!h) return failure(kDosInvalidHandle);
    struct stat st;
    if (::fstat(h->fd, &st) != 0) return from_errno();
    return FileResult{st.st_size, 0};
  }

  int lock(int handle, std::uint64_t offset, std::uint64_t length) override {
    Handle* h = find(handle);
    if (!h) return kDosInvalidHandle;
    int err = set_lock(h->fd, h->access == 0 ? F_RDLCK : F_WRLCK, offset, length, true);
    if (err) return err;
    h->locks.emplace_back(offset, length);
    ++inodes_[h->key].lock_count;
    return 0;
  }

  int unlock(int handle, std::uint64_t offset, std::uint64_t length) override {
    Handle* h = find(handle);
    if (!h) return kDosInvalidHandle;
    int err = set_lock(h->fd, F_UNLCK, offset, length, false);
    if (err) return err;
    auto it = std::find(h->locks.begin(), h->locks.end(), std::make_pair(offset, length));
    if (it == h->locks.end()) return 0;
    h->locks.erase(it);
    Inode& inode = inodes_[h->key];
    if (--inode.lock_count <= 0) {
      inode.lock_count = 0;
      for (int fd : inode.pending_close) ::close(fd);
      inode.pending_close.clear();
    }
    return 0;
  }

  bool locked_by_other(int handle, std::uint64_t offset, std::uint64_t length) override {
    Handle* h = find(handle);
    if (!h) return false;
    return conflicting_lock(h->fd, SEEK_SET, static_cast<off_t>(offset), static_cast<off_t>(length),
                            F_RDLCK);
  }

  std::string current_directory() override {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
      if (errno != ERANGE) return ".";
      buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
  }

  HostPath host_path(std::string_view path) override { return resolve(path, Want::kExisting); }

 private:
  using InodeKey = std::pair<dev_t, ino_t>;
  struct Handle {
    int fd = -1;
    int access = 0;
    InodeKey key{};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> locks;
  };
  struct Inode {
    int lock_count = 0;
    std::vector<int> pending_close;
  };

  Handle* find(int handle) {
    if (handle < kFirstFileHandle || handle >= static_cast<int>(handles_.size())) return nullptr;
    Handle& h = handles_[static_cast<std::size_t>(handle)];
    return h.fd >= 0 ? &h : nullptr;
  }

  // Gives a freshly opened descriptor the lowest free handle from 5 up.
  FileResult adopt(int fd, int access) {
    if (fd < 0) return from_errno();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      FileResult r = from_errno();
      ::close(fd);
      return r;
    }
    std::size_t slot = kFirstFileHandle;
    while (slot < handles_.size() && handles_[slot].fd >= 0) ++slot;
    if (slot >= static_cast<std::size_t>(kMaxFileHandles)) {
      ::close(fd);
      return failure(kDosTooManyOpenFiles);
    }
    if (slot >= handles_.size()) handles_.resize(slot + 1);
    Handle& h = handles_[slot];
    h.fd = fd;
    h.access = access;
    h.key = {st.st_dev, st.st_ino};
    h.locks.clear();
    return FileResult{static_cast<std::int64_t>(slot), 0};
  }

  // A write of 0 bytes: the file ends at the current position (DOS's way to truncate).
  // Only data that is cut away counts against other processes' locks.
  FileResult truncate_here(Handle& h) {
    off_t pos = ::lseek(h.fd, 0, SEEK_CUR);
    struct stat st;
    if (pos < 0 || ::fstat(h.fd, &st) != 0) return from_errno();
    if (pos == st.st_size) return FileResult{0, 0};
    if (pos < st.st_size && conflicting_lock(h.fd, SEEK_SET, pos, st.st_size - pos, F_WRLCK))
      return failure(kDosAccessDenied);
    if (::ftruncate(h.fd, pos) != 0) return from_errno();
    return FileResult{0, 0};
  }

  std::vector<Handle> handles_;
  std::map<InodeKey, Inode> inodes_;
};

}  // namespace

Files& host_files() {
  static HostFiles files;
  return files;
}

Files* new_host_files() { return new HostFiles(); }

std::string make_temp_directory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/porchlight-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return {};
  return std::string(buf.data());
}

}  // namespace platform
