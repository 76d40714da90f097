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

}  // namespace console
