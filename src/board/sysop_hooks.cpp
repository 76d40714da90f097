// The hook table of the sysop console features and the calls the framework makes through
// it: each does nothing (or gives the neutral answer) until the door installs a handler.
// Owns the hook table.
#include "board/sysop_hooks.h"

#include "line/local_screen.h"

namespace board {

SysopHooks& sysop_hooks() {
  static SysopHooks hooks;
  return hooks;
}

// The two-row status bar lives below the caller's text: the text window stops at text_rows
// while it is shown.
void place_status_bar() {
  line::set_text_window(line::local_screen().text_rows);
  if (sysop_hooks().place_status_bar) sysop_hooks().place_status_bar();
}

void remove_status_bar() {
  if (sysop_hooks().remove_status_bar) sysop_hooks().remove_status_bar();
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

}  // namespace board
