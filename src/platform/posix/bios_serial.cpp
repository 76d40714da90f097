// The BIOS serial services over the process's standard input and output, the line the host
// handed the door (a pipe, a socket or a terminal), through telnet on a TCP socket and the
// caller's character set.  Owns the adapter, its read-ahead buffer (the kernel's buffers
// stand where the UART's FIFO stood) and the installed BiosSerial.
#include "platform/bios_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/environment.h"
#include "platform/posix/terminal.h"
#include "platform/signals.h"
#include "platform/telnet.h"

namespace platform {

namespace {

// A BIOS send gave up when the line would not take a byte; a caller whose connection takes
// nothing for this long is gone.  Milliseconds.
constexpr int kSendTimeOutMs = 60000;

class StdioSerial final : public BiosSerial {
 public:
  void attach(bool line_on_standard_io) override {
    attached_ = line_on_standard_io;
    if (attached_ && prepared_) posix::make_raw(STDIN_FILENO);
  }

  SerialStatus status(int) override {
    prepare();
    fill();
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
    encoded_.clear();
    codec_.encode(bytes, encoded_);
    write_line(encoded_);
  }

  bool has_modem() override {
    prepare();
    return modem_lines_ >= 0;
  }

  bool output_pending() override {
    prepare();
    return line_up() && posix::output_queued(STDOUT_FILENO);
  }

  std::uint8_t modem_control(int) override {
    prepare();
    return mcr_;
  }

  void set_modem_control(int, std::uint8_t value) override {
    prepare();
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
    codec_ = LineCodec(
        telnet_choice(env_value("PORCHLIGHT_TELNET"), posix::is_tcp_socket(STDIN_FILENO)));
    if (attached_) write_line(codec_.start());
  }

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
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (p.revents & POLLNVAL) {
      hung_up_ = true;
      return;
    }
    // Telnet and the character set only ever shorten what was read.
    char raw[kBufferSize];
    const ssize_t n = read(STDIN_FILENO, raw, kBufferSize - count_);
    if (n > 0) {
      decoded_.clear();
      replies_.clear();
      codec_.decode(std::string_view(raw, static_cast<std::size_t>(n)), decoded_, replies_);
      write_line(replies_);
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
  int modem_lines_ = -1;  // the terminal whose DTR and RTS are real, -1 none
  std::uint8_t mcr_ = kMcrDtr | kMcrRts;
  LineCodec codec_;
  std::string encoded_, decoded_, replies_;
  std::uint8_t buffer_[kBufferSize] = {};
  std::size_t head_ = 0;
  std::size_t count_ = 0;

  friend int posix::line_watch();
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

BiosSerial& bios_serial() {
  SerialState& s = serial_state();
  return s.installed ? *s.installed : s.stdio;
}

void set_bios_serial(BiosSerial* s) { serial_state().installed = s; }

int posix::line_watch() {
  StdioSerial& s = serial_state().stdio;
  if (!s.prepared_) return -1;  // the line is not in use
  s.fill();
  return s.line_up() && s.count_ < StdioSerial::kBufferSize ? STDIN_FILENO : -1;
}

}  // namespace platform
