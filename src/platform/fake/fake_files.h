// Files for tests: the host files on a fresh temporary directory (relative names resolve
// there; it is removed at the end), with faults injected by count-down: fail the Nth open,
// create, read or write with a DOS error, make a write short, or have "another process"
// hold a lock on a region.  ScopedFakeFiles installs one for a scope.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

class FakeFiles : public Files {
 public:
  static constexpr int kForever = -1;

  FakeFiles();
  ~FakeFiles() override;
  FakeFiles(const FakeFiles&) = delete;
  FakeFiles& operator=(const FakeFiles&) = delete;

  // The temporary directory, and the host path of a name in it.
  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const;
  // Conveniences for arranging and checking files in the directory.
  void write_file(std::string_view name, std::string_view bytes);
  std::string read_file(std::string_view name) const;
  bool has_file(std::string_view name) const;
  void make_dir(std::string_view name);

  // Faults.  nth counts calls from now (1: the next one); `times` calls in a row fail from
  // there (kForever: all of them).
  void fail_open(int nth, int dos_error, int times = 1);
  void fail_create(int nth, int dos_error, int times = 1);
  void fail_read(int nth, int dos_error, int times = 1);
  // As fail_open and fail_read, with error 5 from a lock another process holds (which
  // waiting cures), not from the file's permissions.
  void fail_open_locked(int nth, int times = 1);
  void fail_read_locked(int nth, int times = 1);
  void fail_write(int nth, int dos_error, int times = 1);
  // The nth write writes only its first `bytes` bytes and reports that count.
  void short_write(int nth, std::size_t bytes);
  // Another process holds a write lock on the region of the named file (length 0: to the
  // end and beyond): reads and writes that touch it fail with error 5, locked_by_other
  // says so, and lock() waits (100 ms on the platform clock per try).  Each of those
  // attempts counts; after `attempts` of them the other process lets go (kForever: never,
  // and lock() then fails with 5 at once rather than wait for ever).
  void hold_lock(std::string_view name, std::uint64_t offset, std::uint64_t length,
                 int attempts = kForever);
  void release_lock() { hold_.active = false; }
  // The named file's permissions refuse the door: every open of it (unreadable), or every
  // open for writing (read-only), fails with error 5, not a lock's.
  void make_unreadable(std::string_view name) { refused_.push_back({std::string(name), true}); }
  void make_read_only(std::string_view name) { refused_.push_back({std::string(name), false}); }
  void clear_faults();

  // Calls seen (failed ones included).
  int opens() const { return opens_; }
  int commits() const { return commits_; }
  int creates() const { return creates_; }
  int reads() const { return reads_; }
  int writes() const { return writes_; }
  int open_handles() const { return static_cast<int>(open_.size()); }

  FileResult open(std::string_view path, int access) override;
  FileResult create(std::string_view path) override;
  FileResult create_new(std::string_view path) override;
  FileResult create_fresh(std::string_view path) override;
  FileResult read(int handle, void* buffer, std::size_t count) override;
  FileResult write(int handle, const void* buffer, std::size_t count) override;
  FileResult seek(int handle, std::int64_t offset, int method) override;
  int close(int handle) override;
  int remove(std::string_view path) override;
  int rename(std::string_view from, std::string_view to) override;
  int replace(std::string_view from, std::string_view to) override;
  bool exists(std::string_view path) override;
  int commit(int handle) override;
  FileResult length(int handle) override;
  FileResult file_number(int handle) override;
  int truncate(int handle, std::uint64_t length) override;
  int lock(int handle, std::uint64_t offset, std::uint64_t length) override;
  int unlock(int handle, std::uint64_t offset, std::uint64_t length) override;
  bool locked_by_other(int handle, std::uint64_t offset, std::uint64_t length) override;
  bool directory_stamp(std::string_view dir, DirectoryStamp& stamp) override;
  bool list_directory(std::string_view dir,
                      const std::function<void(std::string_view, std::uint64_t)>& each,
                      DirectoryStamp& stamp) override;
  std::string current_directory() override { return dir_; }
  HostPath host_path(std::string_view path) override;

 private:
  struct Fault {
    int skip = 0;       // calls to let pass first
    int remaining = 0;  // calls to fail then; -1 for ever
    int error = 0;
    std::size_t bytes = 0;
    bool locked = false;
    bool fires();
    // Error 5 that no lock causes stands for the file's permissions.
    FileResult result() const {
      return FileResult{0, error, locked, error == kDosAccessDenied && !locked};
    }
  };
  struct Hold {
    bool active = false;
    std::string host;  // resolved at the first check
    std::string name;
    std::uint64_t offset = 0, length = 0;
    int attempts = kForever;
  };
  struct Open {
    int handle;
    std::string host;
  };
  struct Refused {
    std::string name;
    bool reads_too;
  };

  // Relative DOS names are taken inside the temporary directory.
  std::string place(std::string_view dos_path) const;
  std::string host_of(int handle) const;
  // True when the hold covers [offset, offset + count) of the handle's file; counts the
  // attempt.
  bool held(int handle, std::uint64_t offset, std::uint64_t count);
  std::uint64_t position(int handle);
  FileResult adopt(FileResult r, std::string_view path);

  std::string dir_;
  Files* real_;  // owned
  Fault open_fault_, create_fault_, read_fault_, write_fault_, short_fault_;
  Hold hold_;
  std::vector<Refused> refused_;
  std::vector<Open> open_;
  int opens_ = 0, creates_ = 0, reads_ = 0, writes_ = 0, commits_ = 0;
};

class ScopedFakeFiles : public FakeFiles {
 public:
  ScopedFakeFiles() : previous_(&files()) { set_files(this); }
  ~ScopedFakeFiles() override { set_files(previous_); }

 private:
  Files* previous_;
};

}  // namespace platform
