// What the bridge needs of the host: TCP sockets, one poll over many descriptors, a watch on
// the request directory (inotify), request files read without following links, and the door
// started as a child on the caller's connection.  Implemented in platform/posix/bridge_io.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---- sockets ------------------------------------------------------------------------------
// Every descriptor made here is non-blocking and closed on exec.

// A listening TCP socket on host (empty: every address) and port; -1 with `error` set.
int listen_tcp(const std::string& host, int port, std::string& error);
// The port a listening socket is bound to (0 when unknown).
int bound_port(int fd);
// One waiting connection, or -1 when none is waiting.  `peer` is its address as "HOST:PORT".
int accept_connection(int listen_fd, std::string& peer);
// A connection to host:port, waiting at most timeout_ms for it; -1 with `error` set.
int connect_tcp(const std::string& host, int port, int timeout_ms, std::string& error);

// Results of read_some below zero.
constexpr long kWouldBlock = -1;
constexpr long kBroken = -2;  // the connection is gone (reset, EIO ...)
// Bytes read (> 0), 0 at end of stream, kWouldBlock or kBroken.
long read_some(int fd, char* buf, std::size_t size);
// Bytes written (>= 0, 0 when the descriptor takes nothing now), or kBroken.
long write_some(int fd, const char* data, std::size_t size);
void close_descriptor(int fd);
void set_blocking(int fd, bool blocking);
// The other side has closed or reset the connection (looked at without reading any data).
bool peer_gone(int fd);

// ---- the wait -----------------------------------------------------------------------------

struct PollItem {
  int fd = -1;
  bool want_read = false;
  bool want_write = false;
  bool want_hangup = false;  // report the peer's close even while nothing is read
  // Results.
  bool readable = false;  // data, end of stream or an error: a read tells which
  bool writable = false;
  bool hung_up = false;  // the peer closed or reset
};
// Waits until an item is ready or timeout_ms passes (< 0: no limit).  Items with fd < 0 are
// skipped.  Returns false only when the wait itself failed (not on a signal).
bool poll_items(std::vector<PollItem>& items, int timeout_ms);
std::uint64_t monotonic_now_ms();

// SIGPIPE ignored; SIGTERM, SIGINT and SIGHUP delivered through the descriptor returned (it
// becomes readable), -1 when that cannot be set up (the signals then keep their defaults).
int termination_signals();
// Takes what the termination descriptor holds; true when a signal was among it.
bool take_termination(int fd);

// ---- the request directory ----------------------------------------------------------------

// An inotify watch on dir for files written, moved in and removed; -1 when the host has none
// (the caller then looks at the directory at intervals).
int watch_directory(const std::string& dir);
// Takes the watch's events: the names of files closed after writing or moved in go to
// `completed`.  `overflowed` is set when the kernel dropped events (look at everything).
void take_directory_events(int fd, std::vector<std::string>& completed, bool& overflowed);
// The names in dir (without . and ..); empty when it cannot be read.
std::vector<std::string> directory_names(const std::string& dir);

enum class FileKind { kMissing, kRegular, kSymlink, kOther };
// What is at path, the path itself and never a link's target.
FileKind file_kind_of(const std::string& path);
// At most `limit` bytes of a regular file, opened without following a link and without
// waiting on a pipe; false with `error` set when it is anything else or cannot be read.
bool read_regular_file(const std::string& path, std::size_t limit, std::string& content,
                       std::string& error);
// The size and the modification time (ms) of a regular file; false when none is there.
bool file_stamp(const std::string& path, std::uint64_t& size, std::uint64_t& mtime_ms);
bool remove_path(const std::string& path);

// ---- the door as a child ------------------------------------------------------------------

struct Child {
  int pid = -1;
  int exit_fd = -1;  // becomes readable when the child has ended; -1: look at intervals
};
// Starts `program` with argv (argv[0] included) in `dir`, with this process's environment
// plus `env` (each replaces a variable of that name), and the caller's connection as its
// standard input (in_fd) and output (out_fd); standard error is this process's.  The
// descriptors are made blocking for the child.  Nothing passes through a shell.
bool start_child(const std::string& program, const std::vector<std::string>& argv,
                 const std::string& dir,
                 const std::vector<std::pair<std::string, std::string>>& env, int in_fd, int out_fd,
                 Child& child, std::string& error);
// True when the child has ended (it is then reaped and exit_fd closed); exit_code is its
// exit status, or 128 + the signal that ended it.
bool child_ended(Child& child, int& exit_code);
// Sends SIGHUP (the door's lost carrier) to a running child.
void hang_up_child(const Child& child);

// The path of the running program (for the door beside it); empty when unknown.
std::string own_program_path();

}  // namespace platform
