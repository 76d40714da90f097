// The retrying DOS file layer: every file the door touches is opened, read, written and
// closed here.  Opens are shared (other nodes may use the file at the same time), opens and
// reads are retried while another node holds a lock, and every DOS error is reported in one
// line followed by a 3-second pause.  Handles are numbered as DOS numbers them (5 first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/pstring.h"

namespace board {

// DOS error codes the door knows by name.
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrAccessDenied = 5;

enum class DosOp { kOpen, kCreate, kRead, kWrite, kRecordSeek, kSeek };

struct DosFileState {
  std::int16_t retry_count = 5;
  console::PString<64> last_dos_file;
  console::PString<64> handle_names[9];  // handles 2..10
  std::uint16_t last_error = 0;
  std::uint16_t result = 0;
  bool short_write = false;
  // The last open or create failed because the file's (or its directory's) permissions
  // refuse it, not because another node holds a lock.
  bool last_refused = false;
  // Files refused for their permissions on a read this run: each is reported once (in
  // $door.err and the caller log), unless report_refusals is off (the setup check).
  std::vector<std::string> refused_reads;
  bool report_refusals = true;
  std::int32_t position = 0;  // the position after the last seek
  // Tests: report lines go here instead of the local screen or the capture file, and the
  // fatal messages of the verified operations go here before fatal_error (a hook that
  // returns lets fatal_error run).
  void (*report_hook)(std::string_view line) = nullptr;
  void (*fatal_hook)(std::string_view message) = nullptr;
};

DosFileState& dos_file_state();
// Reads RETRY_COUNT from the environment and clears the rest.
void reset_dos_files();

// Raw operations (never fatal).  Access modes: 0 read, 1 write, 2 read and write.
int dos_open(std::string_view name, int access);
int dos_create(std::string_view name);
// DOS "create new file": creates the file only when no file of that name exists (it never
// truncates one another node has just made).  Returns a read-write handle; -1 when the file
// exists (last_error 80, no report) or cannot be made (reported as CREAT).
int dos_create_new(std::string_view name);
// A side file, written to be put in another's place by dos_replace, or a temporary one: made
// anew, never through a link planted at its name (a stale file or link there goes first).
// Reported as CREAT on failure.
int dos_create_fresh(std::string_view name);
int dos_read(int handle, void* buffer, std::uint16_t count);
void dos_write(int handle, const void* buffer, std::uint16_t count);
// Method 0 from the start, 1 from the current position, 2 from the end.  The new position
// is in dos_file_state().position afterwards; returns false after a reported error.
bool dos_seek(int handle, std::int32_t offset, int method);
bool dos_seek_record(int handle, std::uint16_t record, std::uint16_t size, int method);
void dos_close(int handle);
void dos_delete(std::string_view name);
bool dos_rename(std::string_view from, std::string_view to);
bool file_exists(std::string_view name);
// The file was refused for its permissions when the door opened it for reading (and that
// has been reported): it is there, but it cannot be read, which is not the same as missing.
bool read_refused(std::string_view name);
// Positions a text file for appending: over the end-of-file marks (26) that end its last
// 128-byte block, never over data that follows one.
void seek_text_end(int handle);
// Opens a text file for reading and writing, to append to it; a missing file (or one another
// node deleted a moment ago) is created.  -1 when it can be neither.
int dos_open_append(std::string_view name);
// Appends text (with its own line ends) to a text file open for writing, where seek_text_end
// puts the end.  A last line left without its end (by an older program, or a crash) is ended
// first, so the text never runs on from it.  When the write is cut short (a full disk, a
// file-size limit) the file goes back to what it was, so no part of a line stays for the next
// append to run on from: false then, with short_write set as after dos_write.
bool dos_append_text(int handle, std::string_view text);
// DOS's commit: what was written through the handle is on the disk when this returns.
bool dos_commit(int handle);
// Puts the file `from` in the place of `to` in one step (the old file or the new one is
// always there, whole), keeping the permissions of the file replaced.
bool dos_replace(std::string_view from, std::string_view to);
void report_dos_error(DosOp op);
// The length of an open file in bytes, -1 on error.
std::int32_t dos_file_length(int handle);

// Exclusive record locks around a read-modify-write step (a vote, GBLSTATS.DAT, a log
// append), so nodes never lose an update.  Waits while another node holds the region;
// length 0 locks to the end of the file and beyond.
bool dos_lock(int handle, std::uint32_t offset, std::uint32_t length);
void dos_unlock(int handle, std::uint32_t offset, std::uint32_t length);

// Verified operations: a failure ends the door through fatal_error.
int open_or_fail(std::string_view name, int access, std::uint16_t code);
void verified_read(int handle, void* buffer, std::uint16_t count);
void verified_write(int handle, const void* buffer, std::uint16_t count);
void read_record(std::string_view name, std::uint16_t index, void* buffer, std::uint16_t size);
// The same on a handle already open (the caller keeps it, and any lock it holds).
void read_record_on(int handle, std::uint16_t index, void* buffer, std::uint16_t size);
void write_record_on(int handle, std::uint16_t index, const void* buffer, std::uint16_t size);
void write_record(std::string_view name, std::uint16_t index, const void* buffer,
                  std::uint16_t size);

// Sets last_dos_file (and $4$) to the name a handle was opened with, for messages.
void name_handle(int handle);

}  // namespace board
