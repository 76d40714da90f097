// What every fuzz target shares: the platform fakes (files in a temporary directory, clock,
// environment, memory, screen, keyboard, idle and the caller's line), every module put back
// to its start before each input, and a way through the fatal path: the door ends there
// with exit code 99, which a fuzz target must survive, so the end of the process jumps back
// to the target instead.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/record_scanner.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/display_files.h"
#include "console/input.h"
#include "console/paging.h"
#include "console/translate.h"
#include "line/carrier.h"
#include "line/dos_memory.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "line/text_reader.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_memory.h"
#include "platform/fake/fake_video.h"
#include "platform/process.h"
#include "voting/ballots.h"
#include "voting/config.h"
#include "voting/roster.h"

namespace fuzz {

struct Fakes {
  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles files;
  // Fresh for each input: blocks a jump out of the fatal path left held go with it.
  std::unique_ptr<platform::ScopedFakeMemory> memory =
      std::make_unique<platform::ScopedFakeMemory>();
  platform::ScopedFakeVideo video;
  platform::ScopedFakeKeyboard keyboard;
  platform::ScopedFakeIdle idle;
  platform::ScopedFakeBiosSerial serial;
};

// Made once per process: the temporary directory lives as long as the fuzzer.
inline Fakes& fakes() {
  static Fakes* f = new Fakes();
  return *f;
}

inline std::jmp_buf& fatal_jump() {
  static std::jmp_buf jump;
  return jump;
}

inline void back_to_the_target() { std::longjmp(fatal_jump(), 1); }

// Every module at its start, a remote caller on the fake line with `graphics`, whose line
// carries `keys` and then drops (so every wait for a key ends), no more prompts.
inline void fresh_session(bool graphics, std::string_view keys = {}) {
  Fakes& f = fakes();
  board::reset_dos_files();
  board::reset_session();
  board::reset_caller_info();
  board::reset_caller_record();
  board::reset_board_config();
  board::reset_errors();
  board::reset_record_scanner();
  board::reset_time_limits();
  board::control_files().debug_capture = false;
  board::sysop_hooks() = board::SysopHooks{};
  console::reset_console_state();
  console::reset_translations();
  console::reset_input();
  console::reset_display_files();
  console::reset_paging();
  line::reset_serial();
  line::reset_carrier();
  line::reset_local_screen();
  line::reset_text_reader();
  voting::reset_voting_config();
  voting::reset_ballots();
  voting::reset_roster();
  line::reset_dos_memory();
  f.memory.reset();
  f.memory = std::make_unique<platform::ScopedFakeMemory>();
  // What the fakes collect would otherwise grow for the whole run.
  f.video.passed_through.clear();
  f.serial.received.clear();
  f.serial.sent.clear();
  f.serial.raise_carrier();
  f.serial.inject(keys);
  f.serial.on_status = [](platform::FakeBiosSerial& line) {
    if (line.received.empty()) line.drop_carrier();
  };
  board::SessionState& s = board::session();
  s.local_caller = false;
  s.graphics_on = graphics;
  s.session_mode = 'K';
  s.caller_name = "FUZZ CALLER";
  s.caller_security = 50;
  board::board_config().comm_port = 1;
  board::board_config().keyboard_timeout_minutes = 1;
  line::serial_open();
  console::console_state().line_counter = console::kNonStop;
}

// Runs fn; the fatal path (and any other end of the process) comes back here.
template <typename Fn>
void surviving_the_end(Fn fn) {
  platform::at_process_end(back_to_the_target);
  if (setjmp(fatal_jump()) == 0) fn();
}

inline std::string as_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz
