// A display for tests: a chosen size, and a record of what reached it (the attached console,
// the text written through, bells and refreshes).  The cell buffer itself is platform::screen().
#pragma once

#include <string>

#include "platform/video.h"

namespace platform {

class FakeVideo : public Video {
 public:
  void attach(const ConsoleTarget& t) override {
    target = t;
    ++attach_count;
  }
  int font_last_row(int preset) override { return rows > 0 ? rows - 1 : preset; }
  void text_written(std::string_view text) override {
    if (fail_writes)
      failed = true;
    else
      passed_through.append(text);
  }
  void refresh(Screen& s) override {
    ++refreshes;
    s.clear_changes();
  }
  void bell() override { ++bells; }
  bool write_failed() override { return failed; }

  int rows = 0;  // the display's rows; 0: unknown (the BIOS call leaves its preset)
  ConsoleTarget target;
  int attach_count = 0;
  std::string passed_through;
  int bells = 0;
  int refreshes = 0;
  bool fail_writes = false;
  bool failed = false;
};

// Installs itself for its lifetime; the one that was there before comes back after.
class ScopedFakeVideo : public FakeVideo {
 public:
  ScopedFakeVideo() : previous_(&video()) { set_video(this); }
  ~ScopedFakeVideo() override { set_video(previous_); }
  ScopedFakeVideo(const ScopedFakeVideo&) = delete;
  ScopedFakeVideo& operator=(const ScopedFakeVideo&) = delete;

 private:
  Video* previous_;
};

}  // namespace platform
