// Keys and line input: one key from the caller's line or the sysop's keyboard, the line
// editor, command lines with stacked words, and the prompt helpers.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"

namespace console {

std::uint8_t get_key();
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
// Ends the call after the caller sat too long without typing.
void keyboard_timeout();

// What get_key remembers between calls: whether the last byte from each source was a CR,
// so that the LF (or NUL) a terminal sends after it is not taken as a second key.
struct KeyInputState {
  bool remote_after_cr = false;
  bool local_after_cr = false;
};
KeyInputState& key_input_state();

}  // namespace console
