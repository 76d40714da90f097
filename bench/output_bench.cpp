// Speed of the output path: macro expansion of a plain text, a typical prompt and a worst
// case, and display_text of a 4 KB screen sent to a line that discards what it gets.
#include <benchmark/benchmark.h>

#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/session.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/macros.h"
#include "console/output.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_video.h"

namespace {

void set_up_caller() {
  board::reset_session();
  board::reset_caller_info();
  board::reset_caller_record();
  board::reset_board_config();
  board::control_files().debug_capture = false;
  console::reset_console_state();
  board::SessionState& ses = board::session();
  ses.caller_name = "JOHN SMITH";
  ses.caller_first_name = "JOHN";
  ses.graphics_on = true;
  // Moved in: GCC 12 at -O2 warns wrongly about assigning a char* to a std::string.
  board::board_config().node_id = std::string("3");
  board::caller_info().put_i16(board::caller_offset::kMinutesLeft, 1234);
}

void run_expand(benchmark::State& state, const std::string& text) {
  set_up_caller();
  for (auto _ : state) {
    console::Text t(text);
    console::expand_macros(t);
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ExpandPlainText(benchmark::State& state) {
  run_expand(state, "Enter the number of the new user you wish to vote on, or press Enter: ");
}
BENCHMARK(BM_ExpandPlainText);

// Three macros and two colour codes, as the door's prompts are written.
void BM_ExpandTypicalPrompt(benchmark::State& state) {
  run_expand(state, "@X0E$FIRST$, you have @TIMELEFT@ minutes left on node $NODE$. @X07Vote? ");
}
BENCHMARK(BM_ExpandTypicalPrompt);

// Every pass finds something: 63 malformed codes each restart the scan, the most restarts a
// text can cause, over a full 255-character text.
void BM_ExpandWorstCaseMalformedCodes(benchmark::State& state) {
  std::string text;
  while (text.size() + 4 <= 252) text += "@XZZ";
  text += "$$$";
  run_expand(state, text);
}
BENCHMARK(BM_ExpandWorstCaseMalformedCodes);

// A value holding its own name: ten replacements in each of the twenty passes.
void BM_ExpandWorstCaseSelfReference(benchmark::State& state) {
  set_up_caller();
  board::session().caller_first_name = "A$FIRST$";
  for (auto _ : state) {
    console::Text t("$FIRST$ @X1F@USER@ $NODE$");
    console::expand_macros(t);
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExpandWorstCaseSelfReference);

// A 4 KB screen of 64-character lines with colour codes, shown line by line to a remote caller
// whose line discards everything; the local display is off.
void BM_DisplayTextScreen4K(benchmark::State& state) {
  platform::ScopedFakeClock clock;
  platform::ScopedFakeKeyboard keyboard;
  platform::ScopedFakeVideo video;
  platform::ScopedFakeBiosSerial serial;
  serial.on_send = [](platform::FakeBiosSerial& s, std::string_view) { s.sent.clear(); };
  set_up_caller();
  board::session().local_caller = false;
  board::caller_info().put_field(board::caller_offset::kDisplay, 2, " 0");

  std::string line = "@X0B$FIRST$ @X0Ethe quick brown fox jumps over the lazy dog 0123";
  const int kLines = static_cast<int>(4096 / line.size());
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      console::display_line(line);
      bytes += static_cast<std::int64_t>(line.size());
    }
    console::console_state().line_counter = 0;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DisplayTextScreen4K);

}  // namespace
