// Keys and line input: one key from the caller's line or the sysop's keyboard, the line
// editor, command lines with stacked words, and the prompt helpers.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/input_keys.h"
#include "console/pstring.h"

namespace console {

std::uint8_t get_key();
// get_key, with an extended key (0, then its scan code) taken whole: the result is 0 and
// scan holds the code; for every other key scan is 0.
std::uint8_t get_key_with_scan(std::uint8_t& scan);
void edit_line(Text& text, std::uint8_t max_length, bool echo, bool auto_enter);
void input_line(Text& text, std::uint8_t max_length);
void read_command_line(int erase);
void get_command();
void next_command_word();
void push_back_word();
void show_prompt(std::string_view label, std::string_view text);
void ask_text(std::string_view label, std::string_view text);
void ask_optional(std::string_view label);
void prompt_and_erase(std::string_view label, std::string_view text);
void reset_input();

// Takes the next word (up to a blank, control character, ';' or ',') off the front of
// buffer into word; the word and the one stop character are removed from buffer.
void take_word(Text& buffer, PString<128>& word);
// 0 when the board rejects the key at a text prompt, else the key itself.
std::uint8_t filter_input_char(std::uint8_t c);
// Left, Right, Home, End and Delete (scan codes after a 0 key): the line editor's, from
// either keyboard, never the sysop's.  On the local keyboard Up and Down are the sysop's
// time keys; from the caller they are cursor keys.
bool is_editing_key(std::uint8_t scan);
// Ends the call after the caller sat too long without typing.
void keyboard_timeout();

// What get_key remembers between calls: whether the last byte from each source was a CR,
// so that the LF (or NUL) a terminal sends after it is not taken as a second key.
// It also keeps the caller's key sequences as they arrive, and the scan code that follows a
// 0 key.
struct KeyInputState {
  bool remote_after_cr = false;
  bool local_after_cr = false;
  RemoteKeys remote;
  bool scan_held = false;
  std::uint8_t held_scan = 0;
};
KeyInputState& key_input_state();

}  // namespace console
