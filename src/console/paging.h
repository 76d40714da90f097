// The more prompt and paging: line_counter marks, "More:" with its answers, the pause.
#pragma once

namespace console {

bool check_more();
void force_more();
void wait_enter();
void abandon_display();
void reset_paging();

}  // namespace console
