// The idle wait for tests: no real waiting; the installed clock (a platform::FakeClock in
// tests) is slept on for the time asked, so waits advance the fake time.  A hook lets a test
// change the world while the door waits.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/idle.h"

namespace platform {

class FakeIdle : public Idle {
 public:
  void wait(int max_ms) override {
    ++waits;
    total_ms += static_cast<std::uint64_t>(max_ms > 0 ? max_ms : 0);
    if (on_wait) on_wait(max_ms);
    // Input the hook delivered ends the wait at once, as it ends a real poll.
    if (max_ms > 0 && !end_early) clock().sleep_ms(static_cast<std::uint32_t>(max_ms));
    end_early = false;
  }

  int waits = 0;
  bool end_early = false;  // set by on_wait: what it did wakes the door before max_ms
  std::uint64_t total_ms = 0;
  std::function<void(int)> on_wait;
};

// Installs itself for its lifetime; the one that was there before comes back after.
class ScopedFakeIdle : public FakeIdle {
 public:
  ScopedFakeIdle() : previous_(&idle()) { set_idle(this); }
  ~ScopedFakeIdle() override { set_idle(previous_); }
  ScopedFakeIdle(const ScopedFakeIdle&) = delete;
  ScopedFakeIdle& operator=(const ScopedFakeIdle&) = delete;

 private:
  Idle* previous_;
};

}  // namespace platform
