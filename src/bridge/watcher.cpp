// The request-directory watch: inotify as the wake-up, the directory listing as the truth, so
// no event missed or merged loses a request.
#include "bridge/watcher.h"

#include "bridge/request.h"
#include "platform/bridge_io.h"

namespace bridge {

namespace {
constexpr std::size_t kRequestFileLimit = 4096;
}

RequestWatcher::~RequestWatcher() { platform::close_descriptor(watch_fd_); }

void RequestWatcher::open(const std::string& dir, int poll_ms, std::uint64_t now_ms) {
  dir_ = dir;
  platform::close_descriptor(watch_fd_);
  watch_fd_ = poll_ms > 0 ? -1 : platform::watch_directory(dir);
  interval_ms_ = poll_ms > 0 ? poll_ms : kDefaultPollMs;
  next_look_ = now_ms;  // what is there already counts at once
  look_soon_ = true;
}

int RequestWatcher::timeout_ms(std::uint64_t now_ms) const {
  if (watch_fd_ >= 0 && !look_soon_) return -1;
  return next_look_ <= now_ms ? 0 : static_cast<int>(next_look_ - now_ms);
}

void RequestWatcher::collect(std::uint64_t now_ms, bool woken, std::vector<Request>& ready) {
  bool look_now = false;
  if (watch_fd_ >= 0 && woken) {
    std::vector<std::string> completed;
    bool overflowed = false;
    platform::take_directory_events(watch_fd_, completed, overflowed);
    for (const std::string& name : completed) closed_.insert(name);
    look_now = true;  // any change: the listing says what it was
  }
  if (now_ms >= next_look_ && (watch_fd_ < 0 || look_soon_)) look_now = true;
  if (!look_now) return;
  look(now_ms, ready);
  next_look_ = now_ms + static_cast<std::uint64_t>(interval_ms_);
}

void RequestWatcher::forget(const std::string& name) {
  taken_.erase(name);
  seen_.erase(name);
  closed_.erase(name);
}

void RequestWatcher::look(std::uint64_t now_ms, std::vector<Request>& ready) {
  look_soon_ = false;
  std::set<std::string> present;
  for (const std::string& name : platform::directory_names(dir_)) {
    const int node = request_node(name);
    if (node <= 0) continue;
    present.insert(name);
    if (taken_.count(name)) continue;
    Request r;
    r.node = node;
    r.name = name;
    r.path = dir_ + "/" + name;
    const platform::FileKind kind = platform::file_kind_of(r.path);
    if (kind == platform::FileKind::kMissing) continue;
    if (kind != platform::FileKind::kRegular) {
      r.refused = true;
      r.error = kind == platform::FileKind::kSymlink ? "a symbolic link" : "not a regular file";
      taken_.insert(name);
      ready.push_back(r);
      continue;
    }
    std::uint64_t size = 0, mtime = 0;
    if (!platform::file_stamp(r.path, size, mtime)) continue;
    std::string text;
    if (!platform::read_regular_file(r.path, kRequestFileLimit, text, r.error)) {
      r.refused = true;  // replaced by something else between the looks
      taken_.insert(name);
      ready.push_back(r);
      continue;
    }
    // Whole: a line end written, closed after writing, or unchanged for one interval.
    bool whole = text.find_first_of("\r\n") != std::string::npos || closed_.count(name) > 0;
    auto it = seen_.find(name);
    if (it == seen_.end() || it->second.size != size || it->second.mtime != mtime) {
      seen_[name] = Seen{size, mtime, now_ms};
    } else if (now_ms - it->second.since >= static_cast<std::uint64_t>(interval_ms_)) {
      whole = true;
    }
    if (!whole) {
      look_soon_ = true;
      continue;
    }
    if (!request_parameters(text, r.params, r.error)) r.refused = true;
    taken_.insert(name);
    seen_.erase(name);
    closed_.erase(name);
    ready.push_back(r);
  }
  // Files gone by themselves: a later one of that name is new.
  for (auto it = taken_.begin(); it != taken_.end();)
    it = present.count(*it) ? std::next(it) : taken_.erase(it);
  for (auto it = seen_.begin(); it != seen_.end();)
    it = present.count(it->first) ? std::next(it) : seen_.erase(it);
  closed_.clear();
}

}  // namespace bridge
