// The more prompt and paging: check_more reads the marks of line_counter, asks "More:" when
// a page is full and takes its answers; the pause prompt and the two display stops.  The
// counter itself is console state; this module keeps nothing of its own.
#include "console/paging.h"

#include "board/errors.h"
#include "board/session.h"
#include "board/time_limits.h"
#include "console/console_state.h"
#include "console/display_files.h"
#include "console/input.h"
#include "console/output.h"
#include "line/local_screen.h"

namespace console {

namespace {

// A page length of 5 lines or less switches more prompts off.
constexpr int kMinPageLength = 5;
// The twentieth showing of one more prompt ends the call.
constexpr std::int16_t kMoreErrorLimit = 20;

// The prompt loop; true means stop the display.  saved_buffer receives stacked commands
// typed at the prompt so that they survive the restore.
bool ask_more(Text& saved_buffer) {
  ConsoleState& cs = console_state();
  board::SessionState& ses = board::session();
  for (;;) {
    board::count_input_error(kMoreErrorLimit);
    cs.line_counter = 1;
    if (ses.session_mode != 'K') board::show_time_status(false);
    prompt_and_erase("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
    cs.line_counter = 1;
    next_command_word();

    PString<128> word = cs.command_word;
    if (word.empty() || word[0] == 'Y') return false;
    if (word[0] != 'N' && word[0] != 'F' && word[0] != '?') {
      // Any other answer is the next command: the display stops and it runs.
      push_back_word();
      word = "NO";
    }
    if (word[0] == 'N' || ses.logoff_pending) {
      if (word.size() > 1 && word[1] == 'S') {
        cs.line_counter = kNonStop;
        return false;
      }
      if (!cs.command_buffer.empty()) saved_buffer = cs.command_buffer;
      cs.line_counter = kDisplayStopped;
      return true;
    }
    if (word == "?") {
      display_help("PROMORE");
    } else if (word[0] == 'F') {
      cs.command_buffer.clear();
    }
  }
}

}  // namespace

void reset_paging() { console_state().line_counter = 0; }

bool check_more() {
  ConsoleState& cs = console_state();
  board::SessionState& ses = board::session();
  line::LocalScreenState& screen = line::local_screen();

  board::check_time_limit();
  if (ses.logoff_pending || cs.line_counter >= kDisplayStopped) return true;

  // A screen that positions the cursor has its own idea of the row: follow it.
  if (screen.cursor_was_positioned) {
    const std::uint8_t row = line::local_where_y();
    if (row > 1 && row < screen.text_rows && cs.line_counter > 1 && cs.line_counter < 100) {
      cs.line_counter = row;
    }
  }
  const int page_length = cs.page_length;
  if (ses.nonstop_param || page_length <= kMinPageLength || cs.line_counter <= page_length) {
    return false;
  }

  Text saved_buffer = cs.command_buffer;
  const PString<128> saved_word = cs.command_word;
  const PString<30> saved_colour = cs.current_colour;
  const std::int16_t saved_errors = board::error_state().input_error_count;
  board::error_state().input_error_count = 0;

  const bool stop = ask_more(saved_buffer);

  board::error_state().input_error_count = saved_errors;
  cs.command_buffer = saved_buffer;
  cs.command_word = saved_word;
  cs.current_colour = saved_colour;
  // The display goes on in the colour it had before the prompt.
  display_raw(cs.current_colour);
  screen.cursor_was_positioned = false;
  return stop;
}

void force_more() {
  line::local_screen().cursor_was_positioned = false;
  console_state().line_counter = static_cast<std::int16_t>(console_state().page_length + 1);
}

void wait_enter() {
  ConsoleState& cs = console_state();
  new_line();
  cs.command_word.clear();
  cs.command_buffer.clear();
  prompt_and_erase("Press (Enter) to continue:", "");
}

void abandon_display() {
  console_state().pending_keys.clear();
  console_state().line_counter = kDisplayAbandoned;
}

}  // namespace console
