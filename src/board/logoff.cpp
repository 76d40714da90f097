// Logoff and return to the board: PCBoard's caller log (every line exactly 62 characters
// and CR LF), the logoff texts, and the forced logoff when the door ends the call itself:
// day accounting, the scheduled event, the exit flag.
#include "board/logoff.h"

#include <algorithm>
#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/session.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/colours.h"
#include "console/console_state.h"
#include "console/display_files.h"
#include "console/macros.h"
#include "console/output.h"
#include "console/pstring.h"
#include "console/strings.h"
#include "line/dos_memory.h"
#include "platform/environment.h"
#include "platform/signals.h"

namespace board {
namespace {

constexpr std::size_t kLogWidth = 62;
constexpr std::string_view kSeparator =
    "**************************************************************";
static_assert(kSeparator.size() == kLogWidth);
constexpr std::size_t kReportLimit = 128;
// The copy used when EVENT.SYS cannot be renamed: a buffer of at most this many bytes,
// and none at all below the minimum.
constexpr std::uint32_t kCopyBufferBytes = 32768;
constexpr std::uint32_t kCopyBufferMinimum = 512;
// The display file mode of the logoff screen.
constexpr int kLogoffDisplayMode = 2;

// Copies from to to through a DOS memory block; false (target removed) when it failed.
bool copy_file(std::string_view from, std::string_view to) {
  std::uint32_t size = std::min(line::dos_largest_block(), kCopyBufferBytes);
  if (size < kCopyBufferMinimum) {
    report_line("Can't allocate COPY_FILE buffer!", true);
    return false;
  }
  int in = dos_open(from, 0);
  if (in < 0) return false;
  int out = dos_create(to);
  if (out < 0) {
    dos_close(in);
    return false;
  }
  std::uint8_t* buffer = nullptr;
  line::dos_get_mem(buffer, static_cast<std::uint16_t>(size));
  bool ok = true;
  bool disk_full = false;
  for (;;) {
    int n = dos_read(in, buffer, static_cast<std::uint16_t>(size));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    dos_write(out, buffer, static_cast<std::uint16_t>(n));
    if (dos_file_state().short_write) {
      ok = false;
      disk_full = true;
      break;
    }
  }
  line::dos_free_mem(buffer);
  dos_close(in);
  dos_close(out);
  if (!ok) dos_delete(to);  // never leave a partial copy behind
  if (disk_full) {
    console::Text message = "Sorry, no disk space for ";
    message += to;
    report_line(message, true);
  }
  return ok;
}

// Rewrites the first byte in place so the file carries the current time stamp.
void touch_file(std::string_view name) {
  int h = dos_open(name, 2);
  if (h < 0) return;
  std::uint8_t first = 0;
  if (dos_read(h, &first, 1) == 1 && dos_seek(h, 0, 0)) dos_write(h, &first, 1);
  dos_close(h);
}

// Moves EVENT.SYS to EVENT.BAT; a missing EVENT.SYS moves nothing and is not reported.
void start_event() {
  const SessionState& s = session();
  console::PString<50> from = console::join_path(s.system_dir, "EVENT.SYS");
  console::PString<50> to = console::join_path(s.system_dir, "EVENT.BAT");
  if (!file_exists(from)) return;
  if (!dos_rename(from, to)) {
    // The source stays when the copy failed, so the event can still run later.
    if (!copy_file(from, to)) return;
    dos_delete(from);
  }
  touch_file(to);
}

}  // namespace

void report_carrier_lost(bool any_mode) {
  SessionState& s = session();
  if (s.carrier_loss_reported) return;
  if (!any_mode && s.session_mode != '-' && s.session_mode != 'N') return;
  s.carrier_loss_reported = true;
  console::new_line();
  report_line("Carrier Lost ...", true);
}

bool append_text_locked(std::string_view path, std::string_view text) {
  const int handle = dos_open_append(path);
  if (handle < 0) return false;
  // Another node may append at the same moment: the end is found under the lock.
  dos_lock(handle, 0, 0);
  dos_append_text(handle, text);  // cut short: the file is as it was, the line is dropped
  dos_close(handle);              // and the lock goes with the handle
  return true;
}

void log_line(std::string_view text) {
  console::Text line = text;
  console::expand_macros(line);
  if (caller_info().flag_on(caller_offset::kPrinter)) {
    std::string printed(line.view());
    printed += "\r\n";
    console::print_text(printed);
  }
  const std::string& path = board_config().caller_log_path;
  if (path.empty()) return;
  std::string fixed(line.view().substr(0, kLogWidth));
  fixed.resize(kLogWidth, ' ');
  fixed += "\r\n";
  append_text_locked(path, fixed);  // not openable: the line is dropped
}

void report_line(std::string_view text, bool white) {
  std::string_view cut = text.substr(0, kReportLimit);
  if (white) {
    console::Text shown = "$WHITE$";
    shown += cut;
    console::display_line(shown);
  }
  console::Text logged = "      ";
  logged += cut;
  log_line(logged);
}

void logoff_caller(std::int16_t minutes) {
  SessionState& s = session();
  console::new_line();
  console::console_state().param5 = static_cast<std::uint16_t>(minutes);
  report_line("Minutes Used: $5W$", true);
  console::new_line();
  if (!s.logoff_pending) console::display_line("$GREEN$Thanks for calling, $FIRST$!");

  console::PString<50> logoff_bat = console::join_path(s.system_dir, "$$logoff.bat");
  console::upcase_text(logoff_bat);
  if (file_exists(logoff_bat)) run_program(logoff_bat);
  console::reset_colour();

  std::string_view how = s.session_mode == 'G'                   ? "Automatically"
                         : s.logoff_pending && !s.session_closed ? "Abnormally"
                                                                 : "Normally";
  console::Text line = "@SYSDATE@ (@SYSTIME@) ";
  if (board_config().multi_node) line += "($NODE$)";
  line += " $NAME$ Off ";
  line += how;
  log_line(line);
  log_line(kSeparator);
}

void end_session() {
  SessionState& s = session();
  if (platform::environment().get("PCB-G").has_value()) return;
  // A hang-up signal is carrier loss, with its caller-log line before the logoff's.
  // In LOCAL mode the line is the sysop's terminal, and the signal says it has gone.
  if (platform::hangup_signalled()) report_carrier_lost(s.local_mode);
  console::ConsoleState& c = console::console_state();
  bool goodbye = c.command_buffer.front() == 'Q' || s.session_mode == 'G';

  // Day accounting in the caller's USERS record.
  UserRecord& rec = caller_record();
  CallerInfo& ci = caller_info();
  std::string today = today_yymmdd();
  if (rec.field(user_offset::kLastDate, 6) != today) {
    rec.put_field(user_offset::kLastDate, 6, today);
    rec.put_i16(user_offset::kMinutesToday, 0);
  }
  rec.put_field(user_offset::kLastTime, 5, ci.field(caller_offset::kLogonTime, 5));

  std::int16_t start = ci.get_i16(caller_offset::kLogonMinute);
  std::int16_t now = console::minutes_of_day();
  auto shown = static_cast<std::int16_t>(now - start + 1);
  if (now < start) {
    // The call crossed midnight: only the minutes since midnight go to the new day.
    start = 0;
    shown = static_cast<std::int16_t>(shown + 1440);
  }
  rec.put_i16(
      user_offset::kMinutesToday,
      static_cast<std::int16_t>(rec.get_i16(user_offset::kMinutesToday) + (now - start + 1) -
                                ci.get_i16(caller_offset::kCreditMinutes)));

  c.line_counter = -10000;  // no more prompt interrupts the logoff output
  if (goodbye) {
    std::string port_speed(ci.field(caller_offset::kPortSpeed, 5));
    ci.put_field(caller_offset::kConnectSpeed, 5, port_speed);
  } else if (!board_config().logoff_display.empty()) {
    console::display_file_mode(board_config().logoff_display, kLogoffDisplayMode);
  }

  logoff_caller(shown);

  if (check_event(false)) {
    report_line("Scheduled Event ran at @SYSTIME@", false);
    log_line(kSeparator);
    start_event();
    s.event_ran = true;
  }
  s.session_closed = true;

  if (ci.main[caller_offset::kSysopExit] == 'X') {
    int h = dos_create(console::join_path(s.system_dir, "ENDPCB"));
    if (h >= 0) dos_close(h);
  }
  if (board_config().exit_after_call && ci.main[caller_offset::kSysopExit] == ' ')
    ci.main[caller_offset::kSysopExit] = 'X';
}

}  // namespace board
