// The sysop's prompt translation table (PROTRNS): pairs of from-text and to-text.
#pragma once

#include <forward_list>
#include <string_view>

#include "console/pstring.h"
#include "console/strings.h"

namespace console {

struct TranslationPair {
  HeapString from_text;
  HeapString to_text;
};
struct TranslationState {
  // Newest first: a pair later in the file wins over an earlier one for the same text.
  std::forward_list<TranslationPair> translation_list;
};
TranslationState& translation_state();

void load_translations(std::string_view base_name);
void translate_prompt(Text& text);
void reset_translations();

}  // namespace console
