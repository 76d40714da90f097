// The DOS file services on the host: DOS paths mapped to host paths, handles numbered as DOS
// numbers them (5 is the first file opened), DOS error codes, and fcntl record locks between
// processes.  The host files are the default; tests install a platform::FakeFiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// DOS error codes the file services give.
constexpr int kDosInvalidFunction = 1;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosInvalidAccess = 12;
constexpr int kDosNotSameDevice = 17;
constexpr int kDosSeekError = 25;
constexpr int kDosGeneralFailure = 31;
constexpr int kDosDiskFull = 39;
constexpr int kDosFileExists = 80;

// The first handle a file gets; 0 to 4 are DOS's standard devices.
constexpr int kFirstFileHandle = 5;
constexpr int kMaxFileHandles = 255;

// The outcome of a call: a value (handle, byte count, position, length) or a DOS error.
struct FileResult {
  std::int64_t value = 0;
  int error = 0;  // 0: success
  // The failure (error 5) was another process's lock on the region: it goes away by
  // waiting, where a refusal for the file's permissions does not.
  bool locked = false;
  // The failure (error 5) was the permissions of the file or its directory (EACCES, EPERM),
  // not a lock, a directory opened as a file or the like.
  bool refused = false;
  bool ok() const { return error == 0; }
};

// A host path for a DOS path, or the DOS error that resolving it met.
struct HostPath {
  std::string path;
  int error = 0;
};

// What a directory's list of names was when it was looked at: any entry added, removed or
// renamed since changes it.  `settled`: the directory's last change was long enough before
// that the next one is sure to give another stamp (a file system's clock ticks coarsely, and
// two changes in one tick leave the same time).
struct DirectoryStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  bool settled = false;
  bool same_as(const DirectoryStamp& o) const {
    return device == o.device && inode == o.inode && modified_ns == o.modified_ns;
  }
};

// Paths: `\` and `/` separate components; a path that begins with one is absolute; "X:"
// names the drive whose directory is in PORCHLIGHT_DRIVE_X (unmapped: error 3); anything
// else is relative to the current directory.  A path ends at its first NUL, as DOS sees it.
// Each component is matched exactly first, then without regard to case; a created file
// takes its name as given.  ENOENT gives 2, a missing directory 3, EACCES/EPERM (and a
// directory opened as a file) 5.
class Files {
 public:
  virtual ~Files() = default;

  // access: 0 read, 1 write, 2 read and write.  value: the handle.
  virtual FileResult open(std::string_view path, int access) = 0;
  // Creates or truncates, open for reading and writing.  value: the handle.
  virtual FileResult create(std::string_view path) = 0;
  // Creates the file only when nothing of that name exists (error 80 otherwise); never
  // truncates a file another process has just made.  value: the handle.
  virtual FileResult create_new(std::string_view path) = 0;
  // Creates a side file: one written to take another's place (through replace), or a
  // temporary one.  Whatever has the name goes first (a stale file, or a link, which is
  // removed itself and never followed) and the file is made anew, never opened through a link
  // planted at the name meanwhile.  value: the handle, open for reading and writing.
  virtual FileResult create_fresh(std::string_view path) = 0;
  // value: bytes read, 0 at the end of the file.  A region that another process holds a
  // write lock on gives error 5 (DOS enforced its locks on reads).
  virtual FileResult read(int handle, void* buffer, std::size_t count) = 0;
  // value: bytes written.  A region another process holds a lock on gives error 5.
  // Writing 0 bytes sets the file's length to the current position, as on DOS.
  virtual FileResult write(int handle, const void* buffer, std::size_t count) = 0;
  // method: 0 from the start, 1 from the current position, 2 from the end.  value: the new
  // position.
  virtual FileResult seek(int handle, std::int64_t offset, int method) = 0;
  // Returns 0 or a DOS error.  The handle's locks are released.
  virtual int close(int handle) = 0;
  virtual int remove(std::string_view path) = 0;
  // Fails with 5 when `to` exists, as on DOS.
  virtual int rename(std::string_view from, std::string_view to) = 0;
  // Puts `from` in the place of `to` in one step, whether or not `to` exists: a reader sees
  // the old file or the new one, never neither.  The new file takes the permissions of the
  // one it replaces (never a set-user-id, set-group-id or sticky bit).  `from` must be a file
  // of its own, not a link.  When `to` is a link, the file it points to is replaced and the
  // link stays: `from` is moved (or copied) beside that file first.  Returns 0 or a DOS error.
  virtual int replace(std::string_view from, std::string_view to) = 0;
  // True when anything has that name: a file or a directory.
  virtual bool exists(std::string_view path) = 0;
  // Makes what was written through the handle durable (DOS's commit): it survives the
  // process and the machine.  Returns 0 or a DOS error.
  virtual int commit(int handle) = 0;
  // value: the file's length in bytes.
  virtual FileResult length(int handle) = 0;
  // value: the number of the open file on its device (its inode), as list_directory gives
  // it: a file made anew under an old name has another.  0 when the file is in no directory
  // any more (removed while it was open).
  virtual FileResult file_number(int handle) = 0;
  // Cuts the file back to `length` bytes (a file shorter than that is left alone).  It needs
  // no room on the disk, so it takes back an append that a full disk cut short.  Returns 0
  // or a DOS error.
  virtual int truncate(int handle, std::uint64_t length) = 0;

  // Exclusive lock of a region (length 0: from offset to the end and beyond); waits while
  // another process holds it.  On a handle opened for reading only the lock is shared (the
  // host grants exclusive locks only to writers).  Returns 0 or a DOS error.
  virtual int lock(int handle, std::uint64_t offset, std::uint64_t length) = 0;
  virtual int unlock(int handle, std::uint64_t offset, std::uint64_t length) = 0;
  // True when another process holds a write lock on some part of the region.
  virtual bool locked_by_other(int handle, std::uint64_t offset, std::uint64_t length) = 0;

  // The stamp of a directory (a DOS path; "" is the current directory); false when there is
  // none.
  virtual bool directory_stamp(std::string_view dir, DirectoryStamp& stamp) = 0;
  // Hands each entry name of the directory to `each`, with the number of the file it names
  // on its device (its inode), in one pass, with the stamp taken before it; false when the
  // directory cannot be read.
  virtual bool list_directory(
      std::string_view dir,
      const std::function<void(std::string_view name, std::uint64_t file_number)>& each,
      DirectoryStamp& stamp) = 0;

  // The host's current directory.
  virtual std::string current_directory() = 0;
  // The host path of an existing file or directory.
  virtual HostPath host_path(std::string_view path) = 0;
};

Files& files();
void set_files(Files* f);  // nullptr: the host files

// A fresh set of host files with its own handle table (FakeFiles wraps one); the caller
// deletes it.
Files* new_host_files();

// Makes a fresh directory under the host's temporary directory; "" on failure.
std::string make_temp_directory();

}  // namespace platform
