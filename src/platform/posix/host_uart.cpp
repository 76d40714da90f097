// The UART on the host: COMn's registers mapped onto a descriptor, the device named by
// PORCHLIGHT_COM<n> (a path, or fd:N for an inherited socket or terminal) or /dev/ttyS<n-1>.
// A serial device keeps its speed and line format and gives DCD and CTS from its modem
// lines; a socket or pseudo-terminal has DCD while the connection is open and CTS always, and
// lowering DTR ends the connection.  The descriptor's kernel buffers stand where the 16550's
// FIFOs stood: received bytes are read in blocks (through telnet and the caller's character
// set), and what the driver hands over goes out in writes of a few KB.  What the door has
// handed the kernel stays small, so a caller's Ctrl-S or Ctrl-K acts at once: on a serial
// device about 50 ms of line time (TIOCOUTQ against the speed termios reports), on a TCP
// socket 4 KB not yet sent (TCP_NOTSENT_LOWAT), on a Unix socket a small send buffer; a
// pseudo-terminal tells nothing of its queue, so there the caller's input is looked at
// before every write.  Owns the host UART, its emulated interrupt controller and the
// installed Uart.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/caller_terminal.h"
#include "platform/environment.h"
#include "platform/posix/terminal.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/telnet.h"
#include "platform/uart.h"
#include "platform/first_use.h"

namespace platform {

namespace {

// What the transmitter holds on a pseudo-terminal or socket before it writes without waiting
// for the door to wait, and so the most one write hands the kernel: few writes for a
// display, and little on its way once the caller's Ctrl-S or Ctrl-K has arrived.
constexpr std::size_t kTransmitBlock = 3072;
// What a socket may hold that its peer has not taken: TCP_NOTSENT_LOWAT on TCP (bytes not
// yet sent, so the connection's window still fills), the send buffer on a Unix socket.
constexpr int kSocketQueue = 4096;
// On a serial device the transmitter, and apart from it the kernel, hold at most this much
// line time, and never less than a 16550's FIFO.  Milliseconds, bytes.
constexpr int kSerialQueueMs = 50;
constexpr int kSerialQueueLeast = 16;
// Bytes handed over longer ago than this are written at the next register access.
// Milliseconds.
constexpr std::uint64_t kTransmitDelayMs = 20;
// How much received input is read ahead of the driver.
constexpr std::size_t kReceiveBlock = 4096;
// Between waits, the descriptor is looked at for input and hang-up at most this often; a wait
// looks at once.  Milliseconds.
constexpr std::uint64_t kLookIntervalMs = 5;
// The telnet offers go out before anything else, and what is left at close goes out last; a
// peer that takes nothing for this long is gone.  Milliseconds.
constexpr int kOfferTimeOutMs = 5000;

enum class LineKind { kSerialDevice, kTerminal, kSocket };

class HostUart final : public Uart {
 public:
  bool attach(int port, std::uint16_t, std::string& problem) override {
    detach();
    const std::string setting = env_value("PORCHLIGHT_COM" + std::to_string(port));
    const std::string name = setting.empty() ? "/dev/ttyS" + std::to_string(port - 1) : setting;
    int fd = -1;
    bool owned = false;
    // The port again after an external program had it: the same line, its telnet state kept
    // (the offers are not made twice), and a device never closed meanwhile, so a modem whose
    // device hangs up on its last close keeps the call.
    const bool again = parked_fd_ >= 0 && name == parked_name_ && same_file_id(parked_fd_);
    if (again) {
      fd = parked_fd_;
      owned = parked_owned_;
    } else if (parked_fd_ >= 0) {
      if (parked_owned_) close(parked_fd_);
    }
    parked_fd_ = -1;
    if (again) {
      // Found as it is.
    } else if (name.rfind("fd:", 0) == 0) {
      fd = parse_fd(name.substr(3));
      if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
        problem = name + " is not an open descriptor";
        return false;
      }
    } else {
      fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        problem = name + " (" + std::strerror(errno) + ")";
        return false;
      }
      owned = true;
    }
    struct stat st = {};
    bool tcp = false;
    LineKind kind;
    int bits = 0;
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
      kind = LineKind::kSocket;
      tcp = posix::is_tcp_socket(fd);
    } else if (posix::is_terminal(fd)) {
      // A pseudo-terminal has no modem lines: TIOCMGET fails on it.
      kind = ioctl(fd, TIOCMGET, &bits) == 0 ? LineKind::kSerialDevice : LineKind::kTerminal;
    } else {
      problem = name + " is not a terminal or socket";
      if (owned) close(fd);
      return false;
    }

    fd_ = fd;
    owned_ = owned;
    line_full_ = false;
    hold_until_ = 0;
    wrote_since_look_ = false;
    ff_open_ = false;
    kind_ = kind;
    tcp_ = tcp;
    hung_up_ = false;
    in_.clear();
    in_head_ = 0;
    out_.clear();
    ier_ = 0;
    lcr_ = 0x03;
    thre_pending_ = false;
    irq_vector_ = -1;
    mcr_ = kMcrDtr | kMcrRts;
    if (kind_ == LineKind::kSerialDevice)
      mcr_ = static_cast<std::uint8_t>(((bits & TIOCM_DTR) ? kMcrDtr : 0) |
                                       ((bits & TIOCM_RTS) ? kMcrRts : 0));
    on_stdio_ = same_file(fd, STDIN_FILENO) || same_file(fd, STDOUT_FILENO);
    saved_flags_ = fcntl(fd, F_GETFL);
    if (saved_flags_ >= 0) fcntl(fd, F_SETFL, saved_flags_ | O_NONBLOCK);
    // A serial device keeps the speed, word length, parity and stop bits the board set.
    if (kind_ != LineKind::kSocket) posix::make_raw(fd, kind_ == LineKind::kSerialDevice);
    bound_queue();
    posix::ignore_broken_pipe();
    if (!end_registered_) {
      end_registered_ = true;
      at_process_end(flush_at_end);
    }
    name_ = name;
    if (again) return true;
    codec_ = LineCodec(telnet_choice(env_value("PORCHLIGHT_TELNET"), tcp));
    const std::string offers = codec_.start();
    if (!offers.empty() && !posix::write_all(fd_, offers.data(), offers.size(), kOfferTimeOutMs))
      lose_line();
    return true;
  }

  void detach() override {
    if (fd_ < 0) return;
    finish_output();
    release_line();
    if (saved_flags_ >= 0) fcntl(fd_, F_SETFL, saved_flags_);
    // Kept for serial_open after an external program; the process's end closes it.
    parked_fd_ = hung_up_ ? -1 : fd_;
    parked_owned_ = owned_;
    parked_name_ = name_;
    struct stat st = {};
    if (fstat(fd_, &st) == 0) {
      parked_dev_ = st.st_dev;
      parked_ino_ = st.st_ino;
    }
    if (hung_up_ && owned_) close(fd_);
    fd_ = -1;
    out_.clear();
  }

  std::uint8_t read(int reg) override {
    using namespace uart_reg;
    switch (reg) {
      case kData:
        return take();
      case kInterruptEnable:
        return ier_;
      case kInterruptId:
        if (unread() == 0) fill();
        if ((ier_ & kIerReceived) && unread() > 0) return kIirReceived;
        if ((ier_ & kIerTransmit) && thre_pending_) {
          thre_pending_ = false;
          return kIirTransmit;
        }
        return kIirNonePending;
      case kLineControl:
        return lcr_;
      case kModemControl:
        return mcr_;
      case kLineStatus: {
        // One look at the clock serves both: the driver reads this register at every step.
        const std::uint64_t now = posix::coarse_ms();
        if (unread() == 0) fill(false, now);
        if (!out_.empty() && now - out_since_ >= kTransmitDelayMs) write_out();
        std::uint8_t s = unread() > 0 ? kLineDataReady : 0;
        if (out_.size() < fifo_) s |= kLineHoldingEmpty;
        if (out_.empty()) s |= kLineShifterEmpty;
        return s;
      }
      case kModemStatus:
        return modem_status();
      default:
        return 0xFF;
    }
  }

  void write(int reg, std::uint8_t value) override {
    using namespace uart_reg;
    switch (reg) {
      case kData: {
        const char c = static_cast<char>(value);
        transmit(reinterpret_cast<const std::uint8_t*>(&c), 1, nullptr, 0);
        break;
      }
      case kInterruptEnable:
        if ((value & kIerTransmit) && !(ier_ & kIerTransmit) && out_.size() < fifo_)
          thre_pending_ = true;
        ier_ = value;
        break;
      case kLineControl:
        lcr_ = value;  // the device's line format is the board's: never applied
        break;
      case kModemControl:
        set_modem_control(value);
        break;
      default:  // the FIFO control: the kernel's buffers are always on
        break;
    }
  }

  std::size_t transmit(const std::uint8_t* a, std::size_t na, const std::uint8_t* b,
                       std::size_t nb) override {
    if (fd_ < 0 || hung_up_) return na + nb;  // nobody is there to receive it
    if (out_.size() >= fifo_) write_out();
    if (out_.size() >= fifo_) return 0;
    if (out_.empty()) out_since_ = posix::coarse_ms();
    std::size_t taken = take(a, na);
    if (taken == na) taken += take(b, nb);
    if (out_.size() >= fifo_) write_out();
    thre_pending_ = out_.size() < fifo_;
    return taken;
  }

  void flush() override { write_out(); }

  void discard_output() override {
    if (fd_ < 0 || hung_up_) return;
    // What the last write cut in two stays whole on the caller's screen: the second 255 of a
    // doubled one, the rest of a UTF-8 character.
    std::size_t keep = 0;
    if (ff_open_ && !out_.empty()) {
      keep = 1;
    } else if (caller_terminal().charset == Charset::kUtf8) {
      while (keep < out_.size() && keep < 3 &&
             (static_cast<std::uint8_t>(out_[keep]) & 0xC0) == 0x80)
        ++keep;
    }
    out_.resize(keep);
    ff_open_ = false;
    // A terminal's output queue can be dropped too: a serial device's, and a pseudo-
    // terminal's, which holds what the caller's side has not read yet.  A socket's cannot.
    if (kind_ != LineKind::kSocket) tcflush(fd_, TCOFLUSH);
    hold_until_ = 0;
  }
  bool has_modem() override { return fd_ >= 0 && kind_ == LineKind::kSerialDevice; }
  bool holds_output() override { return true; }
  bool output_pending() override {
    write_out();
    return fd_ >= 0 && !hung_up_ && (!out_.empty() || posix::output_queued(fd_));
  }
  bool on_standard_io() override { return fd_ >= 0 && on_stdio_; }

  std::uint8_t pic_mask() override { return pic_mask_; }
  void set_pic_mask(std::uint8_t mask) override { pic_mask_ = mask; }
  void end_of_interrupt() override {}
  InterruptHandler vector(int number) override { return vectors_[number & 0xFF]; }
  void set_vector(int number, InterruptHandler handler) override {
    vectors_[number & 0xFF] = handler;
    irq_vector_ = number & 0xFF;
  }

  // For the idle wait: the descriptor and the events to wait for, -1 when none.  An
  // interrupt already pending (the transmitter took what it held meanwhile) ends the wait at
  // once, as the UART would have interrupted it.
  int watch(short& events, int& timeout_ms) {
    if (fd_ < 0 || hung_up_) return -1;
    write_out();
    if (unread() == 0) fill(true);
    if (hung_up_) return -1;
    if ((ier_ & kIerTransmit) && thre_pending_) timeout_ms = 0;
    if ((ier_ & kIerReceived) && unread() > 0) timeout_ms = 0;
    events = 0;
    if (unread() < kReceiveBlock) events |= POLLIN;
    if (!out_.empty()) {
      const std::uint64_t now = posix::coarse_ms();
      if (hold_until_ > now) {
        // A serial device's queue is at its bound: it says nothing when it drains, so the
        // wait ends when it will have.
        timeout_ms = std::min<int>(timeout_ms, static_cast<int>(hold_until_ - now));
      } else {
        events |= POLLOUT;
      }
    }
    return events ? fd_ : -1;
  }

  // After the idle wait (with what it saw of the descriptor): the UART interrupts when it has
  // something pending and its line is unmasked, as it would have while the door slept.
  void deliver(short revents) {
    if (fd_ < 0) return;
    if (revents & (POLLOUT | POLLERR | POLLHUP)) line_full_ = false;
    if (irq_vector_ < 8 || irq_vector_ > 15) return;
    if (pic_mask_ & (1u << (irq_vector_ - 8))) return;
    InterruptHandler h = vectors_[irq_vector_];
    if (!h) return;
    write_out();
    if (unread() == 0) fill(true);
    if (out_.size() < fifo_ && (ier_ & kIerTransmit)) thre_pending_ = true;
    const bool pending =
        ((ier_ & kIerReceived) && unread() > 0) || ((ier_ & kIerTransmit) && thre_pending_);
    if (pending) h();
  }

 private:
  static void flush_at_end();

  static int parse_fd(const std::string& digits) {
    if (digits.empty() || digits.size() > 6) return -1;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  }

  // The parked descriptor still refers to the file it did (an inherited number may have been
  // closed and reused meanwhile).
  bool same_file_id(int fd) const {
    struct stat st = {};
    return fstat(fd, &st) == 0 && st.st_dev == parked_dev_ && st.st_ino == parked_ino_;
  }

  static bool same_file(int a, int b) {
    if (a == b) return true;
    struct stat sa = {}, sb = {};
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  std::size_t unread() const { return in_.size() - in_head_; }

  // Takes what fits of n bytes into the transmitter, encoded for the line; how many it took.
  // A byte may become several on the line (UTF-8, a doubled 255): pieces are cut so that
  // the transmitter never holds much more than it may.
  std::size_t take(const std::uint8_t* p, std::size_t n) {
    const std::size_t grow =
        caller_terminal().charset == Charset::kUtf8 ? 3 : (codec_.telnet_on() ? 2 : 1);
    std::size_t taken = 0;
    while (taken < n && out_.size() < fifo_) {
      const std::size_t piece =
          std::min(n - taken, std::max<std::size_t>(1, (fifo_ - out_.size()) / grow));
      codec_.encode(std::string_view(reinterpret_cast<const char*>(p) + taken, piece), out_);
      taken += piece;
    }
    return taken;
  }

  // The line's speed in bits per second, from termios; 0 when unknown.
  static int line_speed(int fd) {
    struct termios t = {};
    if (tcgetattr(fd, &t) != 0) return 0;
    static const struct {
      speed_t code;
      int bps;
    } kSpeeds[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                   {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
                   {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                   {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    const speed_t code = cfgetospeed(&t);
    for (const auto& s : kSpeeds)
      if (s.code == code) return s.bps;
    return 0;
  }

  // Bounds what the door hands the kernel on this kind of line (see the file's head).
  void bound_queue() {
    fifo_ = kTransmitBlock;
    if (kind_ == LineKind::kSerialDevice) {
      speed_ = line_speed(fd_);
      if (speed_ <= 0) speed_ = 9600;  // a speed termios does not name: take a modem's
      // Ten bits a character: start, eight data bits, stop.
      serial_queue_ = std::max(kSerialQueueLeast, speed_ / 10 * kSerialQueueMs / 1000);
      fifo_ = static_cast<std::size_t>(serial_queue_);
      return;
    }
    if (kind_ != LineKind::kSocket) return;
    socklen_t len = sizeof(int);
    if (tcp_) {
      // A whole screen then a wait: Nagle's algorithm would hold the end of each screen
      // for the caller's delayed acknowledgement.
      const int on = 1;
      saved_.nodelay =
          getsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &saved_.nodelay_value, &len) == 0 &&
          setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
      len = sizeof(int);
      saved_.lowat =
          getsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &saved_.lowat_value, &len) == 0 &&
          setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kSocketQueue, sizeof kSocketQueue) == 0;
      return;
    }
    // A Unix socket's queue is its send buffer (the kernel doubles what it is told).
    const int half = kSocketQueue / 2;
    saved_.sndbuf = getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &saved_.sndbuf_value, &len) == 0 &&
                    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &half, sizeof half) == 0;
  }

  // Puts back what attach changed on the descriptor: the terminal's modes, a socket's
  // options.  A serial device the door opened itself and is the last to hold keeps DTR up
  // through its close: HUPCL is cleared, as the driver's close leaves DTR and RTS on.
  void release_line() {
    posix::restore_terminal(fd_);
    if (kind_ == LineKind::kSocket) {
      if (saved_.nodelay)
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &saved_.nodelay_value, sizeof(int));
      if (saved_.lowat)
        setsockopt(fd_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &saved_.lowat_value, sizeof(int));
      if (saved_.sndbuf) {
        const int half = saved_.sndbuf_value / 2;
        setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &half, sizeof half);
      }
      saved_ = SavedOptions{};
      return;
    }
    struct termios t = {};
    if (!owned_ || hung_up_ || tcgetattr(fd_, &t) != 0 || !(t.c_cflag & HUPCL)) return;
    if (others_hold(fd_)) return;  // their last close decides, as they set it
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(fd_, TCSANOW, &t);
  }

  // Another descriptor, in this process or another, is open on the same device as fd.
  // Processes whose descriptors cannot be read (another user's) are not seen.
  static bool others_hold(int fd) {
    struct stat mine = {};
    if (fstat(fd, &mine) != 0) return false;
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (!found) {
      const dirent* p = readdir(proc);
      if (!p) break;
      if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
      const std::string fds = std::string("/proc/") + p->d_name + "/fd";
      DIR* d = opendir(fds.c_str());
      if (!d) continue;
      while (const dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        if (self == p->d_name && std::atoi(e->d_name) == fd) continue;
        struct stat st = {};
        if (stat((fds + "/" + e->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
            st.st_rdev == mine.st_rdev) {
          found = true;
          break;
        }
      }
      closedir(d);
    }
    closedir(proc);
    return found;
  }

  std::uint8_t take() {
    if (unread() == 0) return 0;
    const std::uint8_t b = static_cast<std::uint8_t>(in_[in_head_++]);
    if (in_head_ == in_.size()) {
      in_.clear();
      in_head_ = 0;
    }
    return b;
  }

  // Between waits the descriptor is looked at only every few milliseconds: the driver asks for
  // every register at every kick, many times per line of a display.
  bool look_due(std::uint64_t now) {
    if (now - last_look_ < kLookIntervalMs) return false;
    last_look_ = now;
    return true;
  }

  // Reads what the line has sent, without waiting.
  void fill(bool now = false, std::uint64_t at = 0) {
    if (fd_ < 0 || hung_up_ || unread() >= kReceiveBlock) return;
    if (!now && !look_due(at ? at : posix::coarse_ms())) return;
    wrote_since_look_ = false;
    if (kind_ == LineKind::kTerminal && hangup_signalled()) {
      lose_line();
      return;
    }
    char buf[kReceiveBlock];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      if (in_head_ > 0) {
        in_.erase(0, in_head_);
        in_head_ = 0;
      }
      replies_.clear();
      codec_.decode(std::string_view(buf, static_cast<std::size_t>(n)), in_, replies_);
      if (!replies_.empty()) {
        // Telnet's answers go ahead of what waits to be sent.
        if (!posix::write_all(fd_, replies_.data(), replies_.size(), kOfferTimeOutMs)) lose_line();
      }
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      lose_line();  // end of file, or EIO from a terminal whose other side has gone
    }
  }

  // The port is let go of: what the transmitter holds goes out, waiting for the line as long
  // as a caller who is still there takes it.
  void finish_output() {
    if (fd_ < 0 || hung_up_ || out_.empty()) return;
    if (!posix::write_all(fd_, out_.data(), out_.size(), kOfferTimeOutMs)) lose_line();
    out_.clear();
  }

  // Writes what the transmitter holds, as much as the line takes now.  Once the line has
  // taken less than all, no write is tried again until a wait has seen it writable: a write
  // that takes nothing is a system call for nothing.
  //
  // Before each write the caller's input is looked at once more, and what has arrived goes to
  // the driver first: a Ctrl-S or Ctrl-K there stops what would follow.
  void write_out() {
    if (fd_ < 0 || out_.empty() || line_full_) return;
    if (hung_up_) {
      out_.clear();
      return;
    }
    if (wrote_since_look_ && unread() == 0) fill(true);
    if (unread() > 0 || hung_up_) return;
    std::size_t size = out_.size();
    if (kind_ == LineKind::kSerialDevice) {
      size = std::min(size, serial_room());
      if (size == 0) return;
    }
    const ssize_t n = ::write(fd_, out_.data(), size);
    if (n > 0) {
      wrote_since_look_ = true;
      const std::size_t wrote = static_cast<std::size_t>(n);
      if (wrote < size) line_full_ = true;
      if (codec_.telnet_on()) {
        // Whether the written part ends between the two bytes of a doubled 255.
        std::size_t run = 0;
        while (run < wrote && static_cast<std::uint8_t>(out_[wrote - 1 - run]) == 0xFF) ++run;
        ff_open_ = ((run == wrote && ff_open_ ? 1 : 0) + run) % 2 == 1;
      }
      out_.erase(0, wrote);
      out_since_ = posix::coarse_ms();
    } else if (n < 0 && errno == EAGAIN) {
      line_full_ = true;
    } else if (n < 0 && errno != EINTR) {
      lose_line();  // EPIPE, ECONNRESET, EIO: the caller is gone
    }
    if (out_.size() < fifo_ && (ier_ & kIerTransmit)) thre_pending_ = true;
  }

  // What a serial device's kernel queue may take now; 0 while it is at its bound, and then
  // it is not asked again until enough has drained (nothing says when it has).
  std::size_t serial_room() {
    const std::uint64_t now = posix::coarse_ms();
    if (hold_until_ > now) return 0;
    hold_until_ = 0;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 0;
    if (queued < serial_queue_) return static_cast<std::size_t>(serial_queue_ - queued);
    // Until half of it has gone out.
    const int excess = queued - serial_queue_ / 2;
    hold_until_ = now + static_cast<std::uint64_t>(std::max(1, excess * 10 * 1000 / speed_));
    return 0;
  }

  std::uint8_t modem_status() {
    if (fd_ < 0) return 0;
    if (kind_ == LineKind::kSerialDevice) {
      int bits = 0;
      if (hung_up_ || ioctl(fd_, TIOCMGET, &bits) != 0) {
        lose_line();  // the device went away (a USB adapter unplugged gives EIO)
        return 0;
      }
      return static_cast<std::uint8_t>(((bits & TIOCM_CTS) ? kModemCts : 0) |
                                       ((bits & TIOCM_DSR) ? kModemDsr : 0) |
                                       ((bits & TIOCM_CD) ? kModemDcd : 0));
    }
    if (!hung_up_ && unread() == 0 && look_due(posix::coarse_ms())) {
      // A peer that closed shows as readable end of file or a hang-up; look without waiting.
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        if (p.revents & POLLIN) fill(true);
        if (p.revents & (POLLERR | POLLNVAL)) lose_line();
        if ((p.revents & POLLHUP) && unread() == 0) fill(true);
        if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) lose_line();
      }
    }
    return static_cast<std::uint8_t>(kModemCts | kModemDsr | (hung_up_ ? 0 : kModemDcd));
  }

  void set_modem_control(std::uint8_t value) {
    const std::uint8_t old = mcr_;
    mcr_ = value;
    if (fd_ < 0) return;
    if (kind_ == LineKind::kSerialDevice) {
      if (hung_up_) return;
      const int changed =
          ((old ^ value) & kMcrDtr ? TIOCM_DTR : 0) | ((old ^ value) & kMcrRts ? TIOCM_RTS : 0);
      const int on = ((value & kMcrDtr) ? TIOCM_DTR : 0) | ((value & kMcrRts) ? TIOCM_RTS : 0);
      const int raise = changed & on;
      const int lower = changed & ~on;
      if (raise) ioctl(fd_, TIOCMBIS, &raise);
      if (lower) ioctl(fd_, TIOCMBIC, &lower);
      return;
    }
    if ((old & kMcrDtr) && !(value & kMcrDtr)) end_connection();
  }

  // Lowering DTR on a socket or pseudo-terminal: what is queued goes out, then the
  // connection ends.
  void end_connection() {
    if (hung_up_) return;
    posix::write_all(fd_, out_.data(), out_.size(), kOfferTimeOutMs);
    out_.clear();
    if (kind_ == LineKind::kSocket) {
      shutdown(fd_, SHUT_RDWR);
    } else {
      // Our side of the terminal is let go of; an inherited descriptor is pointed at
      // /dev/null rather than closed, so a file opened later never takes its number.
      posix::restore_terminal(fd_);
      const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null_fd >= 0) {
        dup2(null_fd, fd_);
        close(null_fd);
      }
    }
    lose_line();
  }

  void lose_line() {
    hung_up_ = true;
    out_.clear();
  }

  int fd_ = -1;
  bool owned_ = false;
  std::string name_;  // as PORCHLIGHT_COM<n> gave it
  int parked_fd_ = -1;
  bool parked_owned_ = false;
  std::string parked_name_;
  dev_t parked_dev_ = 0;
  ino_t parked_ino_ = 0;
  LineKind kind_ = LineKind::kTerminal;
  bool tcp_ = false;
  bool on_stdio_ = false;
  // What the transmitter may hold (encoded bytes), and on a serial device its speed and what
  // its kernel queue may hold (bytes), and until when that queue is known to be full.
  std::size_t fifo_ = kTransmitBlock;
  int speed_ = 9600;
  int serial_queue_ = kSerialQueueLeast;
  std::uint64_t hold_until_ = 0;
  // A write has been made since the caller's input was last looked at.
  bool wrote_since_look_ = false;
  // Telnet: the last write ended after the first byte of a doubled 255.
  bool ff_open_ = false;
  // A socket's options as attach found them, with whether attach changed each.
  struct SavedOptions {
    bool nodelay = false, lowat = false, sndbuf = false;
    int nodelay_value = 0, lowat_value = 0, sndbuf_value = 0;
  } saved_;
  bool hung_up_ = false;
  int saved_flags_ = -1;
  bool end_registered_ = false;
  LineCodec codec_;
  std::string in_;  // received, decoded, not yet read through the receive buffer register
  std::size_t in_head_ = 0;
  std::string out_;  // encoded, not yet written
  std::uint64_t out_since_ = 0;
  std::uint64_t last_look_ = 0;
  bool line_full_ = false;  // the last write took less than all: wait for POLLOUT
  std::string replies_;
  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0x03;
  std::uint8_t mcr_ = kMcrDtr | kMcrRts;
  bool thre_pending_ = false;
  std::uint8_t pic_mask_ = 0xB8;  // as a PC's BIOS leaves it: timer, keyboard, COM1, COM2 open
  InterruptHandler vectors_[256] = {};
  int irq_vector_ = -1;
};

struct UartState {
  HostUart host;
  Uart* installed = nullptr;
};

constinit FirstUse<UartState> g_uart_state;
UartState& uart_state() { return g_uart_state.get(); }

void HostUart::flush_at_end() { uart_state().host.finish_output(); }

}  // namespace

Uart& uart() {
  UartState& s = uart_state();
  return s.installed ? *s.installed : s.host;
}

void set_uart(Uart* u) { uart_state().installed = u; }

int posix::uart_watch(short& events, int& timeout_ms) {
  return uart_state().host.watch(events, timeout_ms);
}

void posix::uart_deliver(short revents) { uart_state().host.deliver(revents); }

}  // namespace platform
