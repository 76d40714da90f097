// Shared string, number and time routines: number texts with the board's formats,
// Microsoft binary reals, DOS path handling, date and time texts, heap strings, and the idle
// call that gives the processor away while the door waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/pstring.h"

namespace console {

// Numbers and texts.
Text int_text(std::int16_t v);
Text word_text(std::uint16_t v);
Text long_text(std::int32_t v);
Text zero_pad3(std::int16_t v);
PString<128> thousands(std::string_view number_text);
std::int32_t digits_value(std::string_view text);  // more than nine digits give 0
PString<4> hex_word(std::uint16_t v);
std::int32_t mbf_single_value(const std::uint8_t* bytes4);
PString<10> mbf_single_text(const std::uint8_t* bytes4);
std::int32_t mbf_double_value(const std::uint8_t* bytes8);
template <std::size_t N>
void upcase_text(PString<N>& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text.set(i, text[i] - 32);
}
template <std::size_t N>
void trim_right(PString<N>& text) {
  while (!text.empty() && text.back() <= ' ') text.pop_back();
}
template <std::size_t N>
void trim_left(PString<N>& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] <= ' ') ++n;
  text.erase(0, n);
}
std::uint8_t char_pos(std::uint8_t c, std::string_view text);  // 1-based, 0 when absent
void replace_all(Text& text, std::string_view name, std::string_view value);
PString<80> pad_field(std::string_view text, int n);
bool env_is_on(std::string_view variable);

// Paths (DOS names up to 50 characters).
// Index just after the directory part (the last `\`, `/` or `:`), 0 when there is none; the
// index of the extension's dot in the file-name part, or npos.
bool is_dir_end(char c);
std::size_t name_start(std::string_view path);
std::size_t ext_start(std::string_view path);
PString<50> path_directory(std::string_view path);
PString<8> path_base_name(std::string_view path);
PString<4> path_ext(std::string_view path);
PString<50> path_without_ext(std::string_view path);
PString<50> file_name_only(std::string_view path);
PString<50> join_path(std::string_view directory, std::string_view file);
PString<50> join_path3(std::string_view a, std::string_view b, std::string_view c);

// Date and time from the platform clock.
PString<8> date_text();  // MM-DD-YY
PString<5> time_text();  // HH:MM
std::int32_t seconds_of_day();
std::int32_t millis_of_day();
std::int16_t minutes_of_day();
void wait_ms(std::uint32_t n);

// Heap strings: texts in blocks of their own length.
class HeapString {
 public:
  bool present() const { return block_.has_value(); }
  std::string_view view() const { return block_ ? std::string_view(*block_) : std::string_view(); }

 private:
  friend void save_string(HeapString&, std::string_view);
  friend void free_string(HeapString&);
  // Present or absent, like a DOS block pointer that may be nil.
  std::optional<std::string> block_;
};
void save_string(HeapString& ref, std::string_view text);
void free_string(HeapString& ref);
void append_string(HeapString& ref, std::string_view text);

// Lets the machine run something else while the door waits: a blocking wait on the line and
// the local keyboard that ends on a byte, a key, output the line can take again, or the next
// whole second of the clock (the door's deadlines fall on whole seconds: the key wait's
// bookkeeping, the minute of the time limit, events, the keyboard time-out); within_ms >= 0
// ends it sooner.  Never a spin.
void give_up_time_slice(int within_ms = -1);

// Which multitasker takes the time slice; found at the first give_up_time_slice.
enum class Multitasker : std::uint8_t { kNotKnown, kDesqview, kDoubleDos, kNone };
struct TimeSliceState {
  Multitasker multitasker = Multitasker::kNotKnown;
};
TimeSliceState& time_slice_state();
void reset_time_slice();

}  // namespace console
