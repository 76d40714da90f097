// The time slice the door gives away while it waits: one blocking wait on the caller's line
// and the local keyboard that returns at once when either has input (or the line can take
// output it holds), or after max_ms.  Nothing wakes the door on a fixed timer.
#pragma once

namespace platform {

class Idle {
 public:
  virtual ~Idle() = default;
  virtual void wait(int max_ms) = 0;
};

Idle& idle();
void set_idle(Idle* i);  // nullptr: the real poll() on the line and the keyboard

// The longest one slice lasts, in milliseconds: the door's deadlines fall on whole seconds.
constexpr int kLongestSliceMs = 1000;

}  // namespace platform
