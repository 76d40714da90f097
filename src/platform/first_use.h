// Process-wide state made at its first use, as a function-local static is, but read without
// the guard check and the register saves that a function-local static costs at every call:
// the display path asks for the screen, the line and the configuration many times per line.
#pragma once

#include <atomic>

namespace platform {

template <typename T>
class FirstUse {
 public:
  T& get() {
    T* made = made_.load(std::memory_order_acquire);
    return made ? *made : make();
  }

 private:
  [[gnu::noinline]] T& make() {
    static T instance;
    made_.store(&instance, std::memory_order_release);
    return instance;
  }

  std::atomic<T*> made_{nullptr};
};

}  // namespace platform
