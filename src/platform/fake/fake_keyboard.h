// A scripted keyboard for tests: keys queued by the test come out in order; once `closed` is
// set and the queue is empty no key can come any more.
#pragma once

#include <deque>
#include <string_view>

#include "platform/keyboard.h"

namespace platform {

class FakeKeyboard : public Keyboard {
 public:
  void attach(const ConsoleTarget& t) override {
    target = t;
    ++attach_count;
  }
  bool key_waiting() override {
    ++polls;
    return !keys.empty();
  }
  std::uint8_t read_key() override {
    if (keys.empty()) return 0;
    const std::uint8_t k = keys.front();
    keys.pop_front();
    return k;
  }
  bool input_ended() override { return (closed || hangup) && keys.empty(); }
  bool hung_up() override { return hangup; }

  void type(std::string_view text) {
    for (char c : text) keys.push_back(static_cast<std::uint8_t>(c));
  }
  // A function or cursor key: 0, then its scan code.
  void press_extended(std::uint8_t scan_code) {
    keys.push_back(0);
    keys.push_back(scan_code);
  }

  std::deque<std::uint8_t> keys;
  bool closed = false;
  bool hangup = false;  // the sysop's terminal closed: no key comes any more either
  ConsoleTarget target;
  int attach_count = 0;
  int polls = 0;
};

// Installs itself for its lifetime; the one that was there before comes back after.
class ScopedFakeKeyboard : public FakeKeyboard {
 public:
  ScopedFakeKeyboard() : previous_(&keyboard()) { set_keyboard(this); }
  ~ScopedFakeKeyboard() override { set_keyboard(previous_); }
  ScopedFakeKeyboard(const ScopedFakeKeyboard&) = delete;
  ScopedFakeKeyboard& operator=(const ScopedFakeKeyboard&) = delete;

 private:
  Keyboard* previous_;
};

}  // namespace platform
