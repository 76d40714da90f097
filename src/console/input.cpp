// Keys and line input: get_key merges the caller's line and the sysop's keyboard and watches
// time, carrier and the keyboard time-out; edit_line, the command line with its stacked words
// and the prompt helpers sit on top.  Owns KeyInputState (the CR seen last on each source).
#include "console/input.h"

#include <algorithm>
#include <cstring>
#include <string>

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
#include "platform/clock.h"
#include "platform/keyboard.h"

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

// A caller can keep the line full of bytes that make no key (byte 227, a sequence no key
// has, a sequence of endless parameters) as fast as a socket delivers them.  Between two
// looks at the time limit, the keyboard time-out and the sysop's keys the wait takes this
// many bytes, or bytes for this long (ms), and then what the driver's ring already holds
// (at most its 3000): the rest stays on the line for the next pass.
constexpr int kRemoteBytesPerPass = 256;
constexpr std::uint64_t kRemotePassMs = 2;

bool is_warning_second(std::int32_t elapsed) {
  const std::int32_t s = elapsed % 60;
  return s == 2 || s == 30 || s == 55 || s == 58;
}

// An extended key: 0 now, its scan code on the next call.
std::uint8_t extended_key(std::uint8_t scan) {
  g_key_input.scan_held = true;
  g_key_input.held_scan = scan;
  return 0;
}

// The key wait itself; get_key wraps it so that the activity found at the start is selected
// again on every way out.
std::uint8_t wait_for_key() {
  ConsoleState& cs = console_state();
  board::SessionState& ses = board::session();

  // The scan code of an extended key comes right after its 0.
  if (g_key_input.scan_held) {
    g_key_input.scan_held = false;
    return g_key_input.held_scan;
  }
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
    // Bytes from the caller were left for the next pass: it comes without a wait.
    bool more_waiting = false;
    board::check_time_limit();
    if (ses.logoff_pending) return kCarrierLostCode;

    // A sysop key held back while a choice widget waited acts once the keys are enabled.
    if (board::run_held_sysop_key()) return kKeyNothing;
    if (line::local_key_pressed()) {
      const std::uint8_t key = line::local_read_key();
      if (key == 0) {
        g_key_input.local_after_cr = false;
        const std::uint8_t scan = line::local_read_key();
        // The editing keys are the line's (or step a waiting choice), whoever types them; the
        // rest, Up and Down among them, are the sysop's, acted on now or held back for later.
        if (is_editing_key(scan)) return extended_key(scan);
        if (board::sysop_key_pressed(scan)) return kKeyNothing;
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
      RemoteKeys& remote = g_key_input.remote;
      if (!line::carrier_present()) {
        line::check_carrier();
        if (!line::carrier_present()) {
          remote.reset();  // a sequence cut by the hang-up is no key
          return kCarrierLostCode;
        }
      }
      const std::uint64_t now_ms = platform::clock().monotonic_ms();
      remote.tick(now_ms);
      for (int taken = 0; !remote.has_key(); ++taken) {
        // What the ring holds is taken whatever the budget (the driver drops what arrives
        // while it is full); only then does the line give more.
        if (line::serial_state().rx_ring.count == 0) {
          if (taken >= kRemoteBytesPerPass ||
              platform::clock().monotonic_ms() - now_ms >= kRemotePassMs) {
            more_waiting = true;
            break;
          }
          if (!line::serial_char_ready()) break;
        }
        const std::uint8_t byte = line::serial_receive();
        // A received 227 would read as the lost-carrier key: dropped.
        if (byte == kCarrierLostCode) continue;
        const bool after_cr = g_key_input.remote_after_cr;
        g_key_input.remote_after_cr = byte == kCr;
        // Telnet and most terminals send CR LF or CR NUL for one Enter.
        if (after_cr && (byte == kLf || byte == 0)) continue;
        remote.feed(byte, now_ms);
      }
      if (remote.has_key()) {
        const std::uint8_t key = remote.take_key();
        return key == 0 ? extended_key(remote.take_key()) : key;
      }
    }

    const std::int32_t now = seconds_of_day();
    std::int32_t elapsed = now - start;
    if (elapsed < 0 || elapsed > kMaxElapsed) {
      elapsed = 0;
      start = now;
    }
    if (elapsed == previous) {
      // A lone ESC from the caller is a key once its wait is over: wake for that too.
      if (!more_waiting)
        give_up_time_slice(
            g_key_input.remote.ms_until_lone_escape(platform::clock().monotonic_ms()));
      continue;
    }
    previous = elapsed;

    if (limit > 0 && elapsed >= limit) {
      keyboard_timeout();
      return kCarrierLostCode;
    }
    if (is_warning_second(elapsed)) {
      board::refresh_status_bar();
      // Chatting with the sysop never times out, so nothing warns of it either.
      if (board::chat_in_progress()) {
        if (elapsed >= 55) start = now;
      } else if (limit > 0 && limit - elapsed < 90) {
        beep();
        line::set_xoff_char(255);  // sending the bell put the hold character back
      }
    }
  }
}

// The text being edited and the cursor within it (0 to its length).  The terminal's cursor
// is kept where the text's is: moves are backspaces and re-shown characters.
struct Field {
  Text& text;
  std::size_t at;
  std::uint8_t max_length;
  bool echo;

  // Each move is sent as one piece.
  void show(std::size_t from, std::size_t to) const {
    if (from >= to) return;
    const std::string_view part = text.view().substr(from, to - from);
    display_raw(echo ? std::string(part) : std::string(part.size(), '.'));
  }
  static void back(std::size_t n) {
    if (n > 0) display_raw(std::string(n, static_cast<char>(kBackspace)));
  }
  void left() {
    if (at == 0) return;
    --at;
    back(1);
  }
  void right() {
    if (at == text.size()) return;
    show(at, at + 1);
    ++at;
  }
  void home() {
    back(at);
    at = 0;
  }
  void end() {
    show(at, text.size());
    at = text.size();
  }
  // Removes the character at the cursor; the rest of the line closes up.
  void remove_here() {
    text.erase(at, 1);
    show(at, text.size());
    display_char(' ');
    back(text.size() - at + 1);
  }
  void rub_out() {
    if (at == text.size()) {
      text.pop_back();
      --at;
      display_plain(kRubOut);
      return;
    }
    left();
    remove_here();
  }
};

// Adds c at the cursor; true when the field filled in auto-Enter mode.
bool add_char(Field& f, std::uint8_t c, bool auto_enter) {
  if (filter_input_char(c) == 0) return false;
  if (f.text.size() >= f.max_length) {
    display_plain(kFieldFull);
    return false;
  }
  if (line::local_where_x() > 79) new_line();
  const char ch = static_cast<char>(c);
  f.text.insert(f.at, std::string_view(&ch, 1));
  ++f.at;
  display_char(f.echo ? c : '.');
  if (f.at < f.text.size()) {
    // Typed inside the line: the rest moves one place right.
    f.show(f.at, f.text.size());
    Field::back(f.text.size() - f.at);
  }
  return auto_enter && f.text.size() == f.max_length;
}

// The cursor and delete keys, as the PC keyboard gives them to a line being typed.
void edit_key(Field& f, std::uint8_t scan) {
  using namespace platform::scan;
  switch (scan) {
    case kLeft:
      f.left();
      break;
    case kRight:
      f.right();
      break;
    case kHome:
      f.home();
      break;
    case kEnd:
      f.end();
      break;
    case kDel:
      if (f.at < f.text.size()) f.remove_here();
      break;
    default:
      break;  // Up, Down and the function keys mean nothing in a line
  }
}

// The prompt on a fresh line; one drawn by display_text alone is drawn from its source again,
// so its macros show what they stand for now.  Returns the prompt as now shown.
Text reshow_prompt(const Text& prompt, const Text& source) {
  ConsoleState& cs = console_state();
  cs.pending_keys.clear();
  display_char(kCr);
  if (source.empty()) {
    display_raw(prompt);
  } else {
    display_text(source);
  }
  cs.line_counter = 1;
  return cs.current_line;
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

bool is_editing_key(std::uint8_t scan) {
  using namespace platform::scan;
  return scan == kLeft || scan == kRight || scan == kHome || scan == kEnd || scan == kDel;
}

void reset_input() { g_key_input = KeyInputState{}; }

std::uint8_t get_key_with_scan(std::uint8_t& scan) {
  const std::uint8_t key = get_key();
  scan = key == 0 ? get_key() : 0;
  return key;
}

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
  Text prompt = cs.current_line;
  const Text source = cs.current_line_from_text ? cs.current_line_source : Text();
  line::local_screen().cursor_was_positioned = false;

  // Output was cancelled and nothing shown since: the prompt is gone from the screen.
  if (cs.line_counter > 3000) prompt = reshow_prompt(prompt, source);
  cs.line_counter = 1;
  reset_colour();
  display_raw(text);

  board::check_chat_requests();
  if (cs.input_state <= 1) cs.input_state = 2;

  Field field{text, text.size(), max_length, echo};
  bool enter = false;
  while (!enter && !ses.logoff_pending && cs.input_state != 0 && cs.input_state != 1) {
    board::disconnect_warning();
    if (cs.line_counter >= kDisplayAbandoned) {
      prompt = reshow_prompt(prompt, source);
      reset_colour();
      display_raw(text);
      field.at = text.size();
    }
    std::uint8_t scan = 0;
    const std::uint8_t key = get_key_with_scan(scan);
    reset_colour();
    switch (key) {
      case 0:
        if (scan != 0)
          edit_key(field, scan);
        else
          display_plain(std::string_view(kControlKey, sizeof kControlKey - 1));
        break;
      case kCr:
        enter = true;
        break;
      case kLf:
      case kKeyNothing:
        break;
      case kEsc:
        if (board::board_config().escape_is_key && auto_enter) {
          enter = add_char(field, key, auto_enter);
        } else {
          field.end();
          while (!text.empty()) field.rub_out();
        }
        break;
      case kTab: {
        // Blanks to the next multiple of 4, or to the end of the field; at least one.
        do {
          const std::size_t before = text.size();
          enter = add_char(field, ' ', auto_enter);
          if (text.size() == before) break;
        } while (!enter && text.size() % 4 != 0 && text.size() < max_length);
        break;
      }
      case kBackspace:
      case kDelete:
        if (field.at > 0) field.rub_out();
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
          enter = add_char(field, key, auto_enter);
        } else {
          display_plain(std::string_view(kControlKey, sizeof kControlKey - 1));
        }
        break;
    }
  }

  Text line = prompt;
  line += text;
  cs.current_line = line;
  cs.current_line_from_text = false;  // the caller's typing is part of it now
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
