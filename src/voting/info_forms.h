// Info forms: what a new user answered on the board's questionnaire, in the answers file of
// the configured layout ("PLQ", "THP2", or a text layout), shown to voters; the door's own
// questionnaire filled in by a new user; and the removal of an entry after a verdict.
#pragma once

#include <string_view>

namespace voting {

// FormRecord of the THP2 answers file: name (25 bytes, blank-padded, upper case), one byte
// not used, then 3 blocks of 30 answers, each answer a 256-byte length-prefixed text.
constexpr int kFormRecordSize = 23066;
constexpr int kFormNameWidth = 25;
constexpr int kFormBlockSize = 7680;
constexpr int kFormAnswers = 30;

// The line is not empty and begins with header_mark.
bool is_form_header(std::string_view line);
// The name-line rule of the text layouts: the second word (third for THP) is the first
// name; the next word is the second name, or a date-like word ("01-02-93"; for THP a lone
// dash).
bool form_name_matches(std::string_view name, std::string_view line);

// "PLQ": the entry's answers merged into the questionnaire.  name in upper case.
void show_own_form(std::string_view name);
// "THP" and the generic layout: the entry's lines with the configured prefixes.  name as
// stored.
void show_text_form(std::string_view name);
// "THP2": block form_block of the user's record merged into the questionnaire.  name in
// upper case.
void show_record_form(std::string_view name);
// The new user answers PORCHLT.APP; his entry is appended to the answers file as one
// locked write.  True when he answered the whole questionnaire.
bool fill_in_form();
// Removes the first entry of the name from a text answers file (a "PLQ" entry also by its
// whole-name line).  A ".BAK" copy of the old file is made first; the new file is written
// completely before it replaces the old one, which stays as it was on any failure.
void remove_form_entry(std::string_view name);

}  // namespace voting
