// Test fixture for the key input, paging and display-file tests (and the door's widgets): a
// remote caller on COM1 over the fake line and keyboard, time and files from the fakes, every
// module's state reset.  What the caller receives is serial.sent; his keys are injected.
#pragma once

#include <string>
#include <string_view>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/display_files.h"
#include "console/input.h"
#include "console/translate.h"
#include "line/dos_memory.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_memory.h"
#include "platform/fake/fake_video.h"
#include <gtest/gtest.h>

namespace console {

// The caller's session, caller file and USERS record, the board's configuration and the
// console state fresh, with the capture file off: where every test of the console starts.
inline void reset_caller_state() {
  board::reset_session();
  board::reset_caller_info();
  board::reset_caller_record();
  board::reset_board_config();
  board::control_files().debug_capture = false;
  reset_console_state();
}

// A remote caller without graphics, logged on at midnight with two hours allowed, page
// length 23, on COM1.
class CallerLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_caller_state();
    board::reset_dos_files();
    board::reset_errors();
    board::sysop_hooks() = board::SysopHooks{};
    reset_translations();
    reset_input();
    reset_display_files();
    line::reset_serial();
    line::reset_local_screen();
    line::reset_dos_memory();

    board::SessionState& ses = board::session();
    ses.local_caller = false;
    ses.graphics_on = false;
    ses.caller_name = "JOHN DOE";
    ses.caller_security = 20;
    board::CallerInfo& info = board::caller_info();
    info.put_i16(board::caller_offset::kLogonMinute, 0);
    info.put_i16(board::caller_offset::kTimeAllowed, 120);
    board::reset_time_limits();
    board::board_config().comm_port = 1;
    line::serial_open();
    console_state().page_length = 23;
    serial.sent.clear();
  }
  void TearDown() override {
    board::sysop_hooks() = board::SysopHooks{};
    reset_translations();
  }

  // What the caller received since the last call.
  std::string received() {
    std::string out = serial.sent;
    serial.sent.clear();
    return out;
  }
  static int count(std::string_view text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
      ++n;
    return n;
  }
  // Seconds of fake time since the fixture began.
  double seconds() { return static_cast<double>(clock.monotonic_ms()) / 1000.0; }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles files;
  platform::ScopedFakeMemory memory;
  platform::ScopedFakeIdle idle;
  platform::ScopedFakeKeyboard keyboard;
  platform::ScopedFakeVideo video;
  platform::ScopedFakeBiosSerial serial;
};

}  // namespace console
