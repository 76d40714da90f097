// The local screen on the host: painted on a terminal (only the cells that changed), the
// text written through unchanged to a pipe or file, or nowhere.  Owns the terminal adapter
// and the installed Video.
#include "platform/video.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/terminal.h"
#include "platform/first_use.h"

namespace platform {

namespace {

class TerminalVideo final : public Video {
 public:
  void attach(const ConsoleTarget& target) override {
    finish_painting();
    attached_ = true;
    fd_ = -1;
    paint_ = false;
    hung_up_ = false;
    rows_ = 0;
    columns_ = 0;
    switch (target.kind) {
      case ConsoleKind::kStandardIo:
        fd_ = STDOUT_FILENO;
        break;
      case ConsoleKind::kDevice:
        fd_ = posix::console_device(target.device);
        break;
      case ConsoleKind::kStandardIoIfTerminal:
        if (posix::is_terminal(STDOUT_FILENO)) fd_ = STDOUT_FILENO;
        break;
      case ConsoleKind::kNone:
        break;
    }
    if (fd_ < 0) return;
    posix::ignore_broken_pipe();
    paint_ = posix::is_terminal(fd_);
    if (paint_) {
      rows_ = posix::terminal_rows(fd_);
      columns_ = posix::terminal_columns(fd_);
      pacer_.painter().forget();
      posix::at_terminal_end(finish_at_end);
      posix::watch_window_size();
    }
  }

  int font_last_row(int preset) override {
    ensure();
    if (rows_ <= 0) return preset;
    return std::clamp(rows_, kMinScreenRows, kMaxScreenRows) - 1;
  }

  void text_written(std::string_view text) override {
    ensure();
    if (paint_ || fd_ < 0 || text.empty()) return;
    if (!posix::write_all(fd_, text.data(), text.size())) failed_ = true;
  }

  void refresh(Screen& screen) override {
    ensure();
    // Whether a paint is due is asked first: a burst of output costs a clock reading per
    // write, and a paint only each interval.
    if (paint_ && pacer_.due()) paint(screen, false);
  }

  void show(Screen& screen) override {
    ensure();
    if (paint_) paint(screen, true);
  }

  void bell() override {
    ensure();
    if (paint_) send("\a", 1);
  }

  bool write_failed() override { return failed_; }
  bool hung_up() override { return hung_up_; }

  // Leaves a painted terminal with its colours reset and the cursor below the screen, after
  // showing what was held back.
  void finish_painting() {
    if (!paint_ || fd_ < 0) return;
    paint(screen(), true);
    if (!paint_) return;
    char out[64];
    const int n = pacer_.painter().finish(out);
    if (n > 0) posix::write_all(fd_, out, static_cast<std::size_t>(n));
    pacer_.painter().forget();
  }

 private:
  static void finish_at_end();

  void paint(Screen& screen, bool now) {
    if (size_changed()) {
      // The sysop's terminal changed size: the screen takes the new size, painted once whole.
      if (ResizeHandler handler = resize_handler()) handler(rows_, columns_);
      pacer_.painter().forget();
    }
    out_.clear();
    if (now)
      pacer_.show(screen, rows_, columns_, out_);
    else
      pacer_.refresh(screen, rows_, columns_, out_);
    if (!out_.empty()) send(out_.data(), out_.size());
  }

  // A terminal whose other end has closed (the sysop's window, an ssh session dropped)
  // fails a write with EIO: it has hung up, which is no failed write of the door's.  Nothing
  // is painted on it again.
  void send(const char* data, std::size_t size) {
    if (posix::write_all(fd_, data, size)) return;
    if (errno == EIO || errno == ENXIO) {
      hung_up_ = true;
      paint_ = false;
      fd_ = -1;  // nor is text written through to it
    } else {
      failed_ = true;
    }
  }

  // SIGWINCH tells of a new size when the terminal is the process's own; a terminal named
  // for the console is not, so its size is also looked at now and then.
  bool size_changed() {
    const bool signalled = posix::take_window_size_change();
    const std::uint64_t now = posix::monotonic_ms();
    if (!signalled && now - size_checked_ms_ < kSizeCheckMs) return false;
    size_checked_ms_ = now;
    const int rows = posix::terminal_rows(fd_);
    const int columns = posix::terminal_columns(fd_);
    if (rows == rows_ && columns == columns_) return false;
    rows_ = rows;
    columns_ = columns;
    return true;
  }
  static constexpr std::uint64_t kSizeCheckMs = 250;
  std::uint64_t size_checked_ms_ = 0;

  void ensure() {
    if (!attached_) attach(ConsoleTarget{});
  }

  bool attached_ = false;
  int fd_ = -1;
  bool paint_ = false;
  bool failed_ = false;
  bool hung_up_ = false;
  int rows_ = 0;
  int columns_ = 0;
  PacedPainter pacer_;
  std::string out_;
};

struct VideoState {
  TerminalVideo terminal;
  Video* installed = nullptr;
};

constinit FirstUse<VideoState> g_video_state;
VideoState& video_state() { return g_video_state.get(); }

void TerminalVideo::finish_at_end() { video_state().terminal.finish_painting(); }

}  // namespace

Video& video() {
  VideoState& s = video_state();
  return s.installed ? *s.installed : s.terminal;
}

void set_video(Video* v) { video_state().installed = v; }

}  // namespace platform
