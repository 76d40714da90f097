// The time slice the door gives away while it waits: a blocking wait on the caller's line
// and the local keyboard that returns at once when either has input, or after max_ms.
#pragma once

namespace platform {

class Idle {
 public:
  virtual ~Idle() = default;
  virtual void wait(int max_ms) = 0;
};

Idle& idle();
void set_idle(Idle* i);  // nullptr: the real poll() on the link and the keyboard

// The slice give_up_time_slice waits for, in milliseconds.
constexpr int kTimeSliceMs = 30;

}  // namespace platform
