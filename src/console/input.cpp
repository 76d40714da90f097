// Keys and line input: get_key merges the caller's line and the sysop's keyboard and watches
// time, carrier and the keyboard time-out; edit_line, the command line with its stacked words
// and the prompt helpers sit on top.  Owns KeyInputState (the CR seen last on each source).
#include "console/input.h"

#include <algorithm>
#include <cstring>

#include "board/board_config.h"
#include "board/logoff.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "board/time_limits.h"
#include "console/colours.h"
#include "console/console_state.h"
#include "console/output.h"
#include "console/strings.h"
#include "line/carrier.h"
#include "line/local_screen.h"
#include "line/serial.h"

namespace console {

namespace {

KeyInputState g_key_input;

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kDelete = 127;

// Beep, then rub out the character the terminal may have shown: the field is full.
constexpr char kFieldFull[] = "\x07\x18\x08 \x08";
// Three Ctrl-X, rubbed out again: the answer to a control key the editor does not know.
constexpr char kControlKey[] = "\x18\x18\x18\x08\x08\x08   \x08\x08\x08";
constexpr char kRubOut[] = "\x08 \x08";

// Seconds waited so far beyond which the count starts again: a jump outside 0..9999 means
// midnight passed or the clock was set.
constexpr std::int32_t kMaxElapsed = 9999;

bool is_warning_second(std::int32_t elapsed) {
  const std::int32_t s = elapsed % 60;
  return s == 2 || s == 30 || s == 55 || s == 58;
}

// The key wait itself; get_key wraps it so that the activity found at the start is selected
// again on every way out.
std::uint8_t wait_for_key() {
  ConsoleState& cs = console_state();
  board::SessionState& ses = board::session();

  if (!cs.pending_keys.empty()) {
    const std::uint8_t key = cs.pending_keys[0];
    cs.pending_keys.erase(0, 1);
    return key;
  }
  std::uint8_t file_key = 0;
  if (board::file_input_key(file_key)) return file_key;

  line::serial_drain();
  // While the door waits a caller's Ctrl-S is an ordinary key, not a hold.
  line::set_xoff_char(255);

  std::int32_t start = seconds_of_day();
  // Computed in 32 bits: a large setting must not wrap to a short time-out.
  const std::int32_t limit =
      60 * static_cast<std::int32_t>(board::board_config().keyboard_timeout_minutes);
  std::int32_t previous = -1;

  for (;;) {
    board::check_time_limit();
    if (ses.logoff_pending) return kCarrierLostCode;

    // A sysop key held back while a choice widget waited acts once the keys are enabled.
    if (board::run_held_sysop_key()) return kKeyNothing;
    if (line::local_key_pressed()) {
      const std::uint8_t key = line::local_read_key();
      if (key == 0) {
        g_key_input.local_after_cr = false;
        // Handled, or held back for later: never a key for the caller's prompt.
        if (board::sysop_key_pressed(line::local_read_key())) return kKeyNothing;
        continue;
      }
      if (key == kCarrierLostCode) return kKeyNothing;
      const bool after_cr = g_key_input.local_after_cr;
      g_key_input.local_after_cr = key == kCr;
      // A script or terminal that ends its lines with CR LF presses Enter once.
      if (!(after_cr && key == kLf)) return key;
    }

    if (cs.line_counter >= kDisplayAbandoned) return kKeyAbandoned;
    if (line::local_input_ended()) {
      ses.logoff_pending = true;
      return kCarrierLostCode;
    }

    if (!ses.local_caller) {
      if (!line::carrier_present()) {
        line::check_carrier();
        if (!line::carrier_present()) return kCarrierLostCode;
      }
      if (line::serial_char_ready()) {
        const std::uint8_t byte = line::serial_receive();
        // A received 227 would read as the lost-carrier key: dropped.
        if (byte != kCarrierLostCode) {
          const bool after_cr = g_key_input.remote_after_cr;
          g_key_input.remote_after_cr = byte == kCr;
          // Telnet and most terminals send CR LF or CR NUL for one Enter.
          if (!(after_cr && (byte == kLf || byte == 0))) return byte;
        }
      }
    }

    const std::int32_t now = seconds_of_day();
    std::int32_t elapsed = now - start;
    if (elapsed < 0 || elapsed > kMaxElapsed) {
      elapsed = 0;
      start = now;
    }
    if (elapsed == previous) {
      give_up_time_slice();
      continue;
    }
    previous = elapsed;

    if (limit > 0 && elapsed >= limit) {
      keyboard_timeout();
      return kCarrierLostCode;
    }
    if (is_warning_second(elapsed)) {
      board::refresh_status_bar();
      // Chatting with the sysop never times out.
      if (elapsed >= 55 && board::chat_in_progress()) start = now;
      if (limit > 0 && limit - elapsed < 90) {
        beep();
        line::set_xoff_char(255);  // sending the bell put the hold character back
      }
    }
  }
}

// Adds c at the end of text; true when the field filled in auto-Enter mode.
bool add_char(Text& text, std::uint8_t c, std::uint8_t max_length, bool echo, bool auto_enter) {
  if (filter_input_char(c) == 0) return false;
  if (text.size() >= max_length) {
    display_plain(kFieldFull);
    return false;
  }
  if (line::local_where_x() > 79) new_line();
  text.push_back(c);
  display_char(echo ? c : '.');
  return auto_enter && text.size() == max_length;
}

void reshow_prompt(const Text& prompt) {
  ConsoleState& cs = console_state();
  cs.pending_keys.clear();
  display_char(kCr);
  display_raw(prompt);
  cs.line_counter = 1;
}

// "$YELLOW$" + label + " $GREEN$" + text, each part at most 80 characters.
Text prompt_text(std::string_view label, std::string_view text) {
  Text t("$YELLOW$");
  t += label.substr(0, 80);
  t += " $GREEN$";
  t += text.substr(0, 80);
  return t;
}

}  // namespace

KeyInputState& key_input_state() { return g_key_input; }

void reset_input() { g_key_input = KeyInputState{}; }

std::uint8_t get_key() {
  const char activity = board::time_state().activity;
  const std::uint8_t key = wait_for_key();
  board::set_activity(activity);
  return key;
}

void keyboard_timeout() {
  new_line();
  board::report_line("Keyboard Time Expired!", true);
  board::session().logoff_pending = true;
}

std::uint8_t filter_input_char(std::uint8_t c) {
  if (board::board_config().allow_all_chars) return c;
  const bool rejected = c <= 7 || (c >= 10 && c <= 12) || (c >= 14 && c <= 26) || c == 30 ||
                        (c >= 128 && c <= 168) || (c >= 224 && c <= 246) || c >= 251;
  return rejected ? 0 : c;
}

void edit_line(Text& text, std::uint8_t max_length, bool echo, bool auto_enter) {
  ConsoleState& cs = console_state();
  board::SessionState& ses = board::session();
  const Text prompt = cs.current_line;
  line::local_screen().cursor_was_positioned = false;

  // Output was cancelled and nothing shown since: the prompt is gone from the screen.
  if (cs.line_counter > 3000) reshow_prompt(prompt);
  cs.line_counter = 1;
  reset_colour();
  display_raw(text);

  board::check_chat_requests();
  if (cs.input_state <= 1) cs.input_state = 2;

  bool enter = false;
  while (!enter && !ses.logoff_pending && cs.input_state != 0 && cs.input_state != 1) {
    board::disconnect_warning();
    if (cs.line_counter >= kDisplayAbandoned) {
      reshow_prompt(prompt);
      reset_colour();
      display_raw(text);
    }
    const std::uint8_t key = get_key();
    reset_colour();
    switch (key) {
      case kCr:
        enter = true;
        break;
      case kLf:
      case kKeyNothing:
        break;
      case kEsc:
        if (board::board_config().escape_is_key && auto_enter) {
          enter = add_char(text, key, max_length, echo, auto_enter);
        } else {
          while (!text.empty()) {
            text.pop_back();
            display_plain(kRubOut);
          }
        }
        break;
      case kTab: {
        // Blanks to the next multiple of 4, or to the end of the field; at least one.
        do {
          const std::size_t before = text.size();
          enter = add_char(text, ' ', max_length, echo, auto_enter);
          if (text.size() == before) break;
        } while (!enter && text.size() % 4 != 0 && text.size() < max_length);
        break;
      }
      case kBackspace:
      case kDelete:
        if (!text.empty()) {
          text.pop_back();
          display_plain(kRubOut);
        }
        break;
      case kKeyAbandoned:
        line::cancel_output();
        break;
      case kCarrierLostCode:
        line::check_carrier();
        text = "\xE3";
        return;
      default:
        if (key >= 32) {
          enter = add_char(text, key, max_length, echo, auto_enter);
        } else {
          display_plain(std::string_view(kControlKey, sizeof kControlKey - 1));
        }
        break;
    }
  }

  Text line = prompt;
  line += text;
  cs.current_line = line;
  line::local_screen().cursor_was_positioned = false;
}

void input_line(Text& text, std::uint8_t max_length) {
  text.clear();
  edit_line(text, max_length, true, false);
}

void read_command_line(int erase) {
  ConsoleState& cs = console_state();
  std::memset(cs.command_buffer.data(), 0, Text::capacity());
  input_line(cs.command_buffer, 255);
  upcase_text(cs.command_buffer);
  if (erase <= 0) {
    new_line();
  } else {
    erase_line(static_cast<std::uint8_t>(cs.command_buffer.size()));
  }

  // A trailing " NS" (or ";NS") asks for the answer's display without more prompts.
  const std::string_view buffer = cs.command_buffer.view();
  std::size_t p = buffer.find(" NS");
  if (p == std::string_view::npos) p = buffer.find(";NS");
  if (p != std::string_view::npos && buffer.size() == p + 3) {
    cs.command_buffer.truncate(p);
    cs.line_counter = kNonStop;
  }
}

void get_command() { read_command_line(0); }

void take_word(Text& buffer, PString<128>& word) {
  trim_left(buffer);
  trim_right(buffer);
  std::size_t n = 0;
  while (n < buffer.size() && buffer[n] >= 33 && buffer[n] != ';' && buffer[n] != ',') ++n;
  word = buffer.view().substr(0, n);
  buffer.erase(0, n + 1);
}

void next_command_word() {
  ConsoleState& cs = console_state();
  // The display stopped at a more prompt is over once its answer is taken.
  if (cs.line_counter >= kDisplayStopped && cs.line_counter < kDisplayAbandoned)
    cs.line_counter = 1;
  std::memset(cs.command_word.data(), 0, PString<128>::capacity());
  cs.command_word.clear();
  take_word(cs.command_buffer, cs.command_word);
  cs.command_value = static_cast<std::int16_t>(digits_value(cs.command_word));
}

void push_back_word() {
  ConsoleState& cs = console_state();
  if (!cs.command_word.empty()) {
    Text t(cs.command_word);
    t += " ";
    t += cs.command_buffer;
    cs.command_buffer = t;
  }
  trim_right(cs.command_buffer);
}

void show_prompt(std::string_view label, std::string_view text) {
  display_text(prompt_text(label, text));
}

void ask_text(std::string_view label, std::string_view text) {
  show_prompt(label, text);
  read_command_line(0);
}

void ask_optional(std::string_view label) { ask_text(label, "(Enter)=none? "); }

void prompt_and_erase(std::string_view label, std::string_view text) {
  show_prompt(label, text);
  const int erase = static_cast<int>(std::min<std::size_t>(text.size(), 80) +
                                     std::min<std::size_t>(label.size(), 80)) +
                    12;
  read_command_line(erase);
  board::translate_command("PROXMORE", console_state().command_buffer);
  console_state().line_counter = 1;
}

}  // namespace console
