// The one output path: display_raw sends each string to the caller, the capture file and the
// printer, keeps the current screen line and mirrors the string on the local screen, polling
// the local keyboard once per string.  Its state (current_line, printer_echo) is console state.
#include "console/output.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "console/colours.h"
#include "console/console_state.h"
#include "console/input.h"
#include "console/macros.h"
#include "console/translate.h"
#include "line/carrier.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/printer.h"

namespace console {

namespace {

// The run-time error number of a failed write.
constexpr int kDiskWriteError = 101;

constexpr std::uint8_t kBel = 7;
constexpr std::uint8_t kCtrlK = 11;
constexpr std::uint8_t kCr = 13;
// The local keyboard sends an extended key as 0 followed by its scan code.
constexpr std::uint8_t kExtendedKeyPrefix = 0;

// Set while display_text hands its expansion down: what display_raw then adds to the line
// has its source in current_line_source.
bool g_showing_text = false;

// One look at the local keyboard per string, so the sysop's keys act during long output.
void poll_local_keyboard() {
  if (!line::local_key_pressed()) return;
  ConsoleState& cs = console_state();
  std::uint8_t key = line::local_read_key();
  if (key == kExtendedKeyPrefix) {
    const std::uint8_t scan = line::local_read_key();
    if (is_editing_key(scan)) {  // typed ahead into the line or a choice: kept for it
      cs.pending_keys.push_back(key);
      cs.pending_keys.push_back(scan);
    } else {
      // Acted on now, or held back while a choice widget waits; never a caller's key.
      board::sysop_key_pressed(scan);
    }
  } else if (key == kCtrlK) {
    line::cancel_output();
  } else if (key == kCarrierLostCode) {
    // a local 227 would read as the carrier-lost key later; it means nothing here
  } else {
    // pending_keys holds 128 keys; keys typed beyond that are dropped.
    cs.pending_keys.push_back(key);
  }
}

// display_raw; with `kick` false the caller's line takes the text at the next piece's send.
void display_piece(std::string_view text, bool kick) {
  ConsoleState& cs = console_state();
  // A copy, at most a Text's length as always, taken before anything runs that could change
  // what `text` points at; not a Text, whose construction clears all its bytes first.
  char copy[Text::capacity()];
  std::string_view s(copy, std::min(text.size(), Text::capacity()));
  if (!s.empty()) std::memcpy(copy, text.data(), s.size());

  if (cs.line_counter > 8000) {
    // A Ctrl-K cancelled the output: the caller sees ^K on a line of its own, and the counter
    // tells input and paging that the display in progress is abandoned.
    cs.line_counter = kDisplayAbandoned;
    display_line("^K");
  }
  poll_local_keyboard();
  if (s.empty()) return;

  if (!board::session().local_caller) {
    if (kick)
      line::serial_send(s);
    else
      line::serial_queue(s);
  }
  if (board::control_files().debug_capture) board::capture_write(s);
  if (cs.printer_echo) print_text(s);

  // With the caller alarm off the remote caller still gets a leading BEL; the console stays
  // silent.
  if (static_cast<std::uint8_t>(s.front()) == kBel &&
      board::caller_info().main[board::caller_offset::kCallerAlarm] == ' ') {
    s.remove_prefix(1);
  }
  if (s.empty()) return;
  if (static_cast<std::uint8_t>(s.front()) == kCr) {
    cs.current_line.clear();
    cs.current_line_source.clear();
    cs.current_line_from_text = true;
  } else {
    cs.current_line.append(s);
    if (!g_showing_text) cs.current_line_from_text = false;
  }
  if (board::caller_info().flag_on(board::caller_offset::kDisplay)) {
    line::ansi_screen_filter(s);
    // The local console went away: a failed write to the standard output is a run-time I/O
    // error, except on the fatal path itself, which must still finish its work.
    if (line::local_screen_write_failed() && !board::error_state().in_fatal) {
      board::runtime_error(kDiskWriteError);
    }
  }
}

}  // namespace

void display_raw(std::string_view text) { display_piece(text, true); }

void display_char(std::uint8_t c) {
  char ch = static_cast<char>(c);
  display_raw(std::string_view(&ch, 1));
}

void beep() { display_char(kBel); }

void display_spaces(std::uint8_t n) {
  if (n == 0) return;
  display_raw(std::string(n, ' '));
}

void display_plain(std::string_view text) {
  Text t(text);
  translate_prompt(t);
  display_raw(t);
}

void display_plain_line(std::string_view text) {
  display_plain(text);
  new_line();
}

void display_text(std::string_view text) {
  Text t(text);
  translate_prompt(t);
  expand_macros(t);
  ConsoleState& cs = console_state();
  g_showing_text = true;
  display_raw(t);
  g_showing_text = false;
  if (t.empty() || t.front() == kCr) return;
  if (cs.current_line_source.size() + text.size() > Text::capacity())
    cs.current_line_from_text = false;
  else
    cs.current_line_source.append(text);
}

void display_line(std::string_view text) {
  display_text(text);
  new_line();
}

void display_caller_text(std::string_view text) {
  Text t(text);
  expand_colour_codes(t);
  display_raw(t);
}

void display_caller_line(std::string_view text) {
  display_caller_text(text);
  new_line();
}

void display_with_caller_text(std::string_view before, std::string_view caller,
                              std::string_view after) {
  if (!before.empty()) display_text(before);
  display_caller_text(caller);
  if (!after.empty()) display_text(after);
}

void new_line() {
  line::serial_throttle();
  line::check_carrier();
  // Two writes, so current_line holds the single LF afterwards; the line takes both at once.
  display_piece("\r", false);
  display_raw("\n");
  ConsoleState& cs = console_state();
  // Counting lines never stops a display by itself: with no more prompt to reset it (a page
  // length of 5 or less, or non-stop) the count rests at 999, one short of "stopped".
  if (cs.line_counter != kDisplayStopped - 1)
    cs.line_counter = static_cast<std::int16_t>(cs.line_counter + 1);
}

void erase_line(std::uint8_t extra) {
  ConsoleState& cs = console_state();
  // The printed copy moves on while the screen line is reused.
  if (cs.printer_echo) print_text("\n");
  // A byte count, as it always was: colour sequences in current_line count as characters.
  std::uint8_t n = static_cast<std::uint8_t>(extra + cs.current_line.size());
  if (board::session().graphics_on) {
    display_plain("\r\x1b[K");
  } else {
    display_char(kCr);
    display_spaces(n);
    display_char(kCr);
  }
  reset_colour();
}

void print_text(std::string_view text) {
  std::int16_t port = board::board_config().printer_port;
  if (port == 0) return;
  for (char c : text) {
    std::uint8_t status = platform::printer().print_char(port, static_cast<std::uint8_t>(c));
    if (status & platform::kPrinterTimeOut) {
      // The printer timed out: the caller file's printer flag goes off and so does the echo.
      board::caller_info().put_field(board::caller_offset::kPrinter, 2, " 0");
      console_state().printer_echo = false;
      return;
    }
  }
}

}  // namespace console
