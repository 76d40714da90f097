// The voting menu on the fake line: stacked commands, the choice of a user and its bad
// answers, the vote dialogue with what it writes (and does not), the colour chart and the
// comment, the rules in both configurations, and the G and Q confirmation boxes.
#include "voting/menu.h"

#include <algorithm>
#include <string>

#include "board/board_config.h"
#include "voting/door_files_fixture.h"

namespace voting {
namespace {

constexpr char kPrompt[] = "][Porchlight][?/help]: ";

class MenuTest : public DoorScreenTest {
 protected:
  void SetUp() override {
    DoorScreenTest::SetUp();
    VotingConfig& c = text_forms_config();
    c.yea_needed = 3;
    c.nay_needed = 2;
    board::board_config().users_path = "USERS";
    board::session().caller_name = "OLD HAND";
    board::session().caller_security = 50;
    fs.write_file("PORCHLT.M", "[MENU]\r\n");
    fs.write_file("STATSHDR.M", "[STATSHDR]\r\n");
  }
  static std::string user(std::string_view name, std::uint8_t level = 10) {
    return users_record(name, level, "", 1);
  }
  // New users in file order, so the last one is entry 1; the roster is built.
  void new_users(const std::vector<std::string>& names) {
    std::string file = user("SYSOP", 110);
    for (const std::string& n : names) file += user(n);
    fs.write_file("USERS", file);
    build_roster();
  }
  // Runs the menu on the keys given, which must end it; what the caller received.
  std::string run_menu(std::string_view keys) {
    serial.inject(keys);
    received();
    voting_menu();
    const std::string shown = received();
    EXPECT_TRUE(serial.received.empty()) << "keys left over";
    EXPECT_EQ(shown.find("Keyboard Time Expired!"), std::string::npos) << "ran out of keys";
    return shown;
  }
};

// The text between two marks of the output ("" for the end).
std::string between(const std::string& text, std::string_view from, std::string_view to) {
  std::size_t a = text.find(from);
  if (a == std::string::npos) return "<missing " + std::string(from) + ">";
  a += from.size();
  std::size_t b = to.empty() ? text.size() : text.find(to, a);
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// "L S" on one line: the list, then the statistics, and only then the next prompt.
TEST_F(MenuTest, StackedCommandsRunWithoutAPromptBetween) {
  new_users({"ANNIE FULLER", "BOB KRAMER"});
  const std::string shown = run_menu("l s\rQ\rY");
  const std::string stacked = between(shown, "l s\r\n", kPrompt);
  EXPECT_NE(stacked.find("BOB KRAMER"), std::string::npos) << stacked;
  EXPECT_NE(stacked.find("Global Statistics\r\n"), std::string::npos) << stacked;
  EXPECT_LT(stacked.find("BOB KRAMER"), stacked.find("Global Statistics"));
  EXPECT_EQ(count(shown, kPrompt), 2) << shown;  // before "L S" and before "Q"
}

// Words left on the menu line never answer "Vote on whom?": it reads a line of its own.
TEST_F(MenuTest, VoteWithANumberOnTheSameLineAsksAgain) {
  new_users({"A ONE", "B TWO", "C THREE"});
  const std::string shown = run_menu("V 3\r\rQ\rY");
  EXPECT_EQ(count(shown, "Vote on whom? [Abort] => "), 1);
  EXPECT_EQ(shown.find("Vote on A One"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("is invalid"), std::string::npos);
  // The empty answer went back to the menu: screen cleared, menu file, prompt.
  EXPECT_NE(shown.find("=> \r\n\r\n\x1b[2J\r\n[MENU]\r\n\r\n[0 min left" + std::string(kPrompt)),
            std::string::npos)
      << shown;
}

TEST_F(MenuTest, AnswersToVoteOnWhom) {
  struct Case {
    const char* keys;
    const char* asked;  // the vote question, or nothing
    int invalid;        // "... is invalid!" lines
  };
  const Case cases[] = {
      {"V\r#5\rN", "Vote on E Five? ", 0},  // the digits of the word make its number
      {"V\r5x\rN", "Vote on E Five? ", 0},
      {"V\r1\rN", "Vote on A One? ", 0},
      {"V\r100\r\r", nullptr, 1},     // only 1 to 99 can be chosen
      {"V\r0\rbcd\r\r", nullptr, 2},  // no digits: 0
      {"V\r7\r", nullptr, 0},         // beyond the roster: back to the menu silently
      {"V\r99\r", nullptr, 0},
      {"V\rA\r", nullptr, 0},  // Abort, and its fellows
      {"V\rq\r", nullptr, 0},
      {"V\r\x1b\r", nullptr, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keys);
    new_users({"F SIX", "E FIVE", "D FOUR", "C THREE", "B TWO", "A ONE"});
    const std::string shown = run_menu(std::string(k.keys) + "Q\rY");
    if (k.asked != nullptr) {
      EXPECT_EQ(count(shown, "Vote on "), 2) << shown;  // "Vote on whom?" and the question
      EXPECT_NE(shown.find(k.asked), std::string::npos) << shown;
    } else {
      EXPECT_EQ(count(shown, "Vote on "), 1 + k.invalid) << shown;  // only "Vote on whom?"
    }
    EXPECT_EQ(count(shown, "' is invalid!  Try again:\r\n"), k.invalid) << shown;
    EXPECT_EQ(fs.has_file("FSIX.DAT") || fs.has_file("EFIVE.DAT"), false);
    discard_roster();
  }
  // The word is shown as the line holds it: in upper case.
  new_users({"A ONE"});
  const std::string shown = run_menu("V\r100\rbcd\r\rQ\rY");
  EXPECT_NE(shown.find("'100' is invalid!  Try again:\r\n"), std::string::npos);
  EXPECT_NE(shown.find("'BCD' is invalid!  Try again:\r\n"), std::string::npos);
}

// The rest of the "Vote on whom?" line is the menu's next commands.
TEST_F(MenuTest, WordsAfterTheAnswerRunAsMenuCommands) {
  new_users({"A ONE"});
  const std::string shown = run_menu("V\rq s\rQ\rY");
  const std::string after = between(shown, "=> q s\r\n", kPrompt);
  EXPECT_NE(after.find("[MENU]\r\n\r\n\r\nGlobal Statistics\r\n"), std::string::npos) << after;
}

TEST_F(MenuTest, UnknownCommandsAndTheMenuAgain) {
  new_users({"A ONE"});
  const std::string shown = run_menu("Z ?\rQ\rY");
  EXPECT_NE(shown.find("Z ?\r\n 'Z' is invalid!  Try again:\r\n\r\n[MENU]\r\n\r\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(count(shown, "[MENU]"), 2);
}

std::string sgr(std::string_view params) { return "\x1b[" + std::string(params) + "m"; }

class VoteDialogueTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    new_users({"WALT EMERSON"});
  }
  bool voted() const { return roster_head()->voted(); }
};

TEST_F(VoteDialogueTest, AYeaWithACommentWritesOneBallotAndOneLine) {
  // Vote on him? Yes.  His info? No.  Yea, Enter at the pause, a comment, then Q: everybody
  // is voted on now, so Q asks nothing.
  const std::string shown = run_menu("V\r1\rYNY\rYNice guy\rQ\r");
  EXPECT_EQ(fs.read_file("WALTEMER.DAT"), ballot("OLD HAND", 1));
  EXPECT_EQ(fs.read_file("WALTEMER.CMT"), "Nice guy\r\n");
  EXPECT_TRUE(voted());
  EXPECT_NE(shown.find("YAE : 1\r\n                         NAY : 0\r\n"), std::string::npos);
  EXPECT_EQ(shown.find('\xc9'), std::string::npos) << "no box";
  EXPECT_FALSE(board::session().logoff_pending);
}

TEST_F(VoteDialogueTest, VotingAgainReplacesTheCallersBallot) {
  fs.write_file("WALTEMER.DAT", ballot("SOMEONE", 1) + ballot("OLD HAND", 1));
  run_menu(
      "V\r1\rYNN\rN"
      "V\r1\rYNN\rN"
      "Q\r");
  EXPECT_EQ(fs.read_file("WALTEMER.DAT"), ballot("SOMEONE", 1) + ballot("OLD HAND", 0));
  EXPECT_FALSE(fs.has_file("WALTEMER.CMT"));  // no comment asked for
}

// Abstaining shows the counts and pauses; nothing is written and the mark stays off.
TEST_F(VoteDialogueTest, AbstainWritesNothing) {
  const std::string ballots = ballot("SOMEONE", 1) + ballot("ANOTHER", 0);
  fs.write_file("WALTEMER.DAT", ballots);
  fs.write_file("WALTEMER.CMT", "@X0Ewell liked\r\n");
  // Vote? Yes.  Info? Yes (there is none).  Comments? Yes.  Abstain, Enter.  Q, and Yes.
  const std::string shown = run_menu("V\r1\rYYYA\rQ\rY");
  EXPECT_EQ(fs.read_file("WALTEMER.DAT"), ballots);
  EXPECT_EQ(fs.read_file("WALTEMER.CMT"), "@X0Ewell liked\r\n");
  EXPECT_FALSE(voted());
  const std::string dialogue = between(shown, "Vote on Walt Emerson? ", "\x1b[2J");
  for (const char* text :
       {"See Walt Emerson's Info? ", "Here's Walt Emerson's Info:\r\nNo Info on Walt Emerson!\r\n",
        "See existing user Comments on Walt Emerson? ", "well liked\r\n", "Your Vote? ",
        "YAE : 1\r\n", "NAY : 1\r\n", "Press [Enter] to continue: "})
    EXPECT_NE(dialogue.find(text), std::string::npos) << text << "\nin:\n" << dialogue;
  EXPECT_EQ(dialogue.find("Add a Comment"), std::string::npos);
  EXPECT_EQ(dialogue.find("@X0E"), std::string::npos);  // the comment file's codes are read
}

// A comment file that is there but may not be read is said to be so, not shown as empty;
// the sysop finds it in $door.err.
TEST_F(VoteDialogueTest, CommentsThatMayNotBeReadAreSaidToBeSo) {
  fs.write_file("WALTEMER.DAT", ballot("SOMEONE", 1));
  fs.write_file("WALTEMER.CMT", "well liked\r\n");
  fs.make_unreadable("WALTEMER.CMT");
  const std::string shown = run_menu("V\r1\rYNYA\rQ\rY");
  const std::string dialogue = between(shown, "Vote on Walt Emerson? ", "\x1b[2J");
  EXPECT_NE(dialogue.find("See existing user Comments on Walt Emerson? "), std::string::npos);
  EXPECT_NE(dialogue.find("The Comments on Walt Emerson can't be read: permission denied"),
            std::string::npos)
      << dialogue;
  EXPECT_NE(fs.read_file("$door.err").find("Can't read WALTEMER.CMT: permission denied"),
            std::string::npos);
}

TEST_F(VoteDialogueTest, AbstainingOnAUserWithoutBallotsSaysSoWithoutAPause) {
  const std::string shown = run_menu(
      "V\r1\rYNA"
      "Q\rY");
  EXPECT_NE(shown.find("No votes for WALT EMERSON's account.\r\n\x1b[2J"), std::string::npos)
      << shown;
  EXPECT_FALSE(fs.has_file("WALTEMER.DAT"));
  EXPECT_EQ(shown.find("Press [Enter]"), std::string::npos);
}

TEST_F(VoteDialogueTest, AnEmptyCommentCreatesTheFileAndAddsNoLine) {
  run_menu("V\r1\rYNN\rY\rQ\r");
  ASSERT_TRUE(fs.has_file("WALTEMER.CMT"));
  EXPECT_EQ(fs.read_file("WALTEMER.CMT"), "");
  EXPECT_EQ(fs.read_file("WALTEMER.DAT"), ballot("OLD HAND", 0));
}

// The call lost while the comment is typed: the vote stands, the comment file exists, and
// what the editor gave back for the lost call is not written as a comment.
TEST_F(VoteDialogueTest, ACallLostWhileTheCommentIsTypedAddsNoLine) {
  // The caller starts his comment once the ruler is up, and hangs up after its seventh key.
  bool typing = false;
  serial.on_send = [&typing](platform::FakeBiosSerial& line, std::string_view bytes) {
    if (bytes.find("characters max") != std::string_view::npos) {
      line.inject("Nice gu");
      typing = true;
    } else if (typing && bytes == "u") {
      line.drop_carrier();
    }
  };
  const std::string shown = run_menu("V\r1\rYNY\rY");
  EXPECT_NE(shown.find("Nice gu"), std::string::npos) << "the keys reached the editor";
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_EQ(fs.read_file("WALTEMER.DAT"), ballot("OLD HAND", 1));
  ASSERT_TRUE(fs.has_file("WALTEMER.CMT"));
  EXPECT_EQ(fs.read_file("WALTEMER.CMT"), "");
}

// The chart shows each code literally, drawn in its own colour; the name in the ruler's line
// is the roster's, not the proper one of the questions.
TEST_F(VoteDialogueTest, ColourChartAndRulerByteForByte) {
  board::session().graphics_on = true;
  const std::string shown = run_menu("V\r1\rYNY\rY@X0Ehi\rQ\r");
  const std::string yes = sgr("0;1;44") + "YES" + sgr("0;1") + " no" + sgr("0");
  const std::string expected =
      "Add a Comment on the User? " + sgr("0;1") + "yes " + sgr("0;1;44") + "NO" + sgr("0") +
      "\b \b\b \b\b \b\b \b\b \b\b \b" + yes + "\r\n" + "\x1b[2J" + "\r\n" +
      "\x1b[3C\x1b[0;34m@X01 - Dark Blue\x1b[7C\x1b[33m@X06 - Puke Brown\x1b[7C\x1b[1;36m"
      "@X0B - Bright Cyan\r\n"
      "   \x1b[0;32m@X02 - Dark Green\x1b[6C\x1b[37m@X07 - Light Grey\x1b[7C\x1b[1;31m"
      "@X0C - Bright Red\r\n"
      "   \x1b[0;36m@X03 - Dark Cyan\x1b[7C\x1b[1;30m@X08 - Dark Grey\x1b[8C\x1b[35m"
      "@X0D - Bright Magenta\r\n"
      "   \x1b[0;31m@X04 - Dark Red\x1b[8C\x1b[1;34m@X09 - Bright Blue\x1b[6C\x1b[33m"
      "@X0E - Bright Yellow\r\n"
      "   \x1b[0;35m@X05 - Dark Magenta    \x1b[1;32m@X0A - Bright Green\x1b[5C\x1b[37m"
      "@X0F - Bright White\x1b[0m\r\n"
      "\r\n"
      "Use @X variables for color.\r\n" +
      sgr("0;1") + "Enter your comment on WALT EMERSON now. 75 characters max. \r\n" +
      sgr("0;1;34") + "(" + std::string(74, '\xc4') + "-)" + sgr("0;1;36") + "\r\n" + " ";
  EXPECT_NE(shown.find(expected), std::string::npos) << shown;
  EXPECT_EQ(fs.read_file("WALTEMER.CMT"), "@X0Ehi\r\n");  // codes are stored as typed
}

TEST_F(MenuTest, RulesWhenTheVotesDecide) {
  voting_config().yea_needed = 4;
  voting_config().nay_needed = 2;
  received();
  show_voting_rules();
  EXPECT_EQ(received(),
            "\r\n"
            "The Porchlight section is currently configured such\r\n"
            "that your vote is critical towards whether or not a new user\r\n"
            "will get access. \r\n"
            "\r\n"
            "It takes 4 votes for a new user to get access\r\n"
            "& it takes 2 votes for a new user to get denied.\r\n"
            "\r\n"
            "Please note: Even if a user has 6 for him,\r\n"
            "  and has 2 against him, he will get denied.\r\n"
            "  Anotherwords, denied votes take precedence.\r\n"
            "\r\n");
  // 255 + 2 is shown as the sum, not wrapped to a level.
  voting_config().yea_needed = 255;
  show_voting_rules();
  EXPECT_NE(received().find("Even if a user has 257 for him,"), std::string::npos);
}

TEST_F(MenuTest, RulesWhenTheSysopDecides) {
  voting_config().votes_decide = false;
  received();
  show_voting_rules();
  EXPECT_EQ(received(),
            "\r\n"
            "The Porchlight section is currently configured such\r\n"
            "that your vote is only a matter of opinion. Even if a user\r\n"
            "has an overwhelming amount of denied votes, the Sysop may\r\n"
            "still choose to give him access.\r\n"
            "\r\n"
            "Your vote is mainly just to help sway the Sysop's decision.\r\n"
            "\r\n");
}

// The boxes as a caller with graphics sees them: white on blue, centred on an 80-column
// screen, the cursor left after the question, and the screen cleared after the key.
std::string box(int x, int y, std::string_view title, std::string_view question) {
  const std::size_t w = std::max(title.size(), question.size());
  auto at = [](int column, int row) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f";
  };
  auto centred = [&](std::string_view t) {
    const std::size_t left = (w - t.size()) / 2;
    return std::string(left, ' ') + std::string(t) + std::string(w - t.size() - left, ' ');
  };
  const std::string on = sgr("0;1;44");
  const std::string off = sgr("0");
  std::string s = at(x, y) + on + "\xc9" + std::string(w + 2, '\xcd') + "\xbb" + off;
  if (!title.empty()) s += at(x, ++y) + on + "\xba " + centred(title) + " \xba" + off;
  s += at(x, ++y) + on + "\xba " + centred(question) + " \xba" + off;
  const int question_row = y;
  s += at(x, ++y) + on + "\xc8" + std::string(w + 2, '\xcd') + "\xbc" + off;
  return s + at(x + static_cast<int>(w) + 1, question_row) + "\x1b[2J";
}

TEST_F(MenuTest, GoodbyeAsksInABoxAndEndsTheCallAsAGoodbye) {
  board::session().graphics_on = true;
  new_users({"A ONE"});
  // Any key but Y shows the menu again; then a goodbye.
  const std::string shown = run_menu("G\rxG\ry");
  EXPECT_EQ(count(shown, "[MENU]"), 2);
  EXPECT_NE(shown.find(box(26, 12, "", "Terminate Session [Y/N]? ")), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\x1b[2J")) << "the menu ends at once";
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_EQ(board::session().session_mode, 'G');
}

TEST_F(MenuTest, GoodbyeAnsweredNoShowsTheMenuAgain) {
  new_users({"A ONE"});
  const std::string shown = run_menu("G\rNQ\rY");
  EXPECT_NE(shown.find("\x1b[2J\r\n[MENU]\r\n\r\n"), std::string::npos) << shown;
  EXPECT_EQ(count(shown, "[MENU]"), 2);  // at the start and after G
  EXPECT_FALSE(board::session().logoff_pending);
  EXPECT_EQ(board::session().session_mode, 'K');
}

TEST_F(MenuTest, QuitAsksOnlyWhileSomeoneIsNotVotedOn) {
  board::session().graphics_on = true;
  new_users({"A ONE", "B TWO"});
  fs.write_file("BTWO.DAT", ballot("OLD HAND", 1));
  discard_roster();
  build_roster();
  std::string shown = run_menu("Q\rNQ\rY");
  const std::string quit = box(18, 11, "You have not voted on all the new users!",
                               "Are you sure you want to Quit [Y/N]? ");
  EXPECT_EQ(count(shown, quit), 2) << shown;
  EXPECT_EQ(count(shown, "[MENU]"), 2);  // No: the menu again

  fs.write_file("AONE.DAT", ballot("OLD HAND", 0));
  discard_roster();
  build_roster();
  shown = run_menu("Q\r");
  EXPECT_EQ(shown.find('\xc9'), std::string::npos) << shown;
  EXPECT_FALSE(board::session().logoff_pending);
}

}  // namespace
}  // namespace voting

namespace voting {
namespace {

// Text callers wrote is shown to other callers with its @X colours and nothing else acting:
// a new user's name and city, voters' comments, a word echoed as invalid.
class CallerTextTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    board::session().graphics_on = true;
    fs.write_file("PROMORE", ":MORE\r\nhelp text\r\n");
  }
};

TEST_F(CallerTextTest, NothingACallerWroteActsOnAnotherCallersScreen) {
  std::string u = user("@CLS@ $NONSTOP$@X0C");
  u.replace(25, 17, "$@$ @WAIT@ $PLAY$");
  fs.write_file("USERS", user("SYSOP", 110) + u);
  build_roster();
  const std::string stem = ballot_stem("@CLS@ $NONSTOP$@X0C").str();
  fs.write_file(stem + "CMT",
                "@X0Agreen @MORE@ @WAIT@ $NONSTOP$ @BEEP@ $@$ $PLAY$\r\n"
                "$HELPFILE$\r\n"
                "~~\r\n"
                "$NOMACS$\r\n"
                "@USER@ after\r\n");
  // List, then vote on him: Yes, no info, see the comments, abstain; a bad word; quit.
  const std::string shown = run_menu("L\rV\r1\rYNYA\r\r@BEEP@$PLAY$\rQ\rY");
  // The roster row: the name and city as typed, the name's colour code working.
  EXPECT_NE(shown.find("@CLS@ $NONSTOP$" + sgr("0;1;31")), std::string::npos)
      << ::testing::PrintToString(shown);
  EXPECT_NE(shown.find("$@$ @WAIT@ $PLA"), std::string::npos);
  // The comments, line by line, with only the colour code turned into colour.
  for (const char* line : {"green @MORE@ @WAIT@ $NONSTOP$ @BEEP@ $@$ $PLAY$\r\n", "$HELPFILE$\r\n",
                           "~~\r\n", "$NOMACS$\r\n", "@USER@ after\r\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line;
  EXPECT_NE(shown.find(sgr("0;1;32") + "green"), std::string::npos);
  // The echo of a word typed at the prompt.
  EXPECT_NE(shown.find("'@BEEP@$PLAY$' is invalid!"), std::string::npos);
  EXPECT_EQ(shown.find('\x07'), std::string::npos) << "no beep";
  EXPECT_EQ(shown.find("OLD HAND after"), std::string::npos);
  EXPECT_EQ(shown.find("help text"), std::string::npos);
  EXPECT_EQ(shown.find(fs.dir()), std::string::npos) << "no host path";
  EXPECT_EQ(shown.find("Press [Enter] to continue: ", shown.find("green")),
            shown.find("Press [Enter] to continue: ", shown.find("~~")))
      << "the only pause is the counts'";
}

}  // namespace
}  // namespace voting
