// Macro substitution: @USER@, $FIRST$, the message parameters, colours, @X codes and the
// action macros, replaced in a text just before it is shown or logged.
#pragma once

#include "console/pstring.h"

namespace console {

void expand_macros(Text& text);

}  // namespace console
