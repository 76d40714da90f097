// The prompt widgets on the fake line: golden byte streams of each choice and its keys, the
// answers on a session end, the sysop keys held back while they wait, and the box.
#include "voting/widgets.h"

#include <string>

#include "console/caller_line_fixture.h"  // first: brings in GoogleTest

namespace voting {
namespace {

std::string sgr(std::string_view params) { return "\x1b[" + std::string(params) + "m"; }
std::string rub(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

const std::string kYes = sgr("0;1;44") + "YES" + sgr("0;1") + " no" + sgr("0");
const std::string kNo = sgr("0;1") + "yes " + sgr("0;1;44") + "NO" + sgr("0");
const std::string kYea = sgr("0;1;41") + "YAE" + sgr("0") + " " + sgr("0;1") + "N" + sgr("0") +
                         "ay " + sgr("0;1") + "A" + sgr("0") + "bstain";
const std::string kNay = sgr("0;1") + "Y" + sgr("0") + "ae " + sgr("0;1;41") + "NAY" + sgr("0") +
                         " " + sgr("0;1") + "A" + sgr("0") + "bstain";
const std::string kAbstain = sgr("0;1") + "Y" + sgr("0") + "ae " + sgr("0;1") + "N" + sgr("0") +
                             "ay " + sgr("0;1;41") + "ABSTAIN" + sgr("0");

class WidgetsTest : public console::CallerLineTest {
 protected:
  void SetUp() override {
    CallerLineTest::SetUp();
    board::session().graphics_on = true;
  }
};

TEST_F(WidgetsTest, YesNoChoices) {
  struct Case {
    const char* keys;
    bool yes_default;
    bool answer;
    std::string sent;
  };
  const Case cases[] = {
      {"\r", true, true, kYes + "\r\n"},
      {"\r", false, false, kNo + "\r\n"},
      {"x\r", false, true, kNo + rub(6) + kYes + "\r\n"},
      {"x \r", true, true, kYes + rub(6) + kNo + rub(6) + kYes + "\r\n"},
      {"n", true, false, kYes + rub(6) + kNo + "\r\n"},
      {"Y", false, true, kNo + rub(6) + kYes + "\r\n"},
      {"y", false, true, kNo + rub(6) + kYes + "\r\n"},
      // A cursor key from the caller's terminal is one key, one step.
      {"\x1b[C\r", false, true, kNo + rub(6) + kYes + "\r\n"},
      {"\x1bOD\x1b[A\r", false, false, kNo + rub(6) + kYes + rub(6) + kNo + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    serial.inject(c.keys);
    EXPECT_EQ(c.yes_default ? ask_yes_default() : ask_no_default(), c.answer);
    EXPECT_EQ(received(), c.sent);
    EXPECT_TRUE(console::console_state().sysop_keys_enabled);
  }
}

TEST_F(WidgetsTest, VoteChoice) {
  struct Case {
    const char* keys;
    char answer;
    std::string sent;
  };
  const Case cases[] = {
      {"\r", 'A', kAbstain + "\r\n"},
      {"  \r", 'N', kAbstain + rub(15) + kYea + rub(15) + kNay + "\r\n"},
      {"xxx\r", 'A', kAbstain + rub(15) + kYea + rub(15) + kNay + rub(15) + kAbstain + "\r\n"},
      {"a", 'A', kAbstain + rub(15) + kAbstain + "\r\n"},
      {"y", 'Y', kAbstain + rub(15) + kYea + "\r\n"},
      {" N", 'N', kAbstain + rub(15) + kYea + rub(15) + kNay + "\r\n"},
      // Right and Down step on, Left and Up step back, one step per key.
      {"\x1b[C\r", 'Y', kAbstain + rub(15) + kYea + "\r\n"},
      {"\x1b[D\r", 'N', kAbstain + rub(15) + kNay + "\r\n"},
      {"\x1bOB\x1bOB\r", 'N', kAbstain + rub(15) + kYea + rub(15) + kNay + "\r\n"},
      {"\x1b[A\x1b[A\x1b[C\r", 'N',
       kAbstain + rub(15) + kNay + rub(15) + kYea + rub(15) + kNay + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    serial.inject(c.keys);
    EXPECT_EQ(ask_vote(), c.answer);
    EXPECT_EQ(received(), c.sent);
  }
}

TEST_F(WidgetsTest, SysopKeysAreHeldBackWhileAChoiceWaits) {
  bool seen_enabled = true;
  idle.on_wait = [&](int) {
    seen_enabled = seen_enabled && console::console_state().sysop_keys_enabled;
    serial.inject("\r");
  };
  ask_vote();
  EXPECT_FALSE(seen_enabled);
  EXPECT_TRUE(console::console_state().sysop_keys_enabled);
  // A function key pressed meanwhile is held back: the choice does not move.
  keyboard.press_extended(0x3B);
  idle.on_wait = [&](int) { serial.inject("\r"); };
  received();
  EXPECT_TRUE(ask_yes_default());
  EXPECT_EQ(received(), kYes + "\r\n");
  EXPECT_EQ(board::sysop_hooks().held_count, 1);
}

TEST_F(WidgetsTest, ASessionEndWhileWaitingAnswersNoAndAbstain) {
  serial.drop_carrier();
  EXPECT_FALSE(ask_yes_default());
  EXPECT_FALSE(ask_no_default());
  received();
  EXPECT_EQ(ask_vote(), 'A');
  // The vote shows one step for the lost-carrier key and no line end.
  EXPECT_EQ(received(), kAbstain + rub(15) + kYea);
  EXPECT_TRUE(console::console_state().sysop_keys_enabled);
  EXPECT_FALSE(confirm_box("", "Sure? "));
}

TEST_F(WidgetsTest, AnAbandonedDisplayDoesNotSpinAChoice) {
  // After a Ctrl-K the key input answers 11 for as long as the mark stands.
  console::console_state().line_counter = console::kDisplayAbandoned;
  serial.inject("n");
  EXPECT_FALSE(ask_yes_default());
  EXPECT_EQ(received(), kYes + rub(6) + kNo + "\r\n");
  console::console_state().line_counter = console::kDisplayAbandoned;
  serial.inject("y");
  EXPECT_TRUE(confirm_box("", "Sure? "));
}

TEST_F(WidgetsTest, PressEnterAndErase) {
  board::session().graphics_on = false;
  serial.inject("x\r");
  press_enter();
  // A key other than Enter is refused: the field holds nothing.
  EXPECT_EQ(received(), "Press [Enter] to continue: \x07\x18\x08 \x08" + rub(28));
  erase_chars(0);
  EXPECT_EQ(received(), "");
  erase_chars(255);
  EXPECT_EQ(received(), rub(255));
}

TEST_F(WidgetsTest, ConfirmBoxWithoutATitle) {
  const std::string question = "Terminate Session [Y/N]? ";
  const std::string edge(27, '\xCD');
  serial.inject("y");
  EXPECT_TRUE(confirm_box("", question));
  EXPECT_EQ(received(), "\x1b[12;26f" + sgr("0;1;44") + "\xC9" + edge + "\xBB" + sgr("0") +
                            "\x1b[13;26f" + sgr("0;1;44") + "\xBA " + question + " \xBA" +
                            sgr("0") + "\x1b[14;26f" + sgr("0;1;44") + "\xC8" + edge + "\xBC" +
                            sgr("0") + "\x1b[13;52f\x1b[2J");
}

TEST_F(WidgetsTest, ConfirmBoxWithATitleAndWithoutGraphics) {
  board::session().graphics_on = false;
  serial.inject("q");
  EXPECT_FALSE(confirm_box("Warning", "Delete this user's ballots? "));
  // w = 28: column 24, rows 11 to 14, the title centred.
  const std::string edge(30, '\xCD');
  EXPECT_EQ(received(), "\x1b[11;24f\xC9" + edge + "\xBB" + "\x1b[12;24f\xBA " +
                            std::string(10, ' ') + "Warning" + std::string(11, ' ') + " \xBA" +
                            "\x1b[13;24f\xBA Delete this user's ballots?  \xBA" +
                            "\x1b[14;24f\xC8" + edge + "\xBC" + "\x1b[13;53f\x1b[2J");
}

TEST_F(WidgetsTest, ConfirmBoxForTextsWiderThanTheScreen) {
  board::session().graphics_on = false;
  serial.inject("Y");
  EXPECT_TRUE(confirm_box("", std::string(100, 'q')));
  const std::string out = received();
  // One-character edges, and the box starts at column 1 rather than left of it.
  EXPECT_EQ(out.substr(0, 10), "\x1b[12;1f\xC9\xCD\xBB");
  EXPECT_NE(out.find("\x1b[14;1f\xC8\xCD\xBC"), std::string::npos);
}

}  // namespace
}  // namespace voting
