// The sysop's local screen: a cell buffer drawn by the door's own ANSI interpreter, the
// text window and status rows, and the local keyboard.
#pragma once

#include <cstdint>
#include <string_view>

namespace link {

struct LocalScreenState {
  bool direct_video = true;
  std::uint8_t text_rows = 23;
  std::uint8_t screen_attr = 0x07;
  bool cursor_was_positioned = false;
};
LocalScreenState& local_screen();

void local_screen_init();
// The standard output's write action: interprets ANSI sequences and draws the text.
void ansi_screen_filter(std::string_view text);
bool local_key_pressed();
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

}  // namespace link
