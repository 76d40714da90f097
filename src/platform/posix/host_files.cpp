// The DOS file services on Linux: DOS paths resolved to host paths (drive letters through
// PORCHLIGHT_DRIVE_X, components matched exactly, then without regard to case against the
// directory's names, kept while it is unchanged), a DOS-style handle table, errno turned
// into DOS error codes, and fcntl record locks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "platform/ascii.h"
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
    case EFBIG:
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
// Access denied because another process holds a lock on the region.
FileResult held_by_other() { return FileResult{0, kDosAccessDenied, true}; }
FileResult from_errno() {
  FileResult r = failure(dos_error_of(errno));
  r.refused = errno == EACCES || errno == EPERM;
  return r;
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

bool is_directory(const std::string& dir, std::string_view entry) {
  struct stat st;
  return stat_of(join(dir, entry), st) && S_ISDIR(st.st_mode);
}

std::int64_t ns_of(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A change made in the same tick of the file system's clock as the one before it leaves the
// modification time as it was.  So a directory's names are trusted to stay what they were
// while its time stays only once the clock has moved past that time: every later change is
// then stamped later.  A local file system with fine times stamps a change with the kernel's
// coarse clock (or finer), so a coarse reading past the time, taken before the stat, is
// enough.  Times that are whole milliseconds come from a file system with a coarser clock of
// its own (exFAT's ticks are 10 ms, FAT's 2 s): those wait out a margin, a long one for whole
// seconds.
constexpr std::int64_t kFineMarginNs = 100'000'000;
constexpr std::int64_t kCoarseMarginNs = 3'000'000'000;

// The clocks read before a directory is looked at.
struct Now {
  struct timespec fine = {};
  struct timespec coarse = {};
};

Now now() {
  Now n;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &n.coarse);
  ::clock_gettime(CLOCK_REALTIME, &n.fine);
  return n;
}

bool settled_since(const struct stat& st, const Now& now) {
  const long ns = st.st_mtim.tv_nsec;
  if (ns % 1'000'000 != 0) return ns_of(now.coarse) > ns_of(st.st_mtim);
  const std::int64_t margin = ns == 0 ? kCoarseMarginNs : kFineMarginNs;
  return ns_of(now.fine) - ns_of(st.st_mtim) >= margin;
}

// The stamp of a directory whose stat is st, read at `now` (taken before the stat).
DirectoryStamp stamp_of(const struct stat& st, const Now& now) {
  DirectoryStamp d;
  d.device = static_cast<std::uint64_t>(st.st_dev);
  d.inode = static_cast<std::uint64_t>(st.st_ino);
  d.modified_ns = ns_of(st.st_mtim);
  d.settled = settled_since(st, now);
  return d;
}

// Names matched without regard to case, by directory.  A name that is not there at all (the
// ballot file of a new user no one has voted on) would otherwise cost a full read of the
// directory each time, and the roster looks up thousands of them.  So the names of each
// directory searched are kept by their case-folded form, whatever the size of the directory,
// and used only while the directory still has the device, inode and modification time (ns)
// it had when they were read: a file another node creates, removes or renames changes that
// time.  The exact name is always tried with stat() before the names are consulted, so a
// file of that name is never missed.
class DirectoryNames {
 public:
  // The entry of `dir` whose name equals `name` without regard to case, for a directory
  // only when want_dir (the first in byte order when several do, so the choice is the same
  // every run); "" when none.
  std::string match(const std::string& dir, std::string_view name, bool want_dir) {
    const Listing* listing = nullptr;
    for (int attempt = 0;; ++attempt) {
      const Now when = now();  // before the stat, so the margin errs long
      struct stat st;
      if (!stat_of(dir, st)) return {};
      listing = kept(st);
      if (listing) break;
      // The stat came first: whatever changes from here on changes the time the names are
      // kept with.
      if (settled(st, when)) {
        listing = read_and_keep(dir, st);
        break;
      }
      // Changed within the clock's current tick (the door's own start-up writes, as a
      // rule): for a big directory, waiting out the tick costs less than a pass over it now
      // and another once it settles.  A coarser file-system clock is not waited for.
      if (attempt == kTickWaits || st.st_size < kBigDirectoryBytes ||
          st.st_mtim.tv_nsec % 1'000'000 == 0)
        break;
      wait_a_tick();
    }
    if (!listing) return scan(dir, name, want_dir);

    // The first entry of that name in byte order, so the choice is the same every run.
    std::string best;
    bool found = false;
    auto offer = [&](std::string_view entry) {
      if (found && !(entry < best)) return;
      if (want_dir ? !is_directory(dir, entry) : !present(dir, entry)) return;
      best = std::string(entry);
      found = true;
    };
    const std::uint32_t hash = short_hash(name);
    if (std::binary_search(listing->capitals.begin(), listing->capitals.end(), hash))
      offer(in_case(name, true));
    if (std::binary_search(listing->smalls.begin(), listing->smalls.end(), hash))
      offer(in_case(name, false));
    if (!listing->slots.empty()) {
      const std::size_t size = listing->slots.size();
      for (std::size_t i = folded_hash(name) % size; listing->slots[i] != 0; i = (i + 1) % size) {
        const std::string_view entry = listing->at(listing->slots[i] - 1);
        if (equal_without_case(entry, name)) offer(entry);
      }
    }
    return found ? best : std::string();
  }

 private:
  // Names are kept only once the directory's last change is settled (see settled_since);
  // until then a lookup waits a tick or two for it, or reads the directory.
  // The door looks in a few directories only; the least recently used goes first.
  static constexpr std::size_t kMaxListings = 8;
  static constexpr int kTickWaits = 2;
  static constexpr off_t kBigDirectoryBytes = 64 * 1024;

  // A directory of tens of thousands of ballot files costs a few bytes a name.  Most names
  // are written all in capitals (DOS made them) or all in small letters: such a name is the
  // one asked for, put in that case, so only a 4-byte hash of its folded form is kept, and a
  // hit is made sure of on the disk.  Other names are kept one after another, each ended by
  // a zero byte, with an open-addressed table of their offsets (plus 1; 0 is an empty slot)
  // by the hash of the folded name.
  using Hashes = std::deque<std::uint32_t>;
  struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {};
    std::uint64_t last_used = 0;
    // Sorted.  A deque grows a block at a time, never holding an old copy beside a new one
    // while a big directory is read.
    Hashes capitals;
    Hashes smalls;
    std::string names;
    std::vector<std::uint32_t> slots;
    std::string_view at(std::uint32_t offset) const {
      return std::string_view(names.c_str() + offset);
    }
  };

  static std::size_t folded_hash(std::string_view name) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (char c : name) {
      h ^= static_cast<unsigned char>(ascii_lower(c));
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  static std::uint32_t short_hash(std::string_view name) {
    const std::uint64_t h = folded_hash(name);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }

  // The hashes a name of one case goes into; null for a name of both cases.
  static Hashes* hashes_for(Listing& l, std::string_view entry) {
    bool small = false, capital = false;
    for (char c : entry) {
      small = small || (c >= 'a' && c <= 'z');
      capital = capital || (c >= 'A' && c <= 'Z');
    }
    if (!small) return &l.capitals;
    if (!capital) return &l.smalls;
    return nullptr;
  }

  // The name with its letters A..Z in capitals, or in small letters.
  static std::string in_case(std::string_view name, bool capitals) {
    std::string out(name);
    for (char& c : out) {
      if (capitals && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (!capitals) c = ascii_lower(c);
    }
    return out;
  }

  // An entry of this very name is in the directory (a link counts, wherever it points).
  static bool present(const std::string& dir, std::string_view entry) {
    struct stat st;
    return ::lstat(join(dir, entry).c_str(), &st) == 0;
  }

  // One tick of the coarse clock that stamps changes (at most 10 ms).
  static void wait_a_tick() {
    struct timespec res = {};
    ::clock_getres(CLOCK_REALTIME_COARSE, &res);
    struct timespec pause = {0, std::min<long>(std::max<long>(res.tv_nsec, 1'000'000), 10'000'000)};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }

  static bool settled(const struct stat& st, const Now& at) { return settled_since(st, at); }

  // One pass over the directory as it is now.
  static std::string scan(const std::string& dir, std::string_view name, bool want_dir) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    while (dirent* e = ::readdir(d)) {
      std::string_view entry(e->d_name);
      if (!equal_without_case(entry, name)) continue;
      if (want_dir && !is_directory(dir, entry)) continue;
      if (best.empty() || entry < best) best = std::string(entry);
    }
    ::closedir(d);
    return best;
  }

 public:
  // The door's own change to an entry of the directory `dir`, told just before it is made (`current`) and once it is made (`changed`).  Names still
  // current when the change began stay in use across it: they take the entry made, if any
  // (an entry gone needs nothing: every hit is made sure of on the disk), and the time the
  // change left.  Without this, each file the door makes, renames or removes would cost a
  // new pass over a directory of thousands of ballot files at the next name missed.  A
  // change another process makes after the door's own and within the same tick of the file
  // system's clock leaves that same time and goes unseen until the directory next changes;
  // it matters only to a name asked for in another case than it has on disk.
  bool current(const std::string& dir) {
    struct stat st;
    return !listings_.empty() && stat_of(dir, st) && kept(st) != nullptr;
  }
  void changed(const std::string& dir, bool was_current, std::string_view made) {
    struct stat st;
    if (listings_.empty() || !stat_of(dir, st)) return;
    auto it = listings_.find(key_of(st));
    if (it == listings_.end()) return;
    Listing& l = it->second;
    if (!was_current) {
      listings_.erase(it);
      return;
    }
    if (!made.empty()) {
      Hashes* hashes = hashes_for(l, made);
      if (hashes == nullptr) {  // a name of both cases: read again when next wanted
        listings_.erase(it);
        return;
      }
      const std::uint32_t h = short_hash(made);
      auto at = std::lower_bound(hashes->begin(), hashes->end(), h);
      if (at == hashes->end() || *at != h) hashes->insert(at, h);
    }
    l.mtime = st.st_mtim;
  }

 private:
  // Listings are kept by the directory itself, however a path names it ("", ".", "./").
  using DirectoryKey = std::pair<dev_t, ino_t>;
  static DirectoryKey key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

  // The names kept for the directory whose stat is `st` while it is unchanged.
  const Listing* kept(const struct stat& st) {
    auto it = listings_.find(key_of(st));
    if (it == listings_.end()) return nullptr;
    Listing& l = it->second;
    if (l.mtime.tv_sec == st.st_mtim.tv_sec && l.mtime.tv_nsec == st.st_mtim.tv_nsec) {
      l.last_used = ++uses_;
      return &l;
    }
    listings_.erase(it);
    return nullptr;
  }

  // Reads and keeps the names of `dir`, whose stat is `st`; null when it cannot be read.
  const Listing* read_and_keep(const std::string& dir, const struct stat& st) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return nullptr;
    Listing fresh{st.st_dev, st.st_ino, st.st_mtim, ++uses_, {}, {}, {}, {}};
    std::size_t others = 0;
    while (dirent* e = ::readdir(d)) {
      const std::string_view entry(e->d_name);
      if (Hashes* hashes = hashes_for(fresh, entry)) {
        hashes->push_back(short_hash(entry));
      } else {
        fresh.names.append(entry);
        fresh.names.push_back('\0');
        ++others;
      }
    }
    ::closedir(d);
    std::sort(fresh.capitals.begin(), fresh.capitals.end());
    std::sort(fresh.smalls.begin(), fresh.smalls.end());
    if (others > 0) {
      const std::size_t size = others + others / 2 + 1;
      fresh.slots.assign(size, 0);
      for (std::uint32_t offset = 0; offset < fresh.names.size();) {
        const std::string_view entry = fresh.at(offset);
        std::size_t i = folded_hash(entry) % size;
        while (fresh.slots[i] != 0) i = (i + 1) % size;
        fresh.slots[i] = offset + 1;
        offset += static_cast<std::uint32_t>(entry.size() + 1);
      }
    }
    if (listings_.size() >= kMaxListings) {
      auto oldest = listings_.begin();
      for (auto it = listings_.begin(); it != listings_.end(); ++it)
        if (it->second.last_used < oldest->second.last_used) oldest = it;
      listings_.erase(oldest);
    }
    Listing& l = listings_[key_of(st)];
    l = std::move(fresh);
    return &l;
  }

  std::map<DirectoryKey, Listing> listings_;
  std::uint64_t uses_ = 0;
};

enum class Want { kExisting, kNew };

// A DOS path taken apart: the directory it starts from (a drive's directory, "/", or "" for
// the current one), taken as it is and never matched without case; the components after it
// (views into `rest`); and the host path they make as they are given.
struct SplitPath {
  std::string base;
  std::string rest;
  std::vector<std::string_view> parts;
  std::string exact;
};

// 0, or the DOS error of a path that cannot name anything.
int split_path(std::string_view dos_path, SplitPath& sp) {
  std::size_t nul = dos_path.find('\0');
  if (nul != std::string_view::npos) dos_path = dos_path.substr(0, nul);
  std::string p(dos_path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) return kDosFileNotFound;

  unsigned char first = static_cast<unsigned char>(p[0]);
  if (p.size() >= 2 && p[1] == ':' &&
      ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
    char drive = static_cast<char>(first >= 'a' ? first - 32 : first);
    sp.base = env_value(std::string("PORCHLIGHT_DRIVE_") + drive);
    if (sp.base.empty()) return kDosPathNotFound;
    sp.rest = p.substr(2);
  } else if (p[0] == '/') {
    sp.base.push_back('/');  // not = "/", which g++ 12 misreads as an overlapping copy
    sp.rest = p.substr(1);
  } else {
    sp.rest = p;
  }

  std::string_view r(sp.rest);
  while (!r.empty()) {
    std::size_t slash = r.find('/');
    std::string_view part = r.substr(0, slash);
    if (!part.empty()) sp.parts.push_back(part);
    if (slash == std::string_view::npos) break;
    r.remove_prefix(slash + 1);
  }
  sp.exact = sp.base;
  for (std::string_view part : sp.parts) sp.exact = join(sp.exact, part);
  return 0;
}

// The host path of a split path.  exact_missing: the caller has just found that sp.exact
// does not exist, so it is not asked again.
HostPath resolve(const SplitPath& sp, Want want, bool exact_missing, DirectoryNames& names) {
  struct stat st;
  if (sp.parts.empty()) {
    if (!stat_of(sp.base, st)) return {{}, kDosPathNotFound};
    return {sp.base.empty() ? std::string(".") : sp.base, 0};
  }

  // Most names are given as they are on disk: one stat settles them.
  if (want == Want::kExisting) {
    if (!exact_missing && stat_of(sp.exact, st)) return {sp.exact, 0};
    exact_missing = true;
  }

  std::string cur = sp.base;
  if (!sp.base.empty() && (!stat_of(sp.base, st) || !S_ISDIR(st.st_mode)))
    return {{}, kDosPathNotFound};
  bool as_given = true;  // every component so far is on disk as it was given
  for (std::size_t i = 0; i + 1 < sp.parts.size(); ++i) {
    std::string_view part = sp.parts[i];
    std::string candidate = join(cur, part);
    if (stat_of(candidate, st)) {
      if (!S_ISDIR(st.st_mode)) return {{}, kDosPathNotFound};
      cur = candidate;
      continue;
    }
    if (part == "." || part == "..") return {{}, kDosPathNotFound};
    std::string found = names.match(cur, part, true);
    if (found.empty()) return {{}, kDosPathNotFound};
    cur = join(cur, found);
    as_given = false;
  }
  std::string_view last = sp.parts.back();
  std::string candidate = join(cur, last);
  // When all came as given, the candidate is the exact path, already known to be missing.
  if (!(exact_missing && as_given) && stat_of(candidate, st)) return {candidate, 0};
  std::string found = names.match(cur, last, false);
  if (!found.empty()) return {join(cur, found), 0};
  if (want == Want::kExisting) return {{}, kDosFileNotFound};
  return {candidate, 0};
}

HostPath resolve(std::string_view dos_path, Want want, DirectoryNames& names) {
  SplitPath sp;
  if (int err = split_path(dos_path, sp)) return {{}, err};
  return resolve(sp, want, false, names);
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

// The directory part of a host path, with its slash ("" for the current directory).
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// One of the door's own changes of the entry at a host path, told to the kept names around
// it.
class OwnChange {
 public:
  OwnChange(DirectoryNames& names, const std::string& path)
      : names_(names), dir_(directory_of(path)), name_(path.substr(dir_.size())),
        current_(names.current(dir_)) {}
  // The change is made: the entry is there now (made) or gone.
  void done(bool made) { names_.changed(dir_, current_, made ? name_ : ""); }

 private:
  DirectoryNames& names_;
  std::string dir_;
  std::string name_;
  bool current_;
};

bool same_directory(const std::string& a, const std::string& b) {
  struct stat x, y;
  return stat_of(directory_of(a), x) && stat_of(directory_of(b), y) && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// The name a path stands for in the end: links followed one at a time (a relative target is
// taken from the link's own directory) to the first name that is no link, or not there yet.
std::string final_target(std::string path) {
  constexpr int kMaxLinks = 16;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return path;
    std::string target(buf.data(), static_cast<std::size_t>(n));
    path = target[0] == '/' ? target : directory_of(path) + target;
  }
  return path;
}

// A new file at a host path: whatever has the name (a link itself, never what it points to)
// is removed first, and O_EXCL with O_NOFOLLOW makes sure the file opened is the one made
// here.  A name taken again between the two steps is cleared again, a few times.  The
// descriptor, or -1 with errno set.
int create_fresh_fd(const std::string& path, mode_t mode) {
  constexpr int kAttempts = 3;
  for (int i = 0; i < kAttempts; ++i) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Copies the file open as `in` into `out` from the start; false on any failure.
bool copy_descriptor(int in, int out) {
  std::vector<char> buf(65536);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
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
    flags |= O_CLOEXEC | O_NOCTTY;
    SplitPath sp;
    if (int err = split_path(path, sp)) return failure(err);
    bool exact_missing = false;
    if (!sp.parts.empty()) {
      // Most names are given as they are on disk: the open itself settles them.
      int fd = ::open(sp.exact.c_str(), flags);
      if (fd >= 0) return adopt(fd, access, true);
      if (errno != ENOENT && errno != ENOTDIR) return from_errno();
      exact_missing = true;
    }
    HostPath hp = resolve(sp, Want::kExisting, exact_missing, names_);
    if (hp.error) return failure(hp.error);
    return adopt(::open(hp.path.c_str(), flags), access, true);
  }

  FileResult create(std::string_view path) override {
    HostPath hp = resolve(path, Want::kNew, names_);
    if (hp.error) return failure(hp.error);
    return made(hp.path, O_TRUNC);
  }

  FileResult create_new(std::string_view path) override {
    HostPath hp = resolve(path, Want::kNew, names_);
    if (hp.error) return failure(hp.error);
    return made(hp.path, O_EXCL);
  }

  FileResult create_fresh(std::string_view path) override {
    HostPath hp = resolve(path, Want::kNew, names_);
    if (hp.error) return failure(hp.error);
    struct stat st;
    if (::lstat(hp.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return failure(kDosAccessDenied);
    OwnChange change(names_, hp.path);
    const int fd = create_fresh_fd(hp.path, 0666);
    change.done(fd >= 0);
    return adopt(fd, 2);
  }

  FileResult read(int handle, void* buffer, std::size_t count) override {
    Handle* h = find(handle);
    if (!h) return failure(kDosInvalidHandle);
    if (h->access == 1) return failure(kDosAccessDenied);
    if (count > 0 && conflicting_lock(h->fd, SEEK_CUR, 0, static_cast<off_t>(count), F_RDLCK))
      return held_by_other();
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
      return held_by_other();
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = ::write(h->fd, p + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // A full disk is a short write without an error, as on DOS; so is a file that may
        // grow no further (a file-size limit).
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || done > 0) break;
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
    HostPath hp = resolve(path, Want::kExisting, names_);
    if (hp.error) return hp.error;
    struct stat st;
    if (stat_of(hp.path, st) && S_ISDIR(st.st_mode)) return kDosAccessDenied;
    OwnChange change(names_, hp.path);
    const int err = ::unlink(hp.path.c_str()) == 0 ? 0 : dos_error_of(errno);
    change.done(false);
    return err;
  }

  int rename(std::string_view from, std::string_view to) override {
    HostPath src = resolve(from, Want::kExisting, names_);
    if (src.error) return src.error;
    HostPath dst = resolve(to, Want::kNew, names_);
    if (dst.error) return dst.error;
    struct stat a, b;
    if (stat_of(dst.path, b)) {
      // Only a change of case of the same file may land on an existing name.
      if (!stat_of(src.path, a) || a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        return kDosAccessDenied;
    }
    OwnChange gone(names_, src.path), made(names_, dst.path);
    const int err = ::rename(src.path.c_str(), dst.path.c_str()) == 0 ? 0 : dos_error_of(errno);
    gone.done(err != 0);
    made.done(err == 0);
    return err;
  }

  int replace(std::string_view from, std::string_view to) override {
    HostPath src = resolve(from, Want::kExisting, names_);
    if (src.error) return src.error;
    HostPath dst = resolve(to, Want::kNew, names_);
    if (dst.error) return dst.error;
    // A link the sysop made (PCBOARD.SYS into a node's directory) stays a link: the file it
    // points to is the one replaced.
    const std::string target = final_target(dst.path);
    // Opened without following a link: the modes go onto this file, and only onto it.
    const int in = ::open(src.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return dos_error_of(errno);
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(in);
      return kDosAccessDenied;
    }
    struct stat old_file;
    const bool had_old = stat_of(target, old_file);
    if (had_old && S_ISDIR(old_file.st_mode)) {
      ::close(in);
      return kDosAccessDenied;
    }
    // The sysop's permissions on the file stay what they were; a data file is never given
    // set-user-id, set-group-id or sticky bits.
    const mode_t mode = old_file.st_mode & 0777;
    OwnChange gone(names_, src.path), made(names_, target);
    std::string moved = src.path;
    int err = 0;
    if (same_directory(src.path, target)) {
      if (had_old && ::fchmod(in, mode) != 0) err = dos_error_of(errno);
    } else {
      // Written beside the file replaced, so the rename stays within its directory.
      moved = directory_of(target) + src.path.substr(src.path.find_last_of('/') + 1);
      const int out = create_fresh_fd(moved, 0666);
      if (out < 0) {
        err = dos_error_of(errno);
      } else {
        errno = 0;
        if (!copy_descriptor(in, out) || (had_old && ::fchmod(out, mode) != 0) || ::fsync(out) != 0)
          err = errno != 0 ? dos_error_of(errno) : kDosGeneralFailure;
        ::close(out);
        if (err) ::unlink(moved.c_str());
      }
    }
    ::close(in);
    if (err) return err;
    if (::rename(moved.c_str(), target.c_str()) != 0) {
      err = dos_error_of(errno);
      if (moved != src.path) ::unlink(moved.c_str());
      return err;
    }
    if (moved != src.path) ::unlink(src.path.c_str());
    gone.done(false);
    made.done(true);
    // The rename itself is made durable with the directory.
    std::string dir = directory_of(target);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    return 0;
  }

  bool exists(std::string_view path) override {
    return resolve(path, Want::kExisting, names_).error == 0;
  }

  int commit(int handle) override {
    Handle* h = find(handle);
    if (!h) return kDosInvalidHandle;
    while (::fsync(h->fd) != 0) {
      if (errno == EINVAL || errno == EROFS) return 0;  // a pipe or a device: nothing to keep
      if (errno != EINTR) return dos_error_of(errno);
    }
    return 0;
  }

  FileResult length(int handle) override {
    Handle* h = find(handle);
    if (!h) return failure(kDosInvalidHandle);
    struct stat st;
    if (::fstat(h->fd, &st) != 0) return from_errno();
    return FileResult{st.st_size, 0};
  }

  FileResult file_number(int handle) override {
    Handle* h = find(handle);
    if (!h) return failure(kDosInvalidHandle);
    struct stat st;
    if (::fstat(h->fd, &st) != 0) return from_errno();
    return FileResult{st.st_nlink == 0 ? 0 : static_cast<std::int64_t>(st.st_ino), 0};
  }

  int truncate(int handle, std::uint64_t length) override {
    Handle* h = find(handle);
    if (!h) return kDosInvalidHandle;
    if (h->access == 0) return kDosAccessDenied;
    struct stat st;
    if (::fstat(h->fd, &st) != 0) return dos_error_of(errno);
    const off_t to = static_cast<off_t>(length);
    if (to >= st.st_size) return 0;
    if (::ftruncate(h->fd, to) != 0) return dos_error_of(errno);
    return 0;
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

  bool directory_stamp(std::string_view dir, DirectoryStamp& stamp) override {
    const Now at = now();  // before the stat, so the margin errs long
    HostPath hp = directory_path(dir);
    struct stat st;
    if (hp.error || !stat_of(hp.path, st) || !S_ISDIR(st.st_mode)) return false;
    stamp = stamp_of(st, at);
    return true;
  }

  bool list_directory(std::string_view dir,
                      const std::function<void(std::string_view, std::uint64_t)>& each,
                      DirectoryStamp& stamp) override {
    // The stamp first: whatever changes during the pass changes the stamp kept with it.
    if (!directory_stamp(dir, stamp)) return false;
    HostPath hp = directory_path(dir);
    DIR* d = ::opendir(hp.path.c_str());
    if (!d) return false;
    while (dirent* e = ::readdir(d))
      each(std::string_view(e->d_name), static_cast<std::uint64_t>(e->d_ino));
    ::closedir(d);
    return true;
  }

  std::string current_directory() override {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
      if (errno != ERANGE) return ".";
      buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
  }

  HostPath host_path(std::string_view path) override {
    return resolve(path, Want::kExisting, names_);
  }

 private:
  // A file made (or truncated) at a host path, open for reading and writing, the kept names
  // told of it.
  FileResult made(const std::string& path, int how) {
    OwnChange change(names_, path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | how | O_CLOEXEC | O_NOCTTY, 0666);
    change.done(fd >= 0);
    return adopt(fd, 2);
  }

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

  HostPath directory_path(std::string_view dir) {
    if (dir.empty()) return {".", 0};
    return resolve(dir, Want::kExisting, names_);
  }

  Handle* find(int handle) {
    if (handle < kFirstFileHandle || handle >= static_cast<int>(handles_.size())) return nullptr;
    Handle& h = handles_[static_cast<std::size_t>(handle)];
    return h.fd >= 0 ? &h : nullptr;
  }

  // Gives a freshly opened descriptor the lowest free handle from 5 up.  A directory is no
  // file to DOS: refuse_directory turns it away with access denied.
  FileResult adopt(int fd, int access, bool refuse_directory = false) {
    if (fd < 0) return from_errno();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      FileResult r = from_errno();
      ::close(fd);
      return r;
    }
    if (refuse_directory && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return failure(kDosAccessDenied);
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
      return held_by_other();
    if (::ftruncate(h.fd, pos) != 0) return from_errno();
    return FileResult{0, 0};
  }

  std::vector<Handle> handles_;
  std::map<InodeKey, Inode> inodes_;
  DirectoryNames names_;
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
