// The sysop's local screen: a cell buffer drawn by the door's own ANSI interpreter, the
// text window and status rows, and the local keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_console.h"

namespace line {

struct LocalScreenState {
  bool direct_video = true;
  std::uint8_t text_rows = 23;
  std::uint8_t screen_attr = 0x07;
  bool cursor_was_positioned = false;

  // save_colours / restore_colours; read by the @XFF colour code.
  std::uint8_t saved_attr = 0x07;
  // Cursor column and row kept by ESC[s for ESC[u.
  std::uint8_t saved_x = 1;
  std::uint8_t saved_y = 1;

  // The ANSI filter, kept from one write to the next.  Colours are screen colour numbers.
  std::uint8_t filter_fg = 7;
  std::uint8_t filter_bg = 0;
  bool in_sequence = false;
  std::uint8_t params[10] = {};
  std::uint8_t param_count = 0;
  std::uint8_t accumulator = 0;  // wraps modulo 256
  bool digits_seen = false;

  // Where the console is: chosen by set_local_console, refined by serial_open.
  bool console_chosen = false;
  bool console_local_mode = false;
  bool console_on_stdio = true;
  bool console_attached = false;
  platform::ConsoleKind console_kind = platform::ConsoleKind::kStandardIo;
  std::string console_device;
  // The console's terminal hung up and the door has acted on it.
  bool console_hung_up = false;
};
LocalScreenState& local_screen();
// Back to the state before local_screen_init, with a blank 25-row screen (tests).
void reset_local_screen();

void local_screen_init();
// Points the local console at the right place once start-up knows the mode: standard input
// and output in LOCAL mode; for a remote caller, who is on standard input and output, the
// terminal named by PORCHLIGHT_LOCAL_TTY, or no console at all.  Call it as soon as the
// mode is known, before anything is written in a remote call.  serial_open refines the
// choice once the caller file and the port are known (a caller at the board's own console,
// or no port, keeps the console on standard input and output).
void set_local_console(bool local_mode);
// serial_open's part of the choice above.
void refine_local_console();
// False when the console is attached nowhere (a remote call without PORCHLIGHT_LOCAL_TTY):
// nobody is at the board's screen to read it.
bool local_console_present();
// True once a write to the local console failed (its pipe or file went away; a terminal
// that hangs up is no failure, see local_console_hangup).
bool local_screen_write_failed();
// Acts once on the sysop's terminal hanging up (the window closed, an ssh session dropped):
// when it is the only console of the call (LOCAL, or nobody on the line) the call ends as on
// a lost carrier, with its caller-log line; during a remote call the door only stops using
// it and the call goes on.  The output path and the key wait look here.
void local_console_hangup();
// Shows at once what the local screen's painting held back.
void show_local_screen();
// The standard output's write action: interprets ANSI sequences and draws the text.
void ansi_screen_filter(std::string_view text);
bool local_key_pressed();
// True once the script driving a LOCAL session on standard input has ended: nobody can answer
// the door any more.  The key wait ends the session then, as on a lost carrier; keys the
// script typed ahead are used first.
bool local_input_ended();
std::uint8_t local_read_key();
void set_text_window(std::uint8_t bottom_row);
void full_text_window();
void local_goto_xy(int column, int row);
std::uint8_t local_where_x();
std::uint8_t local_where_y();
void local_clear_screen();
void local_clear_eol();
void hide_cursor();
void normal_colours();
void status_colours();
void alert_colours();
void save_colours();
void restore_colours();
std::uint8_t saved_attribute();

}  // namespace line
