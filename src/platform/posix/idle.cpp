// The time slice the door gives away while it waits: one blocking poll() on the caller's
// line (standard input on the BIOS back-end, the UART's descriptor on the direct one) and
// the local keyboard, which returns at once when either has input or held output can go, or
// at the caller's deadline.  The UART's interrupt is delivered when the wait ends.  Owns the
// host idle and the installed Idle.
#include "platform/idle.h"

#include <poll.h>

#include <algorithm>

#include "platform/posix/terminal.h"
#include "platform/video.h"

namespace platform {

namespace {

class PollIdle final : public Idle {
 public:
  void wait(int max_ms) override {
    // The sysop sees everything the door has written before it waits.
    show_screen();
    int timeout = std::max(0, max_ms);
    const int keyboard_fd = posix::keyboard_watch(timeout);
    const int line_fd = posix::line_watch(timeout);
    short uart_events = 0;
    const int uart_fd = posix::uart_watch(uart_events, timeout);
    struct pollfd fds[3];
    int n = 0;
    if (keyboard_fd >= 0) fds[n++] = {keyboard_fd, POLLIN, 0};
    if (line_fd >= 0 && line_fd != keyboard_fd) fds[n++] = {line_fd, POLLIN, 0};
    int uart_at = -1;
    if (uart_fd >= 0) {
      uart_at = n;
      fds[n++] = {uart_fd, uart_events, 0};
    }
    // An interrupted poll (a signal) ends the slice early, which is harmless.
    const int ready = poll(fds, static_cast<nfds_t>(n), timeout);
    posix::uart_deliver(ready > 0 && uart_at >= 0 ? fds[uart_at].revents : 0);
    // The sysop's terminal changed size while the door waits: show the screen at once.
    if (posix::window_size_pending()) show_screen();
  }
};

struct IdleState {
  PollIdle host;
  Idle* installed = nullptr;
};

IdleState& idle_state() {
  static IdleState state;
  return state;
}

}  // namespace

Idle& idle() {
  IdleState& s = idle_state();
  return s.installed ? *s.installed : s.host;
}

void set_idle(Idle* i) { idle_state().installed = i; }

}  // namespace platform
