// The roster listing: the boxed table of new users with the caller's check marks, drawn by
// the L command and at the start of a vote.
#pragma once

#include <cstdint>

#include "console/pstring.h"

namespace voting {

// Under the table when two entries share a ballot file; such entries carry a "=" before
// their tick column.
inline constexpr char kSharedNote[] =
    "@X0E=@X07 shares a ballot file with another new user: no verdict, the Sysop decides.";

// One table row after the check-mark column: the number, name, city and times on.
console::Text roster_row(int number, const console::PString<25>& name,
                         const console::PString<24>& city, std::uint16_t times_on);
// Lists the roster from its head.  Called only when the roster is not empty.
void show_roster();

}  // namespace voting
