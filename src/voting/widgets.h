// The door's prompt widgets: a choice drawn in colour right after the question, changed by
// any key and confirmed with Enter or answered by its letter; the pause, the rub-out, and
// the centred confirmation box.
#pragma once

#include <cstdint>
#include <string_view>

namespace voting {

// Rubs out count characters before the cursor (backspace, blank, backspace each).
void erase_chars(std::uint8_t count);
// "Press [Enter] to continue: ", waits for Enter, then rubs the prompt out.
void press_enter();
// Yes/no choices; true for Yes.  A session that ends while they wait answers No.
bool ask_yes_default();
bool ask_no_default();
// 'Y', 'N' or 'A'; a session that ends while it waits answers 'A'.
char ask_vote();
// A box in the middle of the screen; true when the key pressed is Y.  Clears the screen.
bool confirm_box(std::string_view title, std::string_view question);

}  // namespace voting
