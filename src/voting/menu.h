// The voting session: the command loop at the menu prompt, the choice of a new user, the
// vote with its look at the info form and the comments, and the rules text.
#pragma once

namespace voting {

void voting_menu();
void show_menu();
void choose_user();
// position: the 1-based roster entry; beyond the roster nothing happens.
void vote_on_user(int position);
void show_voting_rules();

}  // namespace voting
