// The DOS clock and pauses: local wall-clock time, sleeps and a monotonic tick.
// The system clock is the default; tests install a platform::FakeClock.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 1992;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
  int hundredths = 0;  // 0..99
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
  // Coordinated universal time, for files that store it (a fake's one time serves as both).
  virtual LocalTime utc_now() { return now(); }
  // Sleeps for ms milliseconds (the fake advances its time instead).
  virtual void sleep_ms(std::uint32_t ms) = 0;
  // Milliseconds from an arbitrary start; never goes back.
  virtual std::uint64_t monotonic_ms() = 0;
  // The same milliseconds as of the system's last tick (a few behind at most), which cost
  // next to nothing to read: for the checks made at every line of output.
  virtual std::uint64_t coarse_ms() { return monotonic_ms(); }
};

Clock& clock();
// Installs a clock for the process; nullptr puts the system clock back.
void set_clock(Clock* c);

}  // namespace platform
