// Macro substitution: @USER@, $FIRST$, the message parameters, colours, @X codes and the
// action macros, replaced in a text just before it is shown or logged.
#pragma once

#include "console/pstring.h"

namespace console {

void expand_macros(Text& text);
// Only the @X colour codes of a text, for text a caller wrote (names, cities, comments,
// answers): no macro, value or action, acts in it.  A malformed code is shown as typed,
// with its X lowered, as expand_macros shows it.
void expand_colour_codes(Text& text);

}  // namespace console
