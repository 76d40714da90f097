// The prompt translation table: finds the sysop's translation file (general first, then the
// one for the caller's security level), loads its pairs once, and rewords prompts with them.
// Owns translation_list.
#include "console/translate.h"

#include <algorithm>
#include <string>

#include "board/dos_files.h"
#include "board/session.h"
#include "console/output.h"
#include "line/text_reader.h"

namespace console {

namespace {

// The extension's dot in the file-name part, or the end of the text when there is none.
std::size_t ext_or_end(std::string_view path) {
  const std::size_t dot = ext_start(path);
  return dot == std::string_view::npos ? path.size() : dot;
}

std::string without_ext(std::string_view path) {
  return std::string(path.substr(0, ext_or_end(path)));
}

// The file to read, or "" when none of the candidates exists.  The plain name is tried
// before the security-level name, so a general file takes precedence.
std::string find_translation_file(std::string_view name) {
  std::string candidate(name);
  if (board::file_exists(candidate)) return candidate;
  candidate = without_ext(candidate);
  if (board::file_exists(candidate)) return candidate;
  // PROTRNS for security 20 becomes 020TRNS: the level replaces the first three characters
  // of the file name (a directory in front stays as it is).
  std::size_t start = name_start(candidate);
  std::string file = candidate.substr(start);
  candidate = candidate.substr(0, start) + zero_pad3(board::session().caller_security).str() +
              file.substr(std::min<std::size_t>(3, file.size())) +
              std::string(name.substr(ext_or_end(name)));
  if (board::file_exists(candidate)) return candidate;
  candidate = without_ext(candidate);
  if (board::file_exists(candidate)) return candidate;
  return std::string();
}

}  // namespace

TranslationState& translation_state() {
  static TranslationState state;
  return state;
}

void reset_translations() { translation_state().translation_list.clear(); }

void load_translations(std::string_view base_name) {
  std::string file = find_translation_file(base_name.substr(0, 64));
  if (file.empty()) return;  // no table: texts pass unchanged
  line::reader_open(file);
  if (!line::text_reader().reader_open_ok) return;
  auto& list = translation_state().translation_list;
  while (!line::reader_eof()) {
    TranslationPair pair;
    line::reader_read_stored_string(pair.from_text);
    // A last line without its partner pairs with the reader's end-of-file text (byte 26),
    // as sysops' existing translation files expect.
    line::reader_read_stored_string(pair.to_text);
    if (pair.from_text.view().empty() || pair.from_text.view() == pair.to_text.view()) continue;
    list.push_front(std::move(pair));
  }
  line::reader_close();
}

void translate_prompt(Text& text) {
  if (text.size() < 3) return;  // single keys such as "^K" are never prompts
  if (env_is_on("PROTRNS")) {
    // Braces as characters: "{" + str() made g++ 12 at -O3 report an impossible overlap.
    std::string shown = '{' + text.str() + '}';
    display_raw(shown);
    new_line();
  }
  for (const TranslationPair& pair : translation_state().translation_list) {
    std::string_view from = pair.from_text.view();
    if (from.size() > text.size()) continue;
    std::size_t at = text.view().find(from);
    if (at == std::string_view::npos) continue;
    std::string s = text.str();
    s.replace(at, from.size(), pair.to_text.view());
    text = s;  // cut at 255
    return;
  }
}

}  // namespace console
