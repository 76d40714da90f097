// Command line, start-up and shut-down: the framework's defaults, the order in which
// PCBoard's files are read and the port opened, the local login, and the order in which
// everything is written back at the end.  Owns the command line and the door's credits.
#include "board/startup.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/host.h"
#include "board/host_paths.h"
#include "board/logoff.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "board/time_limits.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/output.h"
#include "console/strings.h"
#include "line/carrier.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "line/text_reader.h"
#include "platform/caller_terminal.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace board {
namespace {

// A telnet caller's terminal type may choose his character set, and it arrives a round trip
// after the line opens: the first screen waits for it, or for a refusal, at most this long.
constexpr int kTerminalTypeWaitMs = 1000;

void await_terminal_type() {
  const platform::CallerTerminal& term = platform::caller_terminal();
  const std::uint64_t until = platform::clock().monotonic_ms() + kTerminalTypeWaitMs;
  while (term.terminal_type_awaited && line::carrier_present()) {
    line::serial_char_ready();  // takes in what the peer sent, telnet answers included
    const std::uint64_t now = platform::clock().monotonic_ms();
    if (!term.terminal_type_awaited || now >= until) return;
    console::give_up_time_slice(static_cast<int>(std::min<std::uint64_t>(until - now, 50)));
  }
}

struct StartupState {
  std::vector<std::string> params;  // argv[1..]
  DoorCredits credits;
};

StartupState& startup_state() {
  static StartupState state;
  return state;
}

constexpr std::string_view kFrameworkVersion = "3.44 of 07-17-92";
constexpr std::uint16_t kConfigOpenCode = 10000;
constexpr std::int16_t kLocalMinutesAllowed = 120;
constexpr std::uint16_t kFirstLineRoom = 255;

void local_write(std::string_view text) { line::ansi_screen_filter(text); }

// The file name of the first parameter without directory and extension, as typed.
console::PString<20> door_name_of(std::string_view path) {
  std::size_t start = path.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view name = path.substr(start);
  return name.substr(0, name.find('.'));
}

// The local defaults of the caller-file image: blanks, local display on, 19200 and "Local".
void init_caller_image() {
  using namespace caller_offset;
  reset_caller_info();
  CallerInfo& info = caller_info();
  for (std::uint8_t& b : info.main) b = ' ';
  info.main_count = CallerInfo::kMainSize;
  info.put_field(kDisplay, 2, "-1");
  info.put_field(kPortSpeed, 5, "19200");
  info.put_field(kConnectSpeed, 5, "Local");
}

// The first line of the door's configuration file chooses the serial driver: I or H asks
// for the interrupt-driven UART driver, for a caller who is not at PCBoard's own console.
void choose_serial_driver() {
  SessionState& s = session();
  s.use_bios_port = true;
  if (s.config_path == "NONE") return;
  line::reader_open(s.config_path);
  if (!line::text_reader().reader_open_ok) {
    // An empty name never reaches the DOS layer; the message must still name the file.
    if (s.config_path.empty()) dos_file_state().last_dos_file.clear();
    open_failed(kConfigOpenCode);
  }
  console::Text line = line::reader_read_line(kFirstLineRoom);
  line::reader_close();
  console::upcase_text(line);
  if (!s.local_caller && (line.front() == 'I' || line.front() == 'H')) s.use_bios_port = false;
}

void show_credit_line(std::string_view line) {
  // One character at a time, so no credit text is ever taken for a macro or translated.
  for (char c : line) console::display_text(std::string_view(&c, 1));
  console::new_line();
}

}  // namespace

DoorCredits& door_credits() { return startup_state().credits; }

std::string_view param(int n) {
  const std::vector<std::string>& params = startup_state().params;
  if (n < 1 || n > static_cast<int>(params.size())) return std::string_view();
  return params[n - 1];
}

void init_framework(int argc, const char* const* argv) {
  // Where the sysop's console is comes before anything is drawn, from the command line alone:
  // a remote caller may be on standard input and output, and the first bytes he gets must be
  // the door's.  LOCAL as the last parameter, or too few parameters for a call (the usage
  // text is for whoever ran the door), put it on standard input and output.
  const std::string_view last = argc >= 2 && argv[argc - 1] ? argv[argc - 1] : "";
  line::set_local_console(last == "LOCAL" || argc < 3);
  // The local screen comes next: nothing may be written before it is ready.
  line::local_screen_init();
  // RETRY_COUNT and PRODEBUG are read before anything else of the board interface.
  reset_dos_files();
  reset_control_files();

  reset_session();
  SessionState& s = session();
  s.framework_version = kFrameworkVersion;
  init_caller_image();
  reset_caller_record();
  reset_board_config();

  reset_time_limits();

  StartupState& st = startup_state();
  st.params.clear();
  platform::set_charset_parameter("");
  for (int i = 1; i < argc; ++i) {
    // CHARSET=... anywhere is the host's word on the caller's character set, not a position.
    if (argv[i] && platform::take_charset_parameter(argv[i])) continue;
    st.params.emplace_back(argv[i] ? argv[i] : "");
  }
  s.param_count = static_cast<int>(st.params.size());
  s.config_path = param(1);
  s.system_dir = param(2);
  // A drive root such as C:\ loses its backslash, so that "\" + a file name can follow.
  if (s.system_dir.size() == 3 && s.system_dir.back() == '\\') s.system_dir.pop_back();
  s.third_param = param(3);
  s.session_mode = s.third_param.empty() ? '-' : static_cast<char>(s.third_param[0]);
  s.nonstop_param = s.third_param.size() == 2 && s.third_param[1] == 'G';

  board_config().caller_log_path.clear();
  s.local_caller = true;
  s.use_bios_port = true;

  s.door_bat_path = console::join_path(s.system_dir, "$DOOR.BAT");
  s.pcboard_sys_path = console::join_path(s.system_dir, "PCBOARD.SYS");
  s.comspec = platform::env_value("COMSPEC");
}

void door_startup() {
  SessionState& s = session();
  console::ConsoleState& c = console::console_state();

  s.door_name = door_name_of(param(1));
  install_exit_handler();
  // The board is known before anything can fail: its rules say where a message may go.
  choose_host();

  // An option the door does not know is no configuration file: the usage, as without
  // parameters.
  if (s.param_count < 2 || param(1).starts_with("--")) {
    line::local_clear_screen();
    local_write("\r\n");
    std::string usage = "Usage:   ";
    usage += s.door_name.view();
    usage += " CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n";
    local_write(usage);
    local_write("Example: porchlt porchlt.cnf d:\\pcb LOCAL\r\n");
    if (!door_credits().usage_hint.empty()) {
      local_write(door_credits().usage_hint.view());
      local_write("\r\n");
    }
    // Typed at a shell or a batch file gone wrong: the usage is all there is to read, and
    // nobody need wait for it.
    error_state().skip_pause = true;
    fatal_error(" Invalid command parameters");
  }
  // A path cut at 50 characters would name another file: say so rather than miss it.
  const std::string too_long = path_too_long(param(1), param(2));
  if (!too_long.empty()) fatal_error(" " + too_long);

  s.local_mode = param(s.param_count) == "LOCAL";
  // The same choice init_framework made; serial_open refines it once the line is known.
  line::set_local_console(s.local_mode);

  if (!s.local_mode) {
    host().read_caller();
    host().read_settings();
    s.home_dir = current_directory();
    choose_serial_driver();
    host().load_caller();
  } else {
    local_login();
  }
  check_users_writable();

  line::normal_colours();
  line::serial_open();
  await_terminal_type();
  platform::choose_caller_charset();
  line::check_carrier();
  place_status_bar();
  // home_dir is where the sysop's DOS shell would return to; it is kept in the session.

  set_work_file_names();
  if (control_files().debug_capture) open_capture();

  c.command_buffer.clear();
  c.command_word.clear();
  // The more prompt offers no file flagging in this door, so there is nothing to switch off.

  if (capture_open()) {
    std::string header(console::date_text().view());
    header += ' ';
    header += console::time_text().view();
    header += " (";
    header += s.connect_speed.view();
    header += ") ";
    header += s.caller_name.view();
    header += "\r\n";
    capture_write(header);
  }

  check_event(true);
}

void local_login() {
  using namespace caller_offset;
  SessionState& s = session();
  CallerInfo& info = caller_info();

  s.session_mode = 'K';
  s.home_dir = current_directory();
  s.connect_speed = "Local";
  s.caller_name = "SYSOP";
  s.caller_first_name = "SYSOP";

  info.put_field(kLogonTime, 5, console::time_text());
  info.put_field(kCallerAlarm, 2, "-1");
  info.put_u16(kRecordNumber, 1);
  info.put_i16(kCreditMinutes, 0);
  s.graphics_on = false;
  info.put_i16(kLogonMinute, console::minutes_of_day());
  info.put_i16(kTimeAllowed, kLocalMinutesAllowed);
  info.put_i16(kConfAddTime, 0);
  info.put_i16(kTimeAdjust, 0);
  // The minutes remaining field still holds the image's blanks: the first prompt that shows
  // the time left must find the local allowance there.
  minutes_left();
  info.main[kConference] = caller_record().bytes[user_offset::kLastConf];
  info.main[kGraphics] = 'N';
  info.put_field(kFullName, 25, "SYSOP");

  host().read_settings();
  host().load_caller();

  if (board_config().local_graphics) {
    s.graphics_on = true;
    info.main[kGraphics] = 'Y';
  }

  // The sysop is the first user of the board.  A record whose name is all blanks names
  // nobody, so the sysop stays SYSOP then.
  console::PString<30> name = caller_record().field(user_offset::kName, 25);
  console::trim_right(name);
  if (!name.empty()) {
    s.caller_name = name;
    std::size_t end = 0;
    while (end < name.size() && name[end] >= '!' && name[end] != ';' && name[end] != ',') ++end;
    s.caller_first_name = name.view().substr(0, end);
  }

  std::string line = "@SYSDATE@ (@SYSTIME@) ";
  if (board_config().multi_node) line += "($NODE$)";
  line += ' ';
  line += s.caller_name.view();
  line += " (Local) ";
  line += s.door_name.view();
  log_line(line);
}

void door_shutdown(bool show_credits) {
  SessionState& s = session();
  if (show_credits) {
    console::new_line();
    show_credit_line(door_credits().line1);
    show_credit_line(door_credits().line2);
    console::new_line();
  }

  if (!s.local_mode && s.logoff_pending) {
    end_session();
    line::drop_carrier();
    if (s.event_ran || board_config().offhook_on_logoff) line::modem_off_hook();
  }

  before_write_back();  // the sysop console's last word on the record (a lock-out)
  host().save_caller();

  if (s.local_mode) {
    remove_status_bar();
  } else {
    if (s.logoff_pending) {
      // No caller name and no record number: PCBoard ends the call.
      CallerInfo& info = caller_info();
      for (int i = caller_offset::kBlankFrom; i <= caller_offset::kBlankTo; ++i) info.main[i] = ' ';
    }
    host().write_caller();
  }

  line::serial_close();
  close_capture();
  platform::end_process(0);
}

void door_exit() {
  if (session().local_mode) logoff_caller(minutes_used());
  door_shutdown(true);
}

}  // namespace board
