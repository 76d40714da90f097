// The sysop's prompt translation table (PROTRNS): pairs of from-text and to-text.
#pragma once

#include <string_view>

#include "console/pstring.h"

namespace console {

void load_translations(std::string_view base_name);
void translate_prompt(Text& text);
void reset_translations();

}  // namespace console
