// The host's clock, environment and memory budget: wall-clock time from the C library,
// sleeps through nanosleep, getenv, and ordinary allocation counted against a byte budget.
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/host.h"
#include "platform/video.h"
#include "platform/first_use.h"

namespace platform {

namespace {

class HostClock : public Clock {
 public:
  // The output path asks for the time at every line: the local time of a second is worked
  // out once (the time zone conversion costs far more than reading the clock), and the clock
  // is read as of the system's last tick, a few milliseconds at most behind (the hundredths
  // stay true; a PC's clock moved in steps of 55 ms).
  LocalTime now() override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    if (!have_second_ || ts.tv_sec != second_) {
      tm parts{};
      ::localtime_r(&ts.tv_sec, &parts);
      of_second_ = time_of(parts);
      second_ = ts.tv_sec;
      have_second_ = true;
    }
    LocalTime t = of_second_;
    t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
    return t;
  }

  // Asked for only when a file stores it (a deletion date): no caching.
  LocalTime utc_now() override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    ::gmtime_r(&ts.tv_sec, &parts);
    LocalTime t = time_of(parts);
    t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
    return t;
  }

  void sleep_ms(std::uint32_t ms) override {
    show_screen();  // a pause shows what came before it
    timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    timespec left{};
    while (::nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
  }

  std::uint64_t monotonic_ms() override { return ms_of(CLOCK_MONOTONIC); }
  std::uint64_t coarse_ms() override { return ms_of(CLOCK_MONOTONIC_COARSE); }

 private:
  static std::uint64_t ms_of(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
  }
  static LocalTime time_of(const tm& parts) {
    LocalTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    return t;
  }

  time_t second_ = 0;
  bool have_second_ = false;
  LocalTime of_second_;
};

class HostEnvironment : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }
};

// Blocks are plain heap allocations; the budget only decides whether one is granted, so a
// door that would not have fitted in DOS memory fails here the same way.
class HostMemory : public Memory {
 public:
  void* allocate(std::size_t bytes) override {
    if (bytes > largest_block()) return nullptr;
    void* block = std::calloc(1, bytes ? bytes : 1);
    if (block) in_use_ += bytes;
    return block;
  }
  void release(void* block, std::size_t bytes) override {
    if (!block) return;
    std::free(block);
    in_use_ = bytes > in_use_ ? 0 : in_use_ - bytes;
  }
  std::uint32_t largest_block() override {
    return static_cast<std::uint32_t>(in_use_ >= kHostMemoryBudget ? 0
                                                                   : kHostMemoryBudget - in_use_);
  }

 private:
  std::size_t in_use_ = 0;
};

}  // namespace

namespace {
constinit FirstUse<HostClock> g_host_clock;
}  // namespace

Clock& host_clock() { return g_host_clock.get(); }

Environment& host_environment() {
  static HostEnvironment e;
  return e;
}

Memory& host_memory() {
  static HostMemory m;
  return m;
}

}  // namespace platform
