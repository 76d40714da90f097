// Speed of display_file: a 1 MB screen of coloured lines (@X codes, as sysops draw them) shown
// to a remote caller with graphics over a line that discards what it gets.  Goal: at least
// 10 MB/s.  (Key input is measured over the built door by bench/input_bench.sh.)
#include <benchmark/benchmark.h>

#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/session.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/display_files.h"
#include "console/translate.h"
#include "line/serial.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_video.h"

namespace {

// One screen line: a frame of block characters in three colours with a name in between.
std::string screen_line(int n) {
  std::string l = "@X0C\xDC\xDC@X4C\xB2\xB1\xB0@X0F  Member " + std::to_string(n) +
                  "  @X0B(sysop@example.org)@X07 ";
  while (l.size() < 78) l += '\xC4';
  return l + "\r\n";
}

void BM_DisplayFileColouredMegabyteToGraphicsCaller(benchmark::State& state) {
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles files;
  platform::ScopedFakeKeyboard keyboard;
  platform::ScopedFakeVideo video;
  platform::ScopedFakeBiosSerial line;
  line.on_send = [](platform::FakeBiosSerial& s, std::string_view) { s.sent.clear(); };

  board::reset_session();
  board::reset_caller_info();
  board::reset_caller_record();
  board::reset_board_config();
  board::reset_dos_files();
  board::control_files().debug_capture = false;
  console::reset_console_state();
  console::reset_translations();
  board::SessionState& ses = board::session();
  ses.local_caller = false;
  ses.graphics_on = true;
  ses.session_mode = 'K';
  ses.caller_name = "JOHN SMITH";
  board::board_config().comm_port = 1;
  line::reset_serial();
  line::serial_open();

  std::string screen;
  for (int n = 0; screen.size() < 1024 * 1024; ++n) screen += screen_line(n);
  files.write_file("BIGSCRN", screen);

  for (auto _ : state) {
    console::console_state().line_counter = console::kNonStop;
    console::display_file("BIGSCRN");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(screen.size()));
}
BENCHMARK(BM_DisplayFileColouredMegabyteToGraphicsCaller)->Unit(benchmark::kMillisecond);

}  // namespace
