// The sysop's console behind the sysop hooks: the status bar drawn straight into the local
// screen's two bottom rows (never sent to the caller), the sysop keys, a plain line chat
// with the caller, and the node status file other nodes and scripts read.
// Owns SysopConsoleState.
#include "board/sysop_console.h"

#include <string_view>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/logoff.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/input.h"
#include "console/output.h"
#include "console/strings.h"
#include "line/local_screen.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/video.h"

namespace board {
namespace {

constexpr int kColumns = platform::kScreenColumns;
constexpr std::size_t kRowWidth = platform::kScreenColumns;
constexpr std::uint8_t kBarColours = 0x70;  // black on light grey
constexpr std::uint8_t kBlankColours = 0x07;
// The time keys: five minutes a press, one minute once four or fewer are left (seconds).
constexpr std::int32_t kTimeStep = 300;
constexpr std::int32_t kSmallTimeStep = 60;
constexpr std::int16_t kSmallStepFrom = 4;
// The activity of a sysop chat in the time charge.
constexpr char kChatActivity = '7';

constexpr std::string_view kStatusPrefix = "PORCHLT.N";
constexpr std::string_view kTempPrefix = "PORCHLT.T";
constexpr std::string_view kLockName = "PORCHLT.LCK";

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kDelete = 127;

std::string number(int n) { return std::to_string(n); }

std::string trimmed(std::string_view text) {
  while (!text.empty() && static_cast<std::uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
  while (!text.empty() && static_cast<std::uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
  return std::string(text);
}

// Control bytes would move the cursor on the screen or break a line of the status file.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<std::uint8_t>(c) < ' ') c = ' ';
  return out;
}

std::string caller_city() {
  return printable(trimmed(caller_record().field(user_offset::kCity, 24)));
}

// Letters and digits only: the node's text becomes part of a file name.
std::string node_number() {
  std::string node;
  for (char c : board_config().node_id)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) node += c;
  return node.empty() ? "1" : node;
}

std::string shown_door_name() {
  const std::string& given = sysop_console().door_name;
  return printable(given.empty() ? session().door_name.view() : std::string_view(given));
}

const char* on_off(bool on) { return on ? "On" : "Off"; }

// left, then right against the row's right edge; cut to the row.
std::string compose(std::string left, std::string_view right) {
  const std::size_t room = right.size() < kRowWidth ? kRowWidth - right.size() : 0;
  // A cut left part still keeps one blank before the right one.
  if (left.size() >= room) left.resize(room > 0 ? room - 1 : 0);
  left.resize(room, ' ');
  left += right;
  left.resize(kRowWidth, ' ');
  return left;
}

// ---------------------------------------------------------------------------------------
// The bar on the screen

std::uint8_t bar_top() { return static_cast<std::uint8_t>(line::local_screen().text_rows + 1); }

// Draws both rows without moving the caller's cursor or window.  A write that reaches the
// last column of a window wraps (and on the last row scrolls), so the second row is first
// blanked in bar colours by a one-row window's scroll, then given 79 characters.
void draw_bar() {
  if (!sysop_console().bar_shown) return;
  platform::Screen& scr = platform::screen();
  const int top = bar_top();
  if (top + 1 > scr.rows()) return;
  const int left = scr.window_left(), wtop = scr.window_top(), right = scr.window_right(),
            bottom = scr.window_bottom();
  const int x = scr.where_x(), y = scr.where_y();
  const bool hidden = scr.cursor_hidden();

  const std::string first = status_bar_row(1);
  const std::string second = status_bar_row(2);
  scr.set_window(1, top + 1, kColumns, top + 1);
  scr.write(std::string(kRowWidth, ' '), kBarColours, platform::VideoWriter::kDirect);
  scr.set_window(1, top, kColumns, top + 1);
  scr.write(first, kBarColours, platform::VideoWriter::kDirect);
  scr.write(std::string_view(second).substr(0, kRowWidth - 1), kBarColours,
            platform::VideoWriter::kDirect);

  scr.set_window(left, wtop, right, bottom);
  scr.goto_xy(x, y);
  if (hidden) scr.hide_cursor();
  platform::video().refresh(scr);
}

void show_bar() {
  SysopConsoleState& st = sysop_console();
  platform::Screen& scr = platform::screen();
  const int text_rows = line::local_screen().text_rows;
  if (text_rows + 2 > scr.rows()) return;
  if (!st.bar_shown) {
    int x = scr.where_x(), y = scr.where_y();
    if (y > text_rows) {
      // The cursor is on the bar's rows: the text moves up so that nothing shown is covered.
      scr.goto_xy(1, scr.window_bottom() - scr.window_top() + 1);
      scr.write(std::string(static_cast<std::size_t>(y - text_rows), '\n'),
                line::local_screen().screen_attr, platform::VideoWriter::kDirect);
      y = text_rows;
    }
    line::set_text_window(static_cast<std::uint8_t>(text_rows));
    scr.goto_xy(x, y);
    st.bar_shown = true;
  }
  draw_bar();
}

void hide_bar() {
  SysopConsoleState& st = sysop_console();
  if (!st.bar_shown) return;
  platform::Screen& scr = platform::screen();
  const int x = scr.where_x(), y = scr.where_y();
  const int top = bar_top();
  if (scr.set_window(1, top, kColumns, top + 1)) scr.clear_window(kBlankColours);
  line::full_text_window();
  scr.goto_xy(x, y);
  st.bar_shown = false;
  platform::video().refresh(scr);
}

// ---------------------------------------------------------------------------------------
// The keys

void toggle_flag(int offset) {
  CallerInfo& info = caller_info();
  info.put_field(offset, 2, info.flag_on(offset) ? " 0" : "-1");
}

void change_time(bool more) {
  std::int32_t seconds = kTimeStep;
  if (!more) seconds = minutes_left() <= kSmallStepFrom ? -kSmallTimeStep : -kTimeStep;
  add_time_credit(seconds);
  minutes_left();  // @TIMELEFT@ shows the new time at once
  write_node_status();
}

void hang_up() {
  SessionState& s = session();
  if (s.logoff_pending) return;  // the call is ending already
  console::new_line();
  report_line("Sysop Hung Up", true);
  s.logoff_pending = true;
  write_node_status();
}

void lock_out() {
  SysopConsoleState& st = sysop_console();
  if (session().local_mode) {
    // The LOCAL caller is the sysop's own record: never locked out.
    st.notice = " Lock-out: not in LOCAL mode (the caller is the sysop's own record)";
    return;
  }
  if (!st.locked_out) {
    st.locked_out = true;
    console_before_write_back();
    log_line("      Sysop Locked Out (Security 0)");
  }
  hang_up();
}

void chat_key(std::uint8_t key, int& column) {
  if (key == kCr) {
    console::new_line();
    column = 0;
  } else if (key == kBackspace || key == kDelete) {
    if (column > 0) {
      console::display_raw("\x08 \x08");
      --column;
    }
  } else if (key == console::kKeyAbandoned) {
    // A Ctrl-K cancelled the output: the chat goes on.
    console::console_state().line_counter = 1;
  } else if (key >= ' ' && key != console::kKeyNothing && key != console::kCarrierLostCode) {
    if (column >= kColumns - 1) {
      console::new_line();
      column = 0;
    }
    console::display_char(key);
    ++column;
  }
}

// A plain line chat: what either side types is shown to both, through the key wait, which
// knows from chat_in_progress not to time the keyboard out.  The time limit is not enforced
// meanwhile.  The same key ends it (handled by the nested key wait).
void run_chat() {
  SysopConsoleState& st = sysop_console();
  SessionState& s = session();
  if (st.in_chat || s.logoff_pending) return;
  TimeState& ts = time_state();
  const bool was_frozen = ts.time_frozen;
  const char activity = ts.activity;
  console::ConsoleState& cs = console::console_state();

  st.in_chat = true;
  st.chat_ending = false;
  ts.time_frozen = true;
  set_activity(kChatActivity);
  draw_bar();
  cs.line_counter = 1;
  console::new_line();
  console::display_line("$WHITE$The sysop has broken in for a chat.");
  int column = 0;
  // Keys the sysop typed while the chat's own output was sent wait in pending_keys: they
  // are shown before the chat ends, never left for the caller's next prompt.
  while ((!st.chat_ending || !cs.pending_keys.empty()) && !s.logoff_pending)
    chat_key(console::get_key(), column);
  if (!s.logoff_pending) {
    if (column > 0) console::new_line();
    console::display_line("$WHITE$Chat ended.");
  }

  st.in_chat = false;
  st.chat_ending = false;
  ts.time_frozen = was_frozen;
  set_activity(activity);
  // The prompt the chat interrupted is shown again on a fresh line.
  cs.line_counter = console::kDisplayAbandoned;
  draw_bar();
}

// ---------------------------------------------------------------------------------------
// The status file

int open_lock_file() {
  platform::Files& f = platform::files();
  for (int attempt = 0; attempt < 2; ++attempt) {
    platform::FileResult r = f.open(kLockName, 2);
    if (r.ok()) return static_cast<int>(r.value);
    r = f.create_new(kLockName);
    if (r.ok()) return static_cast<int>(r.value);
    if (r.error != platform::kDosFileExists) return -1;
  }
  return -1;
}

// Each node locks its own byte of the lock file: writers of one node take turns, nodes
// never wait for each other.
std::uint64_t lock_offset() {
  std::uint64_t n = 0;
  for (char c : node_number())
    if (c >= '0' && c <= '9') n = (n * 10 + static_cast<std::uint64_t>(c - '0')) % 100000;
  return n;
}

void remove_at_end() { remove_node_status(); }

}  // namespace

SysopConsoleState& sysop_console() {
  static SysopConsoleState state;
  return state;
}

void reset_sysop_console() { sysop_console() = SysopConsoleState{}; }

void install_sysop_console(std::string_view door_name) {
  sysop_console().door_name = door_name;
  SysopHooks& h = sysop_hooks();
  h.place_status_bar = console_place_bar;
  h.remove_status_bar = console_remove_bar;
  h.refresh_status_bar = console_refresh_bar;
  h.handle_sysop_key = console_sysop_key;
  h.refresh_node_status = console_node_status;
  h.chat_in_progress = console_chat_in_progress;
  h.before_write_back = console_before_write_back;
  // Requests from other nodes: none exist, so check_chat_requests stays empty.
}

// In LOCAL mode the whole screen is the sysop's session until he asks for the bar.
void console_place_bar() {
  // A door killed on this node left its file: it goes before this door writes its own.
  remove_stale_node_status();
  if (session().local_mode)
    line::full_text_window();
  else
    show_bar();
  write_node_status();
}

void console_remove_bar() { hide_bar(); }

void console_refresh_bar() { draw_bar(); }

void console_sysop_key(std::uint8_t scan_code) {
  SysopConsoleState& st = sysop_console();
  st.notice.clear();
  switch (scan_code) {
    case sysop_key::kHelp:
      if (st.bar_shown)
        st.help_page = (st.help_page + 1) % kHelpPages;
      else
        st.help_page = 1;  // the first page of keys
      show_bar();
      return;
    case sysop_key::kBar:
      if (st.bar_shown)
        hide_bar();
      else
        show_bar();
      return;
    case sysop_key::kPrinter:
      toggle_flag(caller_offset::kPrinter);
      break;
    case sysop_key::kDisplay:
      toggle_flag(caller_offset::kDisplay);
      break;
    case sysop_key::kChat:
      if (st.in_chat)
        st.chat_ending = true;
      else
        run_chat();
      break;
    case sysop_key::kMoreTime:
      change_time(true);
      break;
    case sysop_key::kLessTime:
      change_time(false);
      break;
    case sysop_key::kHangUp:
      hang_up();
      break;
    case sysop_key::kLockOut:
      lock_out();
      break;
    default:
      return;  // not a key of the console: ignored
  }
  draw_bar();
}

void console_node_status() { write_node_status(); }

bool console_chat_in_progress() { return sysop_console().in_chat; }

void console_before_write_back() {
  if (!sysop_console().locked_out) return;
  // Whatever the door decided meanwhile, a locked-out caller leaves with level 0.
  caller_record().bytes[user_offset::kSecurity] = 0;
  session().caller_security = 0;
}

std::string status_bar_row(int row) {
  const SysopConsoleState& st = sysop_console();
  const SessionState& s = session();
  if (row == 1) {
    std::string who = " " + printable(s.caller_name.view());
    const std::string city = caller_city();
    if (!city.empty()) who += ", " + city;
    std::string facts = "Sec " + number(s.caller_security) + "  Node " + node_number() + "  " +
                        printable(s.connect_speed.view()) + "  Used " + number(minutes_used()) +
                        "  Left " + number(minutes_left()) + "  " + shown_door_name() + " ";
    return compose(who, facts);
  }
  if (!st.notice.empty()) return compose(st.notice, "");
  if (st.in_chat) return compose(" Chat with the caller: type to talk", "F10 ends the chat ");
  const CallerInfo& info = caller_info();
  switch (st.help_page) {
    case 1:
      return compose(" F2 Bar  F3 Printer  F4 Display  F10 Chat  \x18 5 min more  \x19 5 min less",
                     "F1 Next ");
    case 2:
      return compose(" Alt-H Hang up  Alt-L Lock out and hang up", "F1 Next ");
    default:
      return compose(std::string(" Printer ") + on_off(info.flag_on(caller_offset::kPrinter)) +
                         "  Local display " + on_off(info.flag_on(caller_offset::kDisplay)) +
                         "  Time credit " + number(info.get_i16(caller_offset::kCreditMinutes)),
                     "F1 Help ");
  }
}

std::string node_status_name() { return std::string(kStatusPrefix) + node_number(); }

std::string node_status_text() {
  const SessionState& s = session();
  const SysopConsoleState& st = sysop_console();
  const std::string door = shown_door_name();
  const std::string activity = s.logoff_pending ? "Logging off"
                               : st.in_chat     ? "Chatting with the sysop"
                                                : "In " + door;
  std::string text;
  auto put = [&](std::string_view key, const std::string& value) {
    text += key;
    text += '=';
    text += value;
    text += "\r\n";
  };
  put("NODE", node_number());
  put("CALLER", printable(s.caller_name.view()));
  put("CITY", caller_city());
  put("DOOR", door);
  put("ACTIVITY", activity);
  put("LOGON", printable(trimmed(caller_info().field(caller_offset::kLogonTime, 5))));
  put("TIME",
      std::string(console::date_text().view()) + " " + std::string(console::time_text().view()));
  put("LEFT", number(minutes_left()));
  put("PID", std::to_string(platform::processes().own_id()));
  return text;
}

bool node_status_is_stale(std::string_view text) {
  // Only a whole line: at the start of the file or after a line end.
  std::size_t at = 0;
  if (!text.starts_with("PID=")) {
    at = text.find("\nPID=");
    if (at == std::string_view::npos) return false;  // an older door's file: nothing to go by
    ++at;
  }
  std::size_t i = at + 4;
  long id = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && id < 100000000; ++i)
    id = id * 10 + (text[i] - '0');
  return !platform::processes().running(static_cast<int>(id));  // no digits: id 0, gone
}

bool remove_stale_node_status() {
  platform::Files& f = platform::files();
  const std::string name = node_status_name();
  const int lock = open_lock_file();
  if (lock < 0) return false;
  const std::uint64_t at = lock_offset();
  bool removed = false;
  if (f.lock(lock, at, 1) == 0) {
    std::string text;
    const platform::FileResult h = f.open(name, 0);
    if (h.ok()) {
      const int handle = static_cast<int>(h.value);
      char buffer[512];
      for (;;) {
        const platform::FileResult r = f.read(handle, buffer, sizeof buffer);
        if (!r.ok() || r.value <= 0 || text.size() > 4096) break;
        text.append(buffer, static_cast<std::size_t>(r.value));
      }
      f.close(handle);
      removed = node_status_is_stale(text) && f.remove(name) == 0;
    }
    f.unlock(lock, at, 1);
  }
  f.close(lock);
  return removed;
}

bool write_node_status() {
  SysopConsoleState& st = sysop_console();
  platform::Files& f = platform::files();
  const std::string name = node_status_name();
  const std::string temp = std::string(kTempPrefix) + node_number();
  const std::string text = node_status_text();

  const int lock = open_lock_file();
  if (lock < 0) return false;
  const std::uint64_t at = lock_offset();
  if (f.lock(lock, at, 1) != 0) {
    f.close(lock);
    return false;
  }
  // Written beside and put in its place in one step, so a reader finds the old file or the
  // new one whole.
  bool ok = false;
  const platform::FileResult h = f.create_fresh(temp);
  if (h.ok()) {
    const int handle = static_cast<int>(h.value);
    const platform::FileResult w = f.write(handle, text.data(), text.size());
    ok = f.close(handle) == 0 && w.ok() && w.value == static_cast<std::int64_t>(text.size());
    if (ok) ok = f.replace(temp, name) == 0;
    if (!ok) f.remove(temp);
  }
  f.unlock(lock, at, 1);
  f.close(lock);

  if (ok && st.status_path.empty()) {
    // Once per process: the file goes at every end, the fatal one included.
    static bool end_hook = false;
    if (!end_hook) platform::at_process_end(remove_at_end);
    end_hook = true;
  }
  if (ok) st.status_path = name;
  return ok;
}

void remove_node_status() {
  SysopConsoleState& st = sysop_console();
  if (st.status_path.empty()) return;
  platform::Files& f = platform::files();
  const int lock = open_lock_file();
  const std::uint64_t at = lock_offset();
  const bool locked = lock >= 0 && f.lock(lock, at, 1) == 0;
  f.remove(st.status_path);
  if (locked) f.unlock(lock, at, 1);
  if (lock >= 0) f.close(lock);
  st.status_path.clear();
}

}  // namespace board
