// The watch on the request directory: which DOOR.<N> files are there and whole.  inotify
// wakes the bridge when the board writes one; without it (or when asked) the directory is
// looked at every poll interval.  A file counts once it holds a line end, was closed after
// writing, or has kept its size for one interval.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bridge {

struct Request {
  int node = 0;
  std::string name;  // as it is in the directory
  std::string path;
  bool refused = false;  // a symbolic link or no regular file: never read
  std::string error;     // why it was refused or could not be read
  std::vector<std::string> params;
};

class RequestWatcher {
 public:
  // poll_ms > 0 looks at intervals even where inotify exists; 0 uses inotify when it can
  // (and kDefaultPollMs otherwise).
  static constexpr int kDefaultPollMs = 100;
  RequestWatcher() = default;
  RequestWatcher(const RequestWatcher&) = delete;
  RequestWatcher& operator=(const RequestWatcher&) = delete;
  ~RequestWatcher();

  void open(const std::string& dir, int poll_ms, std::uint64_t now_ms);
  bool inotify() const { return watch_fd_ >= 0; }
  // The descriptor the wait watches (-1 none) and the longest the wait may last.
  int fd() const { return watch_fd_; }
  int timeout_ms(std::uint64_t now_ms) const;
  // Takes what inotify reported and, when it is time, looks at the directory; the requests
  // that are now whole go to `ready`, each once until it is forgotten.
  void collect(std::uint64_t now_ms, bool woken, std::vector<Request>& ready);
  // The request's file is gone (the bridge removed it): a new one of that name counts again.
  void forget(const std::string& name);

 private:
  struct Seen {
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    std::uint64_t since = 0;  // when it was first seen with this size and time
  };
  void look(std::uint64_t now_ms, std::vector<Request>& ready);

  std::string dir_;
  int watch_fd_ = -1;
  int interval_ms_ = kDefaultPollMs;
  std::uint64_t next_look_ = 0;
  bool look_soon_ = false;        // a file is waiting to be whole
  std::set<std::string> closed_;  // closed after writing since the last look
  std::map<std::string, Seen> seen_;
  std::set<std::string> taken_;
};

}  // namespace bridge
