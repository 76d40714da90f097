// The voting session: commands are single words read with get_command, several of which may
// be stacked on one line; the first character of each word selects the command.
#include "voting/menu.h"

#include <string>

#include "board/dos_files.h"
#include "board/session.h"
#include "console/colours.h"
#include "console/console_state.h"
#include "console/display_files.h"
#include "console/input.h"
#include "console/output.h"
#include "console/strings.h"
#include "voting/ballots.h"
#include "voting/config.h"
#include "voting/info_forms.h"
#include "voting/listing.h"
#include "voting/roster.h"
#include "voting/stats.h"
#include "voting/tally.h"
#include "voting/text_utils.h"
#include "voting/widgets.h"

namespace voting {
namespace {

// Sent through display_text, which fills in @TIMELEFT@ and turns the @X codes into colour, so a
// caller without graphics sees only the brackets and words.
constexpr char kMenuPrompt[] =
    "@X08[@X07@TIMELEFT@ min left@X08][@X07Porchlight@X08][@X07?/help@X08]: ";
// Limits what input_line accepts. The ruler and the "75 characters max" text in take_comment
// repeat this number by hand and must change with it.
constexpr int kCommentLength = 75;

// True after a confirmed G and also after a lost call, so it is tested again after input before
// the result is used.
bool session_ending() { return board::session().logoff_pending; }

// Returns a copy, because the next next_command_word replaces the shared command word while
// callers still need theirs for the error message.
std::string word_text() { return std::string(console::console_state().command_word.view()); }

// The colour chart shown before a comment is typed: each @X code written literally, drawn in
// its own colour by the sequence before it.  Sent with display_plain_line so the codes are
// not interpreted.
constexpr const char* kColourChart[5] = {
    "\x1b[3C\x1b[0;34m@X01 - Dark Blue\x1b[7C\x1b[33m@X06 - Puke Brown\x1b[7C\x1b[1;36m"
    "@X0B - Bright Cyan",
    "   \x1b[0;32m@X02 - Dark Green\x1b[6C\x1b[37m@X07 - Light Grey\x1b[7C\x1b[1;31m"
    "@X0C - Bright Red",
    "   \x1b[0;36m@X03 - Dark Cyan\x1b[7C\x1b[1;30m@X08 - Dark Grey\x1b[8C\x1b[35m"
    "@X0D - Bright Magenta",
    "   \x1b[0;31m@X04 - Dark Red\x1b[8C\x1b[1;34m@X09 - Bright Blue\x1b[6C\x1b[33m"
    "@X0E - Bright Yellow",
    "   \x1b[0;35m@X05 - Dark Magenta    \x1b[1;32m@X0A - Bright Green\x1b[5C\x1b[37m"
    "@X0F - Bright White\x1b[0m",
};

// The two named formats look the user up by the upper-case name; any other form_format value falls
// through to the text form, which gets the name as the roster holds it.
void show_info_form(const console::PString<25>& name) {
  const VotingConfig& config = voting_config();
  if (config.form_format == "PLQ") {
    show_own_form(upper_text(name));
  } else if (config.form_format == "THP2") {
    show_record_form(upper_text(name));
  } else {
    show_text_form(name);
  }
}

// The comment dialogue after a vote: the chart, the ruler, and one line of at most 75
// characters appended to the comment file.
void take_comment(const console::PString<25>& name) {
  // Pairs with finish_comment below. Once this dialogue is entered the comment file exists, even
  // if the comment is left empty and no line is added.
  begin_comment(name);
  console::clear_screen();
  console::new_line();
  for (const char* line : kColourChart) console::display_plain_line(line);
  console::new_line();
  console::display_plain_line("Use @X variables for color.");
  console::display_with_caller_text("@X0FEnter your comment on ", name.view(),
                                    " now. 75 characters max. ");
  console::new_line();
  // The bracket fills column 1 and the 74 + 1 dashes columns 2 to 76, one for each of the 75
  // characters. The closing @X0B leaves bright cyan on for the typing.
  console::display_line(std::string("@X09(") + std::string(74, '\xc4') + "-)@X0B");
  // Moves the cursor to column 2, under the first dash.
  console::display_plain(" ");
  console::Text comment;
  console::input_line(comment, kCommentLength);
  // A lost call leaves the editor's lost-carrier text, and what was typed before it is no
  // finished comment: the file is closed without a line.
  finish_comment(session_ending() ? std::string_view() : comment.view());
}

}  // namespace

void show_menu() {
  console::new_line();
  console::display_file("PORCHLT.M");
  console::new_line();
}

void show_voting_rules() {
  const VotingConfig& config = voting_config();
  console::new_line();
  console::display_line("The Porchlight section is currently configured such");
  if (config.votes_decide) {
    console::display_line("that your vote is critical towards whether or not a new user");
    console::display_line("will get access. ");
    console::new_line();
    console::display_line("It takes " + std::to_string(config.yea_needed) +
                          " votes for a new user to get access");
    console::display_line("& it takes " + std::to_string(config.nay_needed) +
                          " votes for a new user to get denied.");
    console::new_line();
    // The sum is taken as an int, so a yea_needed of 255 prints 257. With 4 yeas and 2 nays
    // needed, the example reads 6 for and 2 against: enough for both, and the nays win.
    console::display_line("Please note: Even if a user has " +
                          std::to_string(config.yea_needed + 2) + " for him,");
    console::display_line("  and has " + std::to_string(config.nay_needed) +
                          " against him, he will get denied.");
    console::display_line("  Anotherwords, denied votes take precedence.");
  } else {
    console::display_line("that your vote is only a matter of opinion. Even if a user");
    console::display_line("has an overwhelming amount of denied votes, the Sysop may");
    console::display_line("still choose to give him access.");
    console::new_line();
    console::display_line("Your vote is mainly just to help sway the Sysop's decision.");
  }
  console::new_line();
}

// Asks its questions in turn: vote at all, info form, comments, the vote itself, a comment of
// one's own. Declining the first skips the rest.
void vote_on_user(int position) {
  const console::PString<25> name = roster_name_at(position);
  if (name.empty()) return;
  // Comes after the early return, and the code below has no other, so the keys are switched on
  // again at the end on every path. A return added in between would leave them off.
  console::console_state().sysop_keys_enabled = false;
  const std::string proper(proper_name(name).view());

  console::display_with_caller_text("$GRAY$Vote on ", proper, "? ");
  if (ask_no_default()) {
    console::display_with_caller_text("$GRAY$See ", proper, "'s Info? ");
    if (ask_yes_default()) {
      show_info_form(name);
      console::new_line();
    }
    const console::PString<12> comments = comment_file_name(name);
    if (board::file_exists(comments)) {
      console::display_with_caller_text("$GRAY$See existing user Comments on ", proper, "? ");
      if (ask_yes_default()) {
        // Voters wrote these lines: their colours show, nothing in them acts.
        console::display_file_mode(comments, console::kDisplayCallerText);
        // An unreadable file still passes file_exists, so without this message it would look like
        // an empty one.
        if (board::read_refused(comments.view()))
          console::display_with_caller_text("$RED$The Comments on ", proper,
                                            " can't be read: permission denied");
        console::new_line();
      }
    }
    console::display_text("$GRAY$Your Vote? ");
    const char vote = ask_vote();
    if (vote == 'A') {
      show_vote_status(name);  // an abstention writes nothing
    } else {
      // Anything but 'A' and 'Y' is recorded as a nay. The ballot is written before the status is
      // shown, so the counts include it.
      record_vote(name, vote == 'Y');
      show_vote_status(name);
      console::new_line();
      console::display_text("$GRAY$Add a Comment on the User? ");
      if (ask_no_default()) take_comment(name);
    }
  }
  console::console_state().sysop_keys_enabled = true;
}

// Repeats the question until it gets a number from 1 to 99, an abort or an empty line. A number
// beyond the roster also ends it: with six entries, 7 returns silently to the menu.
void choose_user() {
  show_roster();
  for (;;) {
    console::display_text("$GRAY$Vote on whom? [$WHITE$Abort$GRAY$] => ");
    // A fresh line: words still stacked from the menu prompt are discarded.
    console::console_state().command_buffer.clear();
    console::get_command();
    console::new_line();
    if (console::console_state().command_buffer.empty() || session_ending()) return;
    // Takes the first word only. The rest of the line stays in the buffer for voting_menu, so "q
    // s" aborts here and then shows the statistics.
    console::next_command_word();
    const std::string word = word_text();
    const unsigned char first = word.empty() ? 0 : static_cast<unsigned char>(word[0]);
    // Tested before the digits are read, so "A5" aborts, while "5X" and "#5" both choose entry 5.
    // 27 is the Escape key.
    if (first == 'Q' || first == 'X' || first == 'G' || first == 'A' || first == 27) return;
    // Only entries 1 to 99 can be chosen; the digits of the word are its number.
    const std::int32_t number = console::digits_value(word);
    // A word without digits gives 0 and so counts as invalid, like 100.
    if (number >= 1 && number <= 99) {
      vote_on_user(number);
      return;
    }
    console::display_with_caller_text("$GRAY$'", word, "' is invalid!  Try again:");
    console::new_line();
    if (session_ending()) return;
  }
}

// The inner loop prompts only when no words are left over, so "L S" lists the roster and shows the
// statistics before the next prompt. Q returns with the call still up; G ends it.
void voting_menu() {
  show_menu();
  while (!session_ending()) {
    while (console::console_state().command_buffer.empty() && !session_ending()) {
      console::display_text(kMenuPrompt);
      console::get_command();
    }
    // The inner loop also stops when the call ends, possibly with no word to take.
    if (session_ending()) return;
    console::next_command_word();
    const std::string word = word_text();
    // An empty word becomes 0 and lands in the default case.
    switch (word.empty() ? 0 : word[0]) {
      case 'S':
        show_global_stats();
        break;
      case 'H':
        show_voting_rules();
        break;
      case 'L':
        show_roster();
        break;
      case 'V':
        choose_user();
        console::clear_screen();
        show_menu();
        break;
      case 'G':
        if (confirm_box("", "Terminate Session [Y/N]? ")) {
          // Setting the flag is enough to leave: the outer loop tests it next, and words still
          // stacked are not run.
          board::session().logoff_pending = true;
          board::session().session_mode = 'G';
        } else {
          show_menu();
        }
        break;
      case 'Q':
        // The box is skipped once every new user has the caller's vote, because the left side is
        // evaluated first.
        if (roster_all_voted() || confirm_box("You have not voted on all the new users!",
                                              "Are you sure you want to Quit [Y/N]? ")) {
          return;
        }
        show_menu();
        break;
      case '?':
        show_menu();
        break;
      default:
        console::display_with_caller_text("$GRAY$ '", word, "' is invalid!  Try again:");
        console::new_line();
        break;
    }
  }
}

}  // namespace voting
