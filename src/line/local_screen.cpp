// The sysop's local screen: the ANSI interpreter that carries out locally what the caller's
// terminal does with the same text, the text window and colours, the local keyboard, and
// where the local console is.  Owns LocalScreenState.
#include "line/local_screen.h"

#include <algorithm>
#include <cstring>

#include "board/board_config.h"
#include "board/logoff.h"
#include "board/session.h"
#include "console/console_state.h"
#include "line/serial.h"
#include "platform/bios_serial.h"
#include "platform/environment.h"
#include "platform/idle.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/uart.h"
#include "platform/video.h"
#include "platform/first_use.h"

namespace line {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr int kMaxParams = 10;

// ANSI colour numbers (red = 1, blue = 4) to screen colour numbers (blue = 1, red = 4).
constexpr std::uint8_t kScreenColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kNormalColours = 0x0F;  // bright white on black
constexpr std::uint8_t kStatusColours = 0x70;  // black on light grey
constexpr std::uint8_t kAlertColours = 0xF0;   // blinking black on light grey
constexpr std::uint8_t kMonochromeMode = 7;

platform::VideoWriter writer() {
  return local_screen().direct_video ? platform::VideoWriter::kDirect
                                     : platform::VideoWriter::kBios;
}

void refresh() { platform::video().refresh(platform::screen()); }

void console_write(const char* text, std::size_t size) {
  platform::screen().write(std::string_view(text, size), local_screen().screen_attr, writer());
}

// Values below 1 become 1; a position outside the window leaves the cursor where it is.
void goto_xy(int column, int row) {
  platform::screen().goto_xy(std::max(column, 1), std::max(row, 1));
}

void set_attributes() {
  LocalScreenState& st = local_screen();
  std::uint8_t fg = st.filter_fg;
  std::uint8_t bg = st.filter_bg;
  bool bright = (st.screen_attr & 0x08) != 0;
  bool blink = (st.screen_attr & 0x80) != 0;
  for (int i = 0; i < st.param_count; ++i) {
    const std::uint8_t p = st.params[i];
    if (p == 0) {
      fg = 7;
      bg = 0;
      bright = false;
      blink = false;
    } else if (p == 1) {
      bright = true;
    } else if (p == 5) {
      blink = true;
    } else if (p >= 30 && p <= 37) {
      fg = kScreenColour[p - 30];
    } else if (p >= 40 && p <= 47) {
      bg = kScreenColour[p - 40];
    }
  }
  std::uint8_t attr = static_cast<std::uint8_t>(fg + 16 * bg);
  // The monochrome adapter shows a background only as reverse video: no foreground with it.
  if (bg != 0 && platform::screen().video_mode() == kMonochromeMode) attr &= 0xF0;
  if (bright) attr |= 0x08;
  if (blink) attr |= 0x80;
  st.screen_attr = attr;
  st.filter_fg = fg;
  st.filter_bg = bg;
}

void run_command(std::uint8_t letter) {
  LocalScreenState& st = local_screen();
  platform::Screen& s = platform::screen();
  const int p1 = st.params[0];
  const int p2 = st.params[1];
  switch (letter) {
    case 'A':
      goto_xy(s.where_x(), s.where_y() - p1);
      break;
    case 'B':
      goto_xy(s.where_x(), s.where_y() + p1);
      break;
    case 'C':
      goto_xy(s.where_x() + p1, s.where_y());
      break;
    case 'D':
      goto_xy(s.where_x() - p1, s.where_y());
      break;
    case 'H':
    case 'f':
      goto_xy(p2, p1);
      break;
    case 'u':
      goto_xy(st.saved_x, st.saved_y);
      break;
    case 'J':
      s.clear_window(st.screen_attr);
      return;
    case 'K':
      s.clear_to_eol(st.screen_attr);
      return;
    case 'm':
      set_attributes();
      return;
    case 's':
      st.saved_x = static_cast<std::uint8_t>(s.where_x());
      st.saved_y = static_cast<std::uint8_t>(s.where_y());
      return;
    default:
      return;  // any other letter only ends the sequence
  }
  st.cursor_was_positioned = true;
}

// The caller's text rows on a screen whose last row is last_row (0-based): all but the two
// status rows.
std::uint8_t text_rows_below(int last_row) {
  return static_cast<std::uint8_t>(
      std::clamp(last_row - 1, platform::kMinScreenRows - 2, platform::kMaxScreenRows - 2));
}

// The sysop's terminal changed size: the text rows follow it as they were found at start,
// the screen keeps what it shows.
void screen_resized(int rows, int) {
  LocalScreenState& st = local_screen();
  if (!st.direct_video || rows <= 0) return;
  st.text_rows = text_rows_below(rows - 1);
  platform::screen().resize(st.text_rows + 2);
}

void start_sequence() {
  LocalScreenState& st = local_screen();
  std::fill(std::begin(st.params), std::end(st.params), std::uint8_t{1});
  st.param_count = 0;
  st.accumulator = 0;
  st.digits_seen = false;
  st.in_sequence = true;
}

void scan(std::uint8_t c) {
  LocalScreenState& st = local_screen();
  if (c >= '0' && c <= '9') {
    st.accumulator = static_cast<std::uint8_t>(st.accumulator * 10 + (c - '0'));
    st.digits_seen = true;
  } else if (c == ';') {
    if (st.param_count < kMaxParams) {
      ++st.param_count;
      if (st.digits_seen) {
        st.params[st.param_count - 1] = st.accumulator;
        st.digits_seen = false;
      }
      st.accumulator = 0;
    }
  } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
    if (st.param_count < kMaxParams && st.digits_seen) {
      ++st.param_count;
      st.params[st.param_count - 1] = st.accumulator;
    }
    st.in_sequence = false;
    run_command(c);
  }
  // Anything else inside a sequence is ignored.
}

// Points the video and keyboard at `target`; standard input is the line's only when the
// line is there.
void attach_console(const platform::ConsoleTarget& target, bool line_on_stdio) {
  LocalScreenState& st = local_screen();
  const bool on_stdio = target.kind == platform::ConsoleKind::kStandardIo;
  if (st.console_attached && st.console_on_stdio == on_stdio && st.console_kind == target.kind &&
      st.console_device == target.device)
    return;
  st.console_attached = true;
  st.console_hung_up = false;
  st.console_on_stdio = on_stdio;
  st.console_kind = target.kind;
  st.console_device = target.device;
  platform::video().attach(target);
  platform::keyboard().attach(target);
  // Standard input is either the sysop's keyboard or the caller's line, never both.
  platform::bios_serial().attach(line_on_stdio);
  refresh();  // the new console shows the screen at once
}

// The console of a remote call: the terminal PORCHLIGHT_LOCAL_TTY names; otherwise standard
// input and output when they are a terminal and not the caller's line; otherwise none.
platform::ConsoleTarget remote_console(bool stdio_is_free) {
  platform::ConsoleTarget target;
  const std::string tty = platform::env_value("PORCHLIGHT_LOCAL_TTY");
  if (!tty.empty()) {
    target.kind = platform::ConsoleKind::kDevice;
    target.device = tty;
  } else {
    target.kind =
        stdio_is_free ? platform::ConsoleKind::kStandardIoIfTerminal : platform::ConsoleKind::kNone;
  }
  return target;
}

}  // namespace

namespace {
constinit platform::FirstUse<LocalScreenState> g_local_screen;
}  // namespace

LocalScreenState& local_screen() { return g_local_screen.get(); }

void reset_local_screen() {
  local_screen() = LocalScreenState{};
  platform::screen().reset(platform::kDefaultScreenRows);
}

void local_screen_init() {
  LocalScreenState& st = local_screen();
  if (platform::env_value("PCB").find("/BIO") != std::string::npos ||
      !platform::env_value("OVCRT").empty())
    st.direct_video = false;
  st.filter_fg = st.screen_attr & 0x07;
  st.filter_bg = (st.screen_attr >> 4) & 0x07;
  // The font-information call answers only on the adapter that direct video drives; through
  // the BIOS the screen keeps its 25 rows.
  if (st.direct_video)
    st.text_rows = text_rows_below(platform::video().font_last_row(st.text_rows + 1));
  platform::screen().reset(st.text_rows + 2);
  platform::set_resize_handler(screen_resized);
  st.in_sequence = false;
  full_text_window();
}

void set_local_console(bool local_mode) {
  LocalScreenState& st = local_screen();
  st.console_chosen = true;
  st.console_local_mode = local_mode;
  if (local_mode)
    attach_console(platform::ConsoleTarget{}, false);
  else
    attach_console(remote_console(false), true);
}

// Run by serial_open: by now the caller file and the port are known.  A remote call whose
// caller sits at the board's own console, or that has no port, has nobody on the line, so
// standard input and output are the sysop's.  On the direct back-end the line is a
// descriptor or device of its own, and standard input and output are free unless it is them.
void refine_local_console() {
  const board::SessionState& s = board::session();
  if (s.local_mode || s.local_caller || board::board_config().comm_port == 0) {
    attach_console(platform::ConsoleTarget{}, false);
  } else if (serial_state().direct_open) {
    attach_console(remote_console(!platform::uart().on_standard_io()), false);
  } else {
    attach_console(remote_console(false), true);
  }
}

bool local_console_present() { return local_screen().console_kind != platform::ConsoleKind::kNone; }

bool local_screen_write_failed() { return platform::video().write_failed(); }

void show_local_screen() { platform::show_screen(); }

namespace {

// Nobody is on a line: the console is all the call has.
bool console_is_the_call() {
  const LocalScreenState& st = local_screen();
  const bool no_line = board::session().local_caller || board::board_config().comm_port == 0;
  return st.console_on_stdio && no_line;
}

}  // namespace

void local_console_hangup() {
  LocalScreenState& st = local_screen();
  if (st.console_hung_up || !st.console_attached || st.console_kind == platform::ConsoleKind::kNone)
    return;
  if (!platform::video().hung_up() && !platform::keyboard().hung_up()) return;
  st.console_hung_up = true;  // first: the report below writes to this screen again
  if (console_is_the_call()) {
    // The sysop's terminal is the call's line: it has gone as a caller's carrier goes.
    board::SessionState& s = board::session();
    // A hang-up signal for the same terminal may have set logoff_pending first.
    const bool news = !s.logoff_pending || platform::hangup_signalled();
    if (news && !s.event_ran && !s.session_closed) board::report_carrier_lost(true);
    s.logoff_pending = true;
    return;
  }
  // A console beside a remote call: the screen model goes on, shown nowhere, and the
  // sysop's keys with it; the caller's line is left as it is.
  const platform::ConsoleTarget none{platform::ConsoleKind::kNone, {}};
  st.console_kind = platform::ConsoleKind::kNone;
  st.console_on_stdio = false;
  st.console_device.clear();
  platform::video().attach(none);
  platform::keyboard().attach(none);
}

void ansi_screen_filter(std::string_view text) {
  LocalScreenState& st = local_screen();
  platform::video().text_written(text);
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (!st.in_sequence) {
      const void* esc = std::memchr(p + i, kEsc, n - i);
      const std::size_t at = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - p) : n;
      if (at > i) console_write(p + i, at - i);
      if (!esc) break;
      start_sequence();
      i = at + 1;
      // The byte after the escape (normally "[") is skipped unseen; when the escape ends the
      // write, the next write's first byte is scanned instead.
      if (i < n) ++i;
    }
    while (st.in_sequence && i < n) scan(static_cast<std::uint8_t>(p[i++]));
  }
  refresh();
  if (platform::video().hung_up()) local_console_hangup();
}

bool local_key_pressed() {
  const bool waiting = platform::keyboard().key_waiting();
  if (!waiting) local_console_hangup();
  return waiting;
}

bool local_input_ended() {
  // A script on standard input ends, and a terminal that hangs up; a missing keyboard never
  // does.  It matters while nobody is on a line: the caller at the console, or a port not
  // usable.
  local_console_hangup();
  const LocalScreenState& st = local_screen();
  return st.console_chosen && console_is_the_call() && platform::keyboard().input_ended();
}

std::uint8_t local_read_key() {
  platform::Keyboard& kb = platform::keyboard();
  for (;;) {
    if (kb.key_waiting()) return kb.read_key();
    // No keyboard, or its input has ended: a key that means nothing, rather than a wait
    // that never ends.
    if (kb.input_ended()) return console::kKeyNothing;
    serial_push();
    platform::show_screen();  // the sysop sees what he is answering
    platform::idle().wait(platform::kLongestSliceMs);
  }
}

void set_text_window(std::uint8_t bottom_row) {
  platform::screen().set_window(1, 1, platform::kScreenColumns, bottom_row);
  refresh();
}

void full_text_window() {
  set_text_window(static_cast<std::uint8_t>(local_screen().text_rows + 2));
}

void local_goto_xy(int column, int row) {
  goto_xy(column, row);
  refresh();
}

std::uint8_t local_where_x() { return static_cast<std::uint8_t>(platform::screen().where_x()); }
std::uint8_t local_where_y() { return static_cast<std::uint8_t>(platform::screen().where_y()); }

void local_clear_screen() {
  platform::screen().clear_window(local_screen().screen_attr);
  refresh();
}

void local_clear_eol() {
  platform::screen().clear_to_eol(local_screen().screen_attr);
  refresh();
}

void hide_cursor() {
  platform::screen().hide_cursor();
  refresh();
}

void normal_colours() { local_screen().screen_attr = kNormalColours; }
void status_colours() { local_screen().screen_attr = kStatusColours; }
void alert_colours() { local_screen().screen_attr = kAlertColours; }
void save_colours() { local_screen().saved_attr = local_screen().screen_attr; }
void restore_colours() { local_screen().screen_attr = local_screen().saved_attr; }
std::uint8_t saved_attribute() { return local_screen().saved_attr; }

}  // namespace line
