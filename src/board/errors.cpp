// The single fatal path: error log, message to the caller and the caller log, port
// released, the 15-second pause and exit code 99.  Also the exit handler that turns the
// program's own faults into run-time errors, and the count of repeated bad input.
#include "board/errors.h"

#include <cstdint>
#include <string>

#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/host_paths.h"
#include "board/logoff.h"
#include "board/session.h"
#include "console/console_state.h"
#include "console/macros.h"
#include "console/output.h"
#include "console/pstring.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace board {
namespace {

constexpr int kFatalExitCode = 99;
constexpr std::string_view kErrorLog = "$door.err";
constexpr std::size_t kMessageLimit = 128;
// The pause that lets the sysop read the screen: 150 looks at the keyboard, 100 ms apart.
constexpr int kPauseSteps = 150;
constexpr std::uint32_t kPauseStepMs = 100;

// DOS-era run-time error numbers for the faults the platform reports.
constexpr int kDivisionByZero = 200;
constexpr int kGeneralProtection = 216;

void local_write(std::string_view text) { line::ansi_screen_filter(text); }

void append_hex_word(console::Text& text, std::uint16_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(v >> shift) & 0xF];
}

[[noreturn]] void runtime_failure(int number, std::uint32_t code_offset) {
  // Put back what was there before the exit handler: a fault from here on is not ours.
  platform::restore_signal_actions();
  if (error_state().in_fatal) platform::end_process(kFatalExitCode);
  console::Text message = "Runtime error: ";
  message += std::to_string(number);
  message += " PC=";
  append_hex_word(message, static_cast<std::uint16_t>(code_offset >> 16));
  message += ':';
  append_hex_word(message, static_cast<std::uint16_t>(code_offset & 0xFFFF));
  message.truncate(kMessageLimit);
  fatal_exit(message);
}

[[noreturn]] void on_fault(platform::Fault kind, std::uint32_t code_offset) {
  runtime_failure(kind == platform::Fault::kArithmetic ? kDivisionByZero : kGeneralProtection,
                  code_offset);
}

// The caller's line or the host went away: the call winds down as after a carrier loss.
void on_hangup() { session().logoff_pending = true; }

// The first line of each entry in the error log: when, on which node, who, in which door.
std::string error_log_header() {
  SessionState& s = session();
  console::Text header = "@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in ";
  header += s.door_name;
  header += ' ';
  header += s.framework_version;
  console::expand_macros(header);
  return header.str();
}

// Where a file the door may not open is on the host; "" when that is the name as given.
std::string host_path_of(std::string_view name) {
  std::string host = host_file_path(name);
  if (host.empty()) host = host_location(name);
  return host == name ? std::string() : host;
}

}  // namespace

ErrorState& error_state() {
  static ErrorState state;
  return state;
}

void reset_errors() { error_state() = ErrorState{}; }

void fatal_exit(std::string_view text) {
  ErrorState& state = error_state();
  // A fatal error met while ending for another one: end at once, do not loop.
  if (state.in_fatal) platform::end_process(kFatalExitCode);
  state.in_fatal = true;

  console::Text message = text;
  console::expand_macros(message);

  SessionState& s = session();
  const std::string header = error_log_header();

  std::string entry(header);
  entry += "\r\n ";
  entry += message.view();
  entry += "\r\n";
  append_text_locked(kErrorLog, entry);  // not openable: the error is still shown and logged
  // Before PCBOARD.SYS is read nothing else tells a sysop at a shell or a log what happened.
  platform::write_standard_error_apart(header + "\n " + std::string(message.view()) + "\n");

  console::new_line();
  std::string local(header);
  local += "\r\n";
  local_write(local);
  report_line(message, true);
  local_write("\r\n");
  if (!s.local_caller) console::display_plain_line("Fatal Error!  Returning to system...");

  line::serial_close();
  close_capture();

  if (!state.skip_pause) local_write("(15 second delay) Press (Enter): \a\a");
  // The key is left waiting: any key ends the pause.  With no console at all nobody can read
  // the screen, and the pause would only hold the caller's node.
  if (line::local_console_present() && !state.skip_pause) {
    for (int i = 0; i < kPauseSteps && !line::local_key_pressed(); ++i)
      platform::clock().sleep_ms(kPauseStepMs);
  }

  platform::end_process(kFatalExitCode);
}

void fatal_error(std::string_view text) {
  local_write("\a\a\r\n");
  console::Text message = "Error: ";
  message += text.substr(0, kMessageLimit);
  fatal_exit(message);
}

void open_failed(std::uint16_t code) {
  console::ConsoleState& c = console::console_state();
  // The name as the sysop typed it, then what he needs to find it: the variable of an
  // unmapped drive, or the host path it was looked for at.
  const std::string_view name = dos_file_state().last_dos_file.view();
  const bool refused = dos_file_state().last_refused;
  c.param3 = name;
  const std::string note = refused ? host_path_of(name) : where_looked_for(name);
  if (!note.empty()) {
    c.param3 += " (";
    c.param3 += note;
    c.param3 += ')';
  }
  c.param5 = code;
  fatal_error(refused ? "[$5W$] Permission denied: $3$" : "[$5W$] Can't open: $3$");
}

void report_refused_read(std::string_view name) {
  std::string message = "Can't read " + std::string(name) + ": permission denied";
  const std::string host = host_path_of(name);
  append_text_locked(kErrorLog, error_log_header() + "\r\n " + message +
                                    (host.empty() ? "" : " (" + host + ")") + "\r\n");
  // Caller-log lines hold 62 characters: the host path goes on lines of its own.
  log_line("      " + message);
  constexpr std::size_t kPiece = 56;
  for (std::size_t at = 0; at < host.size(); at += kPiece)
    log_line("      " + host.substr(at, kPiece));
}

void runtime_error(int number) {
  runtime_failure(number, platform::code_offset(__builtin_return_address(0)));
}

void install_exit_handler() {
  platform::SignalActions actions;
  actions.fault = on_fault;
  actions.hangup = on_hangup;
  platform::install_signal_actions(actions);
  // An interrupt key never ends the door.
  platform::ignore_console_break();
}

void count_input_error(std::int16_t limit) {
  ErrorState& state = error_state();
  if (limit < 1) {
    state.input_error_count = 0;
    return;
  }
  ++state.input_error_count;
  // At or beyond the limit (the count is not reset, and the limit may change between calls).
  if (state.input_error_count >= limit) {
    console::new_line();
    report_line("Excessive Input Errors!", true);
    session().logoff_pending = true;
  }
}

}  // namespace board
