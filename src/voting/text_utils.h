// The voting door's small text routines (padding, centring, case, words and names) and the
// file routines it shares with start-up: backups, deletes and empty files over the DOS layer.
// A blank is byte 32; a letter is an ASCII letter; a separator is a byte below '!', ';' or ','.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"

namespace voting {

using console::Text;

constexpr bool is_separator(std::uint8_t c) { return c < '!' || c == ';' || c == ','; }

Text number_text(std::int32_t value);
// Fixed point with `decimals` digits after the point (0 to 20), rounded to the nearest.
Text real_text(double value, int decimals);
Text pad_right(std::string_view text, int width, char fill);
Text pad_left(std::string_view text, int width, char fill);
Text centre_text(std::string_view text, int width, char fill);
// More than 80 copies give one copy; 0 or fewer give the empty text.
Text repeat_char(int count, char c);
Text upper_text(std::string_view text);
Text lower_text(std::string_view text);
Text trim_trailing_blanks(std::string_view text);
Text strip_separators(std::string_view text);
Text first_word(std::string_view text);
Text proper_name(std::string_view text);

// Removes leading blanks while the text is longer than one character, so a single blank
// stays.
template <std::size_t N>
void trim_leading_blanks(console::PString<N>& text) {
  std::size_t n = 0;
  while (text.size() - n > 1 && text[n] == ' ') ++n;
  text.erase(0, n);
}

// Takes the first word off the text: leading blanks go, then the word up to the first
// separator, and that one separator with it.  A text that begins with a separator other
// than a blank gives an empty word.
template <std::size_t N>
Text take_token(console::PString<N>& text) {
  trim_leading_blanks(text);
  std::size_t n = 0;
  while (n < text.size() && !is_separator(text[n])) ++n;
  Text word(text.view().substr(0, n));
  text.erase(0, n < text.size() ? n + 1 : n);
  return word;
}

// Files.  A failed rename or delete that must succeed ends the door as a run-time error.
Text strip_extension(std::string_view path);
// Renames the file to the same name with the extension ".BAK", replacing an older backup;
// path then holds the backup's name.
void make_backup(Text& path);
// True when the file could be opened and was deleted; false when it cannot be opened.
bool delete_if_exists(std::string_view path);
// Creates the file, or empties an existing one, and closes it.  False when it could not be
// created (the DOS layer has reported why).
bool create_empty_file(std::string_view path);

}  // namespace voting
