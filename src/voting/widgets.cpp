// The prompt widgets: the yes/no and vote choices, the pause, the rub-out and the
// confirmation box.  They keep nothing between calls; while a choice waits the sysop's
// function keys are held back (console_state().sysop_keys_enabled).
#include "voting/widgets.h"

#include <algorithm>
#include <string>

#include "board/session.h"
#include "console/colours.h"
#include "console/console_state.h"
#include "console/input.h"
#include "console/output.h"
#include "platform/keyboard.h"
#include "voting/text_utils.h"

namespace voting {

namespace {

constexpr char kYesState[] = "@X1FYES@X0F no@X07";
constexpr char kNoState[] = "@X0Fyes @X1FNO@X07";
constexpr std::uint8_t kChoiceWidth = 6;

constexpr const char* kVoteStates[] = {
    "@X4FYAE@X07 @X0FN@X07ay @X0FA@X07bstain",  // Yea
    "@X0FY@X07ae @X4FNAY@X07 @X0FA@X07bstain",  // Nay
    "@X0FY@X07ae @X0FN@X07ay @X4FABSTAIN@X07",  // Abstain
};
constexpr char kVoteLetters[] = {'Y', 'N', 'A'};
constexpr std::uint8_t kVoteWidth = 15;

constexpr std::uint8_t kEnter = 13;

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool logoff_pending() { return board::session().logoff_pending; }

// One key for a widget, in upper case.  A display abandoned by Ctrl-K makes get_key answer 11 at
// once and for as long as the mark stands; the widget takes that as the end of the display and
// waits for a real key, instead of spinning on it.
// A cursor or function key (0 and its scan code) is one key; scan holds its code, else 0.
std::uint8_t widget_key(std::uint8_t& scan) {
  console::ConsoleState& cs = console::console_state();
  for (;;) {
    const std::uint8_t key = console::get_key_with_scan(scan);
    if (key == console::kKeyAbandoned && cs.line_counter >= console::kDisplayAbandoned &&
        !logoff_pending()) {
      cs.line_counter = 1;
      continue;
    }
    return upper(key);
  }
}

void set_sysop_keys(bool on) { console::console_state().sysop_keys_enabled = on; }

// Yes/no with the highlight starting on `yes`.
bool ask_yes_no(bool yes) {
  set_sysop_keys(false);
  console::display_text(yes ? kYesState : kNoState);
  std::uint8_t key = 0;
  std::uint8_t scan = 0;
  do {
    // Left and Right (and Up and Down) step between the two, as every other key does.
    key = widget_key(scan);
    if (key == 'Y' || key == 'N') {
      erase_chars(kChoiceWidth);
      console::display_text(key == 'Y' ? kYesState : kNoState);
      console::new_line();
      set_sysop_keys(true);
      return key == 'Y';
    }
    if (key != kEnter) {
      erase_chars(kChoiceWidth);
      yes = !yes;
      console::display_text(yes ? kYesState : kNoState);
    }
  } while (key != kEnter && !logoff_pending());
  set_sysop_keys(true);
  console::new_line();
  return logoff_pending() ? false : yes;
}

std::string box_row(std::string_view text, std::size_t width) {
  std::string row = "@X1F\xBA ";
  row += centre_text(text, static_cast<int>(width), ' ').view();
  row += " \xBA@X07";
  return row;
}

}  // namespace

void erase_chars(std::uint8_t count) {
  for (int i = 0; i < count; ++i) console::display_text("\x08 \x08");
}

void press_enter() {
  console::display_text("$GRAY$Press [$WHITE$Enter$GRAY$] to continue: ");
  console::Text answer;
  console::input_line(answer, 0);
  // One more than the prompt's 27 visible characters.
  erase_chars(28);
}

bool ask_yes_default() { return ask_yes_no(true); }

bool ask_no_default() { return ask_yes_no(false); }

char ask_vote() {
  set_sysop_keys(false);
  int choice = 2;  // Abstain
  console::display_text(kVoteStates[choice]);
  std::uint8_t key = 0;
  std::uint8_t scan = 0;
  do {
    key = widget_key(scan);
    if (key == 'Y' || key == 'N' || key == 'A') {
      choice = key == 'Y' ? 0 : key == 'N' ? 1 : 2;
      erase_chars(kVoteWidth);
      console::display_text(kVoteStates[choice]);
      console::new_line();
      set_sysop_keys(true);
      return kVoteLetters[choice];
    }
    if (key != kEnter) {
      // Left and Up step back; Right, Down and every other key step on.
      const bool back = key == 0 && (scan == platform::scan::kLeft || scan == platform::scan::kUp);
      choice = (choice + (back ? 2 : 1)) % 3;
      erase_chars(kVoteWidth);
      console::display_text(kVoteStates[choice]);
    }
  } while (key != kEnter && !logoff_pending());
  set_sysop_keys(true);
  if (logoff_pending()) return 'A';
  console::new_line();
  return kVoteLetters[choice];
}

bool confirm_box(std::string_view title, std::string_view question) {
  const std::size_t w = std::max(title.size(), question.size());
  // Texts wider than the screen would put the box left of column 1.
  const int x = std::max(1, 38 - static_cast<int>(w / 2));
  std::uint8_t row = title.empty() ? 12 : 11;
  const auto column = static_cast<std::uint8_t>(x);

  console::position_cursor(column, row);
  console::display_text(
      "@X1F\xC9" + std::string(repeat_char(static_cast<int>(w + 2), '\xCD').view()) + "\xBB@X07");
  if (!title.empty()) {
    console::position_cursor(column, ++row);
    console::display_text(box_row(title, w));
  }
  console::position_cursor(column, ++row);
  console::display_text(box_row(question, w));
  const std::uint8_t question_row = row;
  console::position_cursor(column, ++row);
  console::display_text(
      "@X1F\xC8" + std::string(repeat_char(static_cast<int>(w + 2), '\xCD').view()) + "\xBC@X07");

  console::position_cursor(static_cast<std::uint8_t>(x + w + 1), question_row);
  std::uint8_t scan = 0;
  const std::uint8_t key = widget_key(scan);
  console::clear_screen();
  return key == 'Y';
}

}  // namespace voting
