// The hook table of the sysop console features and the calls the framework makes through
// it: each does nothing (or gives the neutral answer) until the door installs a handler.
// Owns the hook table and the sysop keys held back while a choice widget waits.
#include "board/sysop_hooks.h"

#include "console/console_state.h"
#include "line/local_screen.h"

namespace board {

SysopHooks& sysop_hooks() {
  static SysopHooks hooks;
  return hooks;
}

// The two-row status bar lives below the caller's text: without a console of its own the
// text window stops at text_rows, so those rows stay free; an installed console decides.
void place_status_bar() {
  if (sysop_hooks().place_status_bar)
    sysop_hooks().place_status_bar();
  else
    line::set_text_window(line::local_screen().text_rows);
}

void remove_status_bar() {
  if (sysop_hooks().remove_status_bar)
    sysop_hooks().remove_status_bar();
  else
    line::full_text_window();
}

void refresh_status_bar() {
  if (sysop_hooks().refresh_status_bar) sysop_hooks().refresh_status_bar();
}

void handle_sysop_key(std::uint8_t scan_code) {
  if (sysop_hooks().handle_sysop_key) sysop_hooks().handle_sysop_key(scan_code);
}

void refresh_node_status() {
  if (sysop_hooks().refresh_node_status) sysop_hooks().refresh_node_status();
}

void check_chat_requests() {
  if (sysop_hooks().check_chat_requests) sysop_hooks().check_chat_requests();
}

bool translate_command(const char* table, console::PString<255>& answer) {
  return sysop_hooks().translate_command && sysop_hooks().translate_command(table, answer);
}

bool file_input_key(std::uint8_t& key) {
  return sysop_hooks().file_input_key && sysop_hooks().file_input_key(key);
}

bool chat_in_progress() {
  return sysop_hooks().chat_in_progress && sysop_hooks().chat_in_progress();
}

void before_write_back() {
  if (sysop_hooks().before_write_back) sysop_hooks().before_write_back();
}

bool sysop_key_pressed(std::uint8_t scan_code) {
  if (console::console_state().sysop_keys_enabled) {
    handle_sysop_key(scan_code);
    return true;
  }
  // A choice widget is waiting: the key must neither act now nor reach the widget.
  SysopHooks& h = sysop_hooks();
  if (h.held_count < SysopHooks::kHeldKeys) h.held[h.held_count++] = scan_code;
  return false;
}

bool run_held_sysop_key() {
  SysopHooks& h = sysop_hooks();
  if (h.held_count == 0 || !console::console_state().sysop_keys_enabled) return false;
  const std::uint8_t scan_code = h.held[0];
  for (int i = 1; i < h.held_count; ++i) h.held[i - 1] = h.held[i];
  --h.held_count;
  handle_sysop_key(scan_code);
  return true;
}

}  // namespace board
