// The BIOS serial services over the process's standard input and output, the line the host
// handed the door (a pipe, a socket or a terminal), through telnet on a TCP socket and the
// caller's character set.  What is sent is gathered and written a few KB at a time; the line
// is looked at for input and hang-up every few milliseconds, and at once after every wait.
// Owns the adapter, its read-ahead and send buffers (the kernel's buffers stand where the
// UART's FIFO stood) and the installed BiosSerial.
#include "platform/bios_serial.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/environment.h"
#include "platform/posix/terminal.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/telnet.h"

namespace platform {

namespace {

// A BIOS send gave up when the line would not take a byte; a caller whose connection takes
// nothing for this long is gone.  Milliseconds.
constexpr int kSendTimeOutMs = 60000;
// What is sent is written once this much has gathered at the end of a line, and whatever the
// line, once the larger amount has: a display goes out in few writes and a line in one.
constexpr std::size_t kGatherAtLineEnd = 4096;
constexpr std::size_t kGatherMost = 16384;
// Between waits, the line is looked at for input and hang-up at most this often; the first
// look after a wait is made at once.  Milliseconds.
constexpr std::uint64_t kLookIntervalMs = 5;

class StdioSerial final : public BiosSerial {
 public:
  void attach(bool line_on_standard_io) override {
    attached_ = line_on_standard_io;
    if (attached_ && prepared_) posix::make_raw(STDIN_FILENO);
  }

  SerialStatus status(int) override {
    prepare();
    if (look_due()) fill();
    SerialStatus s;
    s.line = kLineHoldingEmpty | kLineShifterEmpty | (count_ > 0 ? kLineDataReady : 0);
    s.modem = kModemCts | kModemDsr | (line_up() ? kModemDcd : 0);
    return s;
  }

  int receive(int) override {
    prepare();
    if (count_ == 0) fill();
    if (count_ == 0) return -1;
    const std::uint8_t b = buffer_[head_];
    head_ = (head_ + 1) % kBufferSize;
    --count_;
    return b;
  }

  void send(int, std::string_view bytes) override {
    prepare();
    if (!line_up() || bytes.empty()) return;
    codec_.encode(bytes, out_);
    if (out_.size() >= kGatherMost || (out_.size() >= kGatherAtLineEnd && bytes.back() == '\n'))
      flush();
  }

  void flush() override {
    if (out_.empty()) return;
    write_line(out_);
    out_.clear();  // its room stays for what is gathered next
  }

  bool has_modem() override {
    prepare();
    return modem_lines_ >= 0;
  }

  bool output_pending() override {
    prepare();
    flush();
    return line_up() && posix::output_queued(STDOUT_FILENO);
  }

  std::uint8_t modem_control(int) override {
    prepare();
    return mcr_;
  }

  void set_modem_control(int, std::uint8_t value) override {
    prepare();
    flush();  // what was sent goes out before the modem lines change (a hang-up)
    const std::uint8_t old = mcr_;
    mcr_ = value;
    if (!attached_) return;
    const bool dtr_dropped = (old & kMcrDtr) && !(value & kMcrDtr);
    if (modem_lines_ >= 0) {
      int bits = 0;
      if ((old ^ value) & kMcrDtr) bits |= TIOCM_DTR;
      if ((old ^ value) & kMcrRts) bits |= TIOCM_RTS;
      const int raise =
          bits & (((value & kMcrDtr) ? TIOCM_DTR : 0) | ((value & kMcrRts) ? TIOCM_RTS : 0));
      const int lower = bits & ~raise;
      bool ok = true;
      if (raise) ok = ioctl(modem_lines_, TIOCMBIS, &raise) == 0 && ok;
      if (lower) ok = ioctl(modem_lines_, TIOCMBIC, &lower) == 0 && ok;
      if (ok) return;
    }
    if (dtr_dropped) end_connection();
  }

 private:
  static constexpr std::size_t kBufferSize = 4096;

  bool line_up() const { return attached_ && !hung_up_; }

  // Whether the line is to be looked at now: after a wait, or once the interval has passed.
  // In between nothing is asked of the kernel: a display asks for the carrier at every line.
  bool look_due() {
    const std::uint64_t now = posix::coarse_ms();
    if (!waited_ && now - last_look_ < kLookIntervalMs) return false;
    waited_ = false;
    last_look_ = now;
    return true;
  }

  void prepare() {
    if (prepared_) return;
    prepared_ = true;
    posix::ignore_broken_pipe();
    // On a serial terminal DTR and RTS are real signals; elsewhere the register is kept here
    // and starts with both on, as the board left the line.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
      int bits = 0;
      if (posix::is_terminal(fd) && ioctl(fd, TIOCMGET, &bits) == 0) {
        modem_lines_ = fd;
        mcr_ = static_cast<std::uint8_t>(((bits & TIOCM_DTR) ? kMcrDtr : 0) |
                                         ((bits & TIOCM_RTS) ? kMcrRts : 0));
        break;
      }
    }
    if (attached_) posix::make_raw(STDIN_FILENO);
    const bool tcp = posix::is_tcp_socket(STDIN_FILENO);
    struct stat in = {}, out = {};
    separate_output_ = fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0 ||
                       in.st_dev != out.st_dev || in.st_ino != out.st_ino;
    codec_ = LineCodec(telnet_choice(env_value("PORCHLIGHT_TELNET"), tcp));
    // What is gathered goes out at the end, whichever way the door ends.
    at_process_end(flush_at_end);
    if (attached_ && posix::is_tcp_socket(STDOUT_FILENO)) {
      // The door writes whole screens and then waits: Nagle's algorithm would hold the last
      // piece of each for the caller's delayed acknowledgement.
      const int on = 1;
      setsockopt(STDOUT_FILENO, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    if (attached_) write_line(codec_.start());
  }

  static void flush_at_end();

  // One write of the bytes, waiting for the line as long as a caller who is there takes them.
  void write_line(const std::string& bytes) {
    if (!line_up() || bytes.empty()) return;
    if (!posix::write_all(STDOUT_FILENO, bytes.data(), bytes.size(), kSendTimeOutMs))
      hung_up_ = true;  // EPIPE, EIO or a line that takes nothing: the caller is gone
  }

  // Takes what the line has sent, without waiting.
  void fill() {
    if (!line_up()) return;
    if (hangup_signalled()) {
      hung_up_ = true;
      return;
    }
    if (count_ == kBufferSize) return;
    // Output gathered for later has not failed yet: a line whose other side has gone is seen
    // on standard output too (a pipe nobody reads, a socket reset), in the same look.
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    if (poll(p, separate_output_ ? 2 : 1, 0) <= 0) return;
    if ((p[0].revents & POLLNVAL) || (p[1].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      hung_up_ = true;
      return;
    }
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
    // Telnet and the character set only ever shorten what was read.
    char raw[kBufferSize];
    const ssize_t n = read(STDIN_FILENO, raw, kBufferSize - count_);
    if (n > 0) {
      decoded_.clear();
      replies_.clear();
      codec_.decode(std::string_view(raw, static_cast<std::size_t>(n)), decoded_, replies_);
      if (!replies_.empty()) {
        flush();  // telnet's answers go after what was sent before them, as they always did
        write_line(replies_);
      }
      for (char c : decoded_) {
        if (count_ == kBufferSize) break;
        buffer_[(head_ + count_) % kBufferSize] = static_cast<std::uint8_t>(c);
        ++count_;
      }
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      hung_up_ = true;  // end of file, or EIO from a terminal whose other side has gone
    }
  }

  // Lowering DTR on a pipe, socket or pseudo-terminal: the connection ends.  Standard output
  // is pointed at /dev/null rather than closed, so a file opened later never takes its place.
  void end_connection() {
    flush();
    shutdown(STDOUT_FILENO, SHUT_RDWR);
    shutdown(STDIN_FILENO, SHUT_RDWR);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      close(null_fd);
    }
    hung_up_ = true;
  }

  bool attached_ = true;
  bool prepared_ = false;
  bool hung_up_ = false;
  int modem_lines_ = -1;          // the terminal whose DTR and RTS are real, -1 none
  bool separate_output_ = false;  // standard output is not the file standard input is
  std::uint8_t mcr_ = kMcrDtr | kMcrRts;
  LineCodec codec_;
  std::string out_;  // sent, encoded, not yet written
  std::string decoded_, replies_;
  std::uint64_t last_look_ = 0;
  bool waited_ = true;  // a wait has passed since the line was last looked at
  std::uint8_t buffer_[kBufferSize] = {};
  std::size_t head_ = 0;
  std::size_t count_ = 0;

  friend int posix::line_watch(int& timeout_ms);
};

struct SerialState {
  StdioSerial stdio;
  BiosSerial* installed = nullptr;
};

SerialState& serial_state() {
  static SerialState state;
  return state;
}

}  // namespace

void StdioSerial::flush_at_end() { serial_state().stdio.flush(); }

BiosSerial& bios_serial() {
  SerialState& s = serial_state();
  return s.installed ? *s.installed : s.stdio;
}

void set_bios_serial(BiosSerial* s) { serial_state().installed = s; }

int posix::line_watch(int& timeout_ms) {
  StdioSerial& s = serial_state().stdio;
  if (!s.prepared_) return -1;  // the line is not in use
  // The door is about to wait: what it sent goes out first, and whatever the wait ends on
  // is looked at straight after.
  s.flush();
  s.waited_ = true;
  // Input that arrives now would have ended the wait: it still does.  Input taken earlier and
  // not yet asked for (keys typed during a pause) does not.
  const std::size_t before = s.count_;
  const bool was_up = s.line_up();
  s.fill();
  if (s.count_ > before || was_up != s.line_up()) timeout_ms = 0;
  return s.line_up() && s.count_ < StdioSerial::kBufferSize ? STDIN_FILENO : -1;
}

}  // namespace platform
