// A clock for tests: time stands still until a test sets or advances it, and a sleep advances
// it at once, so a 15-second pause takes no time.  ScopedFakeClock installs one for a scope.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform {

class FakeClock : public Clock {
 public:
  FakeClock();  // 1992-01-01 00:00:00.00
  LocalTime now() override;
  void sleep_ms(std::uint32_t ms) override;
  std::uint64_t monotonic_ms() override { return monotonic_; }

  void set_time(const LocalTime& t);
  void set_date(int year, int month, int day);
  void set_time_of_day(int hour, int minute, int second = 0, int hundredths = 0);
  // Moves the date and time (and the monotonic counter) forward.
  void advance_ms(std::uint64_t ms);

  // Sleeps seen since the clock was made.
  std::uint64_t slept_ms() const { return slept_; }
  int sleep_count() const { return sleeps_; }

 private:
  std::int64_t day_ = 0;        // days since 1970-01-01
  std::int64_t ms_of_day_ = 0;  // 0..86399999
  std::uint64_t monotonic_ = 0;
  std::uint64_t slept_ = 0;
  int sleeps_ = 0;
};

// Installs itself for its lifetime; the clock that was there before comes back after.
class ScopedFakeClock : public FakeClock {
 public:
  ScopedFakeClock() : previous_(&clock()) { set_clock(this); }
  ~ScopedFakeClock() override { set_clock(previous_); }
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace platform
