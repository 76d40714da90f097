// The sysop's keyboard on the host: a terminal in raw mode whose escape sequences are
// decoded into PC keys, or plain bytes from a pipe or file.  Owns the keyboard adapter and
// the installed Keyboard.
#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/terminal.h"
#include "platform/first_use.h"

namespace platform {

namespace {

class TerminalKeyboard final : public Keyboard {
 public:
  void attach(const ConsoleTarget& target) override {
    attached_ = true;
    decoder_ = KeyDecoder{};
    incomplete_since_ = 0;
    fd_ = -1;
    switch (target.kind) {
      case ConsoleKind::kStandardIo:
        fd_ = STDIN_FILENO;
        break;
      case ConsoleKind::kDevice:
        // Only a terminal has keys; a file named there is a log of the screen, not input.
        fd_ = posix::console_device(target.device);
        if (!posix::is_terminal(fd_)) fd_ = -1;
        break;
      case ConsoleKind::kStandardIoIfTerminal:
        if (posix::is_terminal(STDIN_FILENO)) fd_ = STDIN_FILENO;
        break;
      case ConsoleKind::kNone:
        break;
    }
    ended_ = fd_ < 0;
    hung_up_ = false;
    decode_ = posix::is_terminal(fd_);
    if (decode_) posix::make_raw(fd_);
  }

  bool key_waiting() override {
    ensure();
    pump();
    return decoder_.has_key();
  }

  std::uint8_t read_key() override {
    ensure();
    if (!decoder_.has_key()) pump();
    return decoder_.take_key();
  }

  bool hung_up() override {
    ensure();
    return hung_up_;
  }

  bool input_ended() override {
    ensure();
    if (ended_ && decoder_.incomplete()) decoder_.expire();
    return ended_ && !decoder_.has_key();
  }

  int watch(int& timeout_ms) {
    ensure();
    pump();
    if (decoder_.incomplete()) {
      const std::uint64_t waited = posix::monotonic_ms() - incomplete_since_;
      const int left = waited >= kEscapeWaitMs ? 0 : kEscapeWaitMs - static_cast<int>(waited);
      if (left < timeout_ms) timeout_ms = left;
    }
    return ended_ || decoder_.room() <= 8 ? -1 : fd_;
  }

 private:
  void ensure() {
    if (!attached_) attach(ConsoleTarget{});
  }

  // Takes what the keyboard has sent, without waiting.
  void pump() {
    // A byte gives at most two keys (Alt-X is 0 and a scan code), and a sequence that times
    // out gives back the bytes it held: read only what the queue can take, so a script's
    // input is never lost.
    const int room = (decoder_.room() - 8) / 2;
    if (!ended_ && room > 0) {
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        std::uint8_t buf[128];
        const ssize_t n = read(fd_, buf, std::min<std::size_t>(sizeof buf, room));
        if (n > 0) {
          for (ssize_t i = 0; i < n; ++i) {
            // From a pipe or file every byte is a key, as a script typed it.
            if (decode_)
              decoder_.feed(buf[i]);
            else
              decoder_.feed_raw(buf[i]);
          }
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          ended_ = true;
          // A terminal ends only when its other end closes: EIO, or end of file.
          hung_up_ = decode_;
        }
      }
    }
    if (!decoder_.incomplete()) {
      incomplete_since_ = 0;
    } else if (incomplete_since_ == 0) {
      incomplete_since_ = posix::monotonic_ms();
    } else if (ended_ || posix::monotonic_ms() - incomplete_since_ >= kEscapeWaitMs) {
      decoder_.expire();
      incomplete_since_ = 0;
    }
  }

  bool attached_ = false;
  int fd_ = -1;
  bool decode_ = false;
  bool ended_ = true;
  bool hung_up_ = false;
  std::uint64_t incomplete_since_ = 0;
  KeyDecoder decoder_;
};

struct KeyboardState {
  TerminalKeyboard terminal;
  Keyboard* installed = nullptr;
};

constinit FirstUse<KeyboardState> g_keyboard_state;
KeyboardState& keyboard_state() { return g_keyboard_state.get(); }

}  // namespace

Keyboard& keyboard() {
  KeyboardState& s = keyboard_state();
  return s.installed ? *s.installed : s.terminal;
}

void set_keyboard(Keyboard* k) { keyboard_state().installed = k; }

int posix::keyboard_watch(int& timeout_ms) { return keyboard_state().terminal.watch(timeout_ms); }

}  // namespace platform
