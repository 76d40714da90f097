// End-to-end voting sessions of the built door on boards made by mkboard: the sysop in LOCAL
// mode with a script at the console, and remote callers on standard input and output.  Each
// run is checked by what the caller receives and by the files it leaves: ballots, comments,
// the answers file, GBLSTATS.DAT, the activity log, USERS, PCBOARD.SYS and the caller log.
#include <string>
#include <thread>
#include <vector>

#include "board/caller_info.h"
#include "board/user_record.h"
#include "door_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::count;
using e2e::DoorRun;
using e2e::RunOptions;
using e2e::Step;

// The board's standard users (mkboard): the sysop and three voters, three new users awaiting
// votes (roster: WALT 1, BOB 2, ANNIE 3) and one between the levels.
constexpr int kMary = 2;
constexpr int kAnnie = 4;
constexpr int kBob = 5;

std::string rub(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}
const std::string kYes = "YES no";
const std::string kNo = "yes NO";
const std::string kPause = "Press [Enter] to continue: ";

using e2e::ballot;

class SessionE2eTest : public e2e::BoardTest {
 protected:
  // The board, with one-line screens so that what the caller receives can be read exactly.
  // The port and the connection run at one speed: ending a call then waits no time for a
  // modem's buffer.
  void board(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "--connect=38400");
    make_board(options);
    for (const char* screen : {"NEWSCAN", "PORCHLT", "STATSHDR", "NEWUSER", "DONATE", "NEWNAY",
                               "NEWHOPE", "NEWYAE", "NEWWAIT", "NEWOFF"})
      e2e::write_file(dir_ / (std::string(screen) + ".M"), "[" + std::string(screen) + "]\r\n");
    e2e::write_file(dir_ / "PORCHLT.APP", "Real name: *\r\nCity: *\r\nWhy here? *\r\n");
    users_ = file("USERS");
    sys_ = file("PCBOARD.SYS");
  }
  // A remote caller (the one PCBOARD.SYS names) whose keys are all typed at once; his line
  // stays open, so the session has to end by itself.
  DoorRun remote(const std::string& keys, std::vector<std::string> extra_args = {}) {
    RunOptions o;
    o.input = keys;
    return remote(o, extra_args);
  }
  DoorRun remote(RunOptions o, std::vector<std::string> extra_args = {}) {
    std::vector<std::string> args = {"PORCHLT.CNF", "."};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    o.timeout_s = 20;
    DoorRun r = door(args, o);
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r;
  }
  // The sysop at the console: a script whose end ends the session.
  DoorRun local(const std::string& keys) {
    RunOptions o;
    o.input = keys;
    o.close_input = true;
    o.timeout_s = 20;
    DoorRun r = door({"PORCHLT.CNF", ".", "LOCAL"}, o);
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r;
  }

  std::string record(int n) const { return file("USERS").substr((n - 1) * 400, 400); }
  int level(int n) const {
    return static_cast<std::uint8_t>(record(n)[board::user_offset::kSecurity]);
  }
  // After a forced logoff PCBoard must find no caller: 9 to 127 blank but the conference.
  bool caller_file_blanked() const {
    const std::string sys = file("PCBOARD.SYS");
    if (sys.size() != sys_.size() || sys.substr(0, 9) != sys_.substr(0, 9)) return false;
    for (int i = 9; i <= 127; ++i)
      if (i != board::caller_offset::kConference && sys[i] != ' ') return false;
    return true;
  }
  // A normal end hands the call back: the caller's name is still there.
  bool caller_file_kept() const {
    const std::string sys = file("PCBOARD.SYS");
    return sys.size() == sys_.size() && sys.substr(board::caller_offset::kFullName, 25) ==
                                            sys_.substr(board::caller_offset::kFullName, 25);
  }
  std::string log() const { return exists("PORCHLT.LOG") ? file("PORCHLT.LOG") : ""; }
  std::string caller_log() const { return exists("CALLER") ? file("CALLER") : ""; }
  std::pair<int, int> stats() const {
    const std::string s = file("GBLSTATS.DAT");
    if (s.size() < 4) return {-1, -1};
    auto u16 = [&](int at) {
      return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8;
    };
    return {u16(0), u16(2)};
  }
  // Texts that must come in this order in the output.
  static void expect_in_order(const std::string& out, std::initializer_list<std::string> texts) {
    std::size_t at = 0;
    for (const std::string& t : texts) {
      const std::size_t found = out.find(t, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << t << "\nin:\n" << out;
      at = found + t.size();
    }
  }

  std::string users_;  // USERS and PCBOARD.SYS as the board was made
  std::string sys_;
};

// ---------------------------------------------------------------------------------------
// Voters

// The sysop at the console votes Yea, then changes his mind: one record, vote 0.
TEST_F(SessionE2eTest, LocalSysopVotesYeaThenNayOnTheSameUser) {
  board();
  const DoorRun r = local(
      "V\r1\rYNY\rN"
      "V\r1\rYNN\rN"
      "Q\rY");
  EXPECT_EQ(file("WALTEMER.DAT"), ballot("DAVE HOLLOWAY", 0));
  EXPECT_FALSE(exists("WALTEMER.CMT"));
  expect_in_order(r.out, {"YAE : 1", "NAY : 0", "\xfb", "YAE : 0", "NAY : 1", "Quit [Y/N]?"});
  EXPECT_EQ(file("PCBOARD.SYS"), sys_);  // never written in LOCAL mode
  const std::string callers = caller_log();
  EXPECT_NE(callers.find(" DAVE HOLLOWAY (Local) PORCHLT"), std::string::npos) << callers;
  EXPECT_NE(callers.find(" DAVE HOLLOWAY Off Normally"), std::string::npos) << callers;
  EXPECT_NE(r.out.find("Thanks for calling, DAVE!"), std::string::npos);
}

// A remote voter: the list and the statistics stacked on one line, the rules, an abstention
// on a user with ballots, a comment, an empty comment, and Q with someone left unvoted.
TEST_F(SessionE2eTest, RemoteVoterSession) {
  board({"--graphics=N", "--stats=2/1", "--ballot=ANNIE FULLER/RAY TORRES/Y",
         "--ballot=ANNIE FULLER/GINA ROSSI/Y"});
  const std::string annie = file("ANNIEFUL.DAT");
  const DoorRun r = remote(
      "l s\r"
      "H\r"
      "V\r3\rYNA\r"             // abstain on ANNIE FULLER
      "V\r1\rYNY\rYGood egg\r"  // Yea on WALT EMERSON, with a comment
      "V\r2\rYNN\rY\r"          // Nay on BOB KRAMER, an empty comment
      "Q\rY");
  // Stacked: the list, then the statistics, before the next prompt.
  EXPECT_NE(r.out.find(" ANNIE FULLER              \xb3 BANGOR, ME               \xb3 2        "
                       "\xb3\r\n\xc0"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\xd9\r\n\r\n\r\nGlobal Statistics\r\n\r\n"
                       "       2 accounts granted access.\r\n"
                       "       1 accounts denied access.\r\n\r\n"
                       "66.67% of new users who apply here get access.\r\n\r\n["),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("It takes 3 votes for a new user to get access\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("YAE : 2\r\n                         NAY : 0\r\n" + kPause),
            std::string::npos);

  EXPECT_EQ(file("ANNIEFUL.DAT"), annie);  // the abstention wrote nothing
  EXPECT_EQ(file("WALTEMER.DAT"), ballot("MARY JENKINS", 1));
  EXPECT_EQ(file("WALTEMER.CMT"), "Good egg\r\n");
  EXPECT_EQ(file("BOBKRAME.DAT"), ballot("MARY JENKINS", 0));
  ASSERT_TRUE(exists("BOBKRAME.CMT"));
  EXPECT_EQ(file("BOBKRAME.CMT"), "");
  // A normal end: back to the board, nothing logged, the caller's record as it was.
  EXPECT_TRUE(caller_file_kept());
  EXPECT_EQ(caller_log(), "");
  EXPECT_EQ(file("USERS"), users_);
}

// What the caller receives of one vote, byte for byte, without graphics.
TEST_F(SessionE2eTest, TheVoteDialogueAsTheCallerReceivesIt) {
  board({"--graphics=N"});
  const DoorRun r = remote(
      "V\r1\rYNN\rN"
      "Q\rY");
  const std::string expected =
      "Vote on whom? [Abort] => 1\r\n\r\n"
      "Vote on Walt Emerson? " +
      kNo + rub(6) + kYes + "\r\n" + "See Walt Emerson's Info? " + kYes + rub(6) + kNo + "\r\n" +
      "Your Vote? Yae Nay ABSTAIN" + rub(15) + "Yae NAY Abstain\r\n" +
      "[STATSHDR]\r\n"
      "                         YAE : 0\r\n"
      "                         NAY : 1\r\n" +
      kPause + rub(28) + "\r\n" + "Add a Comment on the User? " + kNo + rub(6) + kNo + "\r\n" +
      "\x1b[2J\r\n[PORCHLT]\r\n\r\n[";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST_F(SessionE2eTest, RulesWhenTheSysopDecides) {
  board({"--votes-decide=N"});
  const DoorRun r = local("H\rQ\rY");
  EXPECT_NE(r.out.find("The Porchlight section is currently configured such\r\n"
                       "that your vote is only a matter of opinion. Even if a user\r\n"
                       "has an overwhelming amount of denied votes, the Sysop may\r\n"
                       "still choose to give him access.\r\n\r\n"
                       "Your vote is mainly just to help sway the Sysop's decision.\r\n\r\n"),
            std::string::npos)
      << r.out;
}

// A voter who has voted on everybody: no menu in scan mode, the menu with NOSCAN (as the
// third parameter, in capitals), and then Q leaves without a question.
TEST_F(SessionE2eTest, EverybodyVotedOnScanModeAndNoscan) {
  board({"--graphics=N", "--ballot=ANNIE FULLER/MARY JENKINS/Y",
         "--ballot=BOB KRAMER/MARY JENKINS/N", "--ballot=WALT EMERSON/MARY JENKINS/Y"});
  struct Case {
    std::vector<std::string> args;
    const char* keys;
    bool menu;
  };
  const Case cases[] = {
      {{}, "", false},
      {{"noscan"}, "", false},
      {{"X", "NOSCAN"}, "", false},
      {{"NOSCAN"}, "Q\r", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args.empty() ? "" : k.args.back());
    const DoorRun r = remote(k.keys, k.args);
    EXPECT_NE(r.out.find("[NEWSCAN]"), std::string::npos);
    EXPECT_EQ(r.out.find("[PORCHLT]") != std::string::npos, k.menu) << r.out;
    EXPECT_EQ(r.out.find('\xc9'), std::string::npos) << "no box";
    EXPECT_TRUE(caller_file_kept());
  }
}

// G: the box, then PCBoard's logoff done by the door as a goodbye.
TEST_F(SessionE2eTest, GoodbyeLogsTheCallerOff) {
  board({"--graphics=N"});
  const DoorRun r = remote("G\rY");
  const std::string box = "\x1b[12;26f\xc9" + std::string(27, '\xcd') +
                          "\xbb\x1b[13;26f\xba Terminate Session [Y/N]?  " + "\xba\x1b[14;26f\xc8" +
                          std::string(27, '\xcd') + "\xbc\x1b[13;52f\x1b[2J\r\n";
  const std::string credits =
      "Porchlight v3.0, new-user voting for PCBoard, by the Porchlight authors\r\n"
      "Free for every board: pass it on to your fellow sysops.\r\n\r\n\r\nMinutes Used: ";
  EXPECT_NE(r.out.find("]: G\r\n" + box + credits), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Thanks for calling"), std::string::npos);
  EXPECT_TRUE(caller_file_blanked()) << file("PCBOARD.SYS");
  const std::string callers = caller_log();
  EXPECT_NE(callers.find(" MARY JENKINS Off Automatically"), std::string::npos) << callers;
  EXPECT_EQ(callers.find("Abnormally"), std::string::npos);
  // The day's minutes went to her record; her level did not change.
  const std::string mary = record(kMary);
  const int minutes = static_cast<std::uint8_t>(mary[board::user_offset::kMinutesToday]);
  EXPECT_GE(minutes, 1);
  EXPECT_EQ(level(kMary), 30);
}

// ---------------------------------------------------------------------------------------
// New users at their next call

TEST_F(SessionE2eTest, NewUserAcceptedAtHisNextCall) {
  board({"--graphics=N", "--caller=4", "--ballot=ANNIE FULLER/MARY JENKINS/Y",
         "--ballot=ANNIE FULLER/RAY TORRES/Y", "--ballot=ANNIE FULLER/GINA ROSSI/Y",
         "--comment=ANNIE FULLER/fine", "--answers=ANNIE FULLER/Annie|Bangor", "--log-off-new=Y"});
  const DoorRun r = remote("\r");
  expect_in_order(r.out, {"[NEWUSER]", "[STATSHDR]", "YAE : 3\r\n", "NAY : 0\r\n",
                          "You need 3 votes to be granted access.\r\n",
                          "         3 votes to be denied.\r\n", "[NEWYAE]", kPause});
  EXPECT_EQ(r.out.find("(ACCEPTED)"), std::string::npos);  // marks are for voters
  EXPECT_EQ(r.out.find("[NEWOFF]"), std::string::npos);    // upgraded: not logged off
  EXPECT_EQ(level(kAnnie), 20);
  EXPECT_FALSE(exists("ANNIEFUL.DAT"));
  EXPECT_FALSE(exists("ANNIEFUL.CMT"));
  EXPECT_EQ(stats(), std::make_pair(1, 0));
  EXPECT_EQ(log(),
            "* New Log File Created *\r\nANNIE FULLER voted in! -> 3:0\r\n"
            "Access Upgraded to 20\r\n");
  EXPECT_NE(file("ANSWERS.PLQ").find("ANNIE FULLER"), std::string::npos);  // not asked to go
  EXPECT_TRUE(caller_file_kept());
  // The rest of USERS is as it was.
  std::string users = file("USERS");
  users[(kAnnie - 1) * 400 + board::user_offset::kSecurity] = 10;
  EXPECT_EQ(users.substr(0, (kAnnie - 1) * 400), users_.substr(0, (kAnnie - 1) * 400));
  EXPECT_EQ(users.substr(kAnnie * 400), users_.substr(kAnnie * 400));
}

TEST_F(SessionE2eTest, NewUserDeniedAtHisNextCall) {
  board({"--graphics=N", "--caller=5", "--ballot=BOB KRAMER/MARY JENKINS/N",
         "--ballot=BOB KRAMER/RAY TORRES/N", "--ballot=BOB KRAMER/GINA ROSSI/N",
         "--ballot=BOB KRAMER/DAVE HOLLOWAY/Y", "--comment=BOB KRAMER/no", "--mark-delete=Y",
         "--stats=4/6"});
  const DoorRun r = remote("N");
  expect_in_order(r.out, {"YAE : 1\r\n", "NAY : 3\r\n", "[DONATE]",
                          "Would you be willing to make a donation? ", "[NEWNAY]"});
  EXPECT_EQ(level(kBob), 5);
  EXPECT_EQ(record(kBob)[board::user_offset::kDeleteFlag], 'Y');
  EXPECT_FALSE(exists("BOBKRAME.DAT"));
  EXPECT_FALSE(exists("BOBKRAME.CMT"));
  EXPECT_EQ(stats(), std::make_pair(4, 7));
  EXPECT_EQ(log(),
            "* New Log File Created *\r\nBOB KRAMER lost the polls! -> 1:3\r\n"
            "Access Dropped to 5\r\n");
  // A denial ends the call.
  EXPECT_TRUE(caller_file_blanked());
  EXPECT_NE(caller_log().find(" BOB KRAMER Off Abnormally"), std::string::npos) << caller_log();
}

// With the sysop deciding, a reached threshold only tells the new user: the outcome is still
// counted and logged and his files go, but his level stays; a denial still ends the call.
TEST_F(SessionE2eTest, WhenTheSysopDecidesTheNewUserIsOnlyTold) {
  board({"--graphics=N", "--caller=4", "--votes-decide=N", "--ask-donation=N",
         "--ballot=ANNIE FULLER/MARY JENKINS/Y", "--ballot=ANNIE FULLER/RAY TORRES/Y",
         "--ballot=ANNIE FULLER/GINA ROSSI/Y"});
  const DoorRun accepted = remote("\r");
  expect_in_order(accepted.out, {"YAE : 3\r\n", "[NEWWAIT]", kPause});
  EXPECT_EQ(accepted.out.find("[NEWYAE]"), std::string::npos);
  EXPECT_EQ(level(kAnnie), 10);
  EXPECT_FALSE(exists("ANNIEFUL.DAT"));
  EXPECT_EQ(stats(), std::make_pair(1, 0));
  EXPECT_EQ(log(), "* New Log File Created *\r\nANNIE FULLER voted in! -> 3:0\r\n");
  EXPECT_TRUE(caller_file_kept());

  const fs::path root = dir_;
  dir_ = root / "denied";  // a board of its own
  fs::create_directory(dir_);
  board({"--graphics=N", "--caller=5", "--votes-decide=N", "--ask-donation=N",
         "--ballot=BOB KRAMER/MARY JENKINS/N", "--ballot=BOB KRAMER/RAY TORRES/N",
         "--ballot=BOB KRAMER/GINA ROSSI/N"});
  const DoorRun denied = remote("\r");
  expect_in_order(denied.out, {"NAY : 3\r\n", "[NEWHOPE]"});
  EXPECT_EQ(denied.out.find("[NEWNAY]"), std::string::npos);
  EXPECT_EQ(level(kBob), 10);
  EXPECT_FALSE(exists("BOBKRAME.DAT"));
  EXPECT_EQ(stats(), std::make_pair(0, 1));
  EXPECT_EQ(log(), "* New Log File Created *\r\nBOB KRAMER lost the polls! -> 0:3\r\n");
  EXPECT_TRUE(caller_file_blanked());
  dir_ = root;
}

TEST_F(SessionE2eTest, DeniedUserWhoOffersADonation) {
  board({"--graphics=N", "--caller=5", "--ballot=BOB KRAMER/MARY JENKINS/N",
         "--ballot=BOB KRAMER/RAY TORRES/N", "--ballot=BOB KRAMER/GINA ROSSI/N",
         "--answers=BOB KRAMER/Bob", "--remove-answers=Y"});
  const DoorRun r = remote("Y\r");
  EXPECT_EQ(level(kBob), 15);
  EXPECT_EQ(stats(), std::make_pair(0, 1));  // still counted as denied
  EXPECT_EQ(log(), "* New Log File Created *\r\nBOB KRAMER (Possible Donation!) -> 0:3\r\n");
  EXPECT_EQ(file("ANSWERS.PLQ"), "*\r\nBOB KRAMER\r\nBob\r\n");  // his answers stay
  EXPECT_EQ(r.out.find("[NEWNAY]"), std::string::npos);
  EXPECT_TRUE(caller_file_kept());  // the session goes on
}

// A new user below the new-user level without a ballot file fills in PORCHLT.APP, which puts
// him on the roster; a voter then reads his answers merged into the questionnaire.
TEST_F(SessionE2eTest, QuestionnaireFilledInThenReadByAVoter) {
  board({"--graphics=N", "--user=PETE OWENS/8/SALEM, OR", "--caller=9"});
  const DoorRun r = remote("Pete Owens\rSalem, Oregon\rJust looking\r");
  EXPECT_NE(r.out.find("\x1b[2JReal name: Pete Owens\r\nCity: Salem, Oregon\r\n"
                       "Why here? Just looking\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(file("ANSWERS.PLQ"),
            "*\r\nPETE OWENS\r\nPete Owens\r\nSalem, Oregon\r\nJust looking\r\n");
  ASSERT_TRUE(exists("PETEOWEN.DAT"));
  EXPECT_EQ(file("PETEOWEN.DAT"), "");
  EXPECT_EQ(level(9), 10);
  EXPECT_TRUE(caller_file_kept());

  // MARY's call: PETE is entry 1.
  const fs::path other = dir_ / "other";
  fs::create_directory(other);
  make_board({"--graphics=N", "--user=PETE OWENS/8/SALEM, OR"}, other);
  fs::copy_file(other / "PCBOARD.SYS", dir_ / "PCBOARD.SYS", fs::copy_options::overwrite_existing);
  sys_ = file("PCBOARD.SYS");
  const DoorRun voter = remote("V\r1\rYYA\rQ\rY");
  EXPECT_NE(voter.out.find("Here's Pete Owens's Info:\r\nReal name: Pete Owens\r\n"
                           "City: Salem, Oregon\r\nWhy here? Just looking\r\n"),
            std::string::npos)
      << voter.out;
  EXPECT_NE(voter.out.find("YAE : 0\r\n                         NAY : 0\r\n"), std::string::npos);
  EXPECT_EQ(file("PETEOWEN.DAT"), "");
}

// ---------------------------------------------------------------------------------------
// Bad input

// Every prompt of a voting session given what it does not expect; the session goes on and
// writes exactly the one vote that was cast.
TEST_F(SessionE2eTest, BadInputAtEveryPrompt) {
  board({"--graphics=N"});
  // The keys, each line with what it tries.
  const std::vector<std::pair<std::string, std::string>> script = {
      {"\r", "an empty line: the prompt again"},
      {std::string(260, 'X') + "\r", "260 characters: 255 kept, the rest refused with a beep"},
      {"\x01\x02S\r", "control keys are refused; S runs"},
      {"abc\x1bH\r", "Escape wipes the line; H runs"},
      {"V\r9\r", "beyond the roster: back to the menu"},
      {"V\r100\r\r", "invalid, then an empty answer"},
      {"V\r#2\r", "entry 2, BOB KRAMER"},
      {"x\x1b\r", "vote on him? the highlight moves twice; Enter: No"},
      {"V\r#2\r", "BOB KRAMER again"},
      {"\x1b\r", "Escape moves the highlight to YES; Enter"},
      {"\x01N", "his info? a control key moves the highlight; N answers"},
      {" \r", "the vote: a blank moves from Abstain to Yea; Enter"},
      {"abc\r", "the pause takes no text"},
      {"N", "no comment"},
      {"V\r1 L\r", "WALT EMERSON, and L stacked after the answer ..."},
      {"N", "... not voted on; the list follows without a prompt"},
      {"Q\rY", "and out"},
  };
  std::string keys;
  for (const auto& [typed, what] : script) keys += typed;
  const DoorRun r = remote(keys);
  EXPECT_EQ(count(r.out, "\x07\x18\x08 \x08"), 5 + 3) << "beeps: the flood and the pause";
  EXPECT_NE(r.out.find(" '" + std::string(128, 'X') + "' is invalid!  Try again:\r\n"),
            std::string::npos);
  EXPECT_EQ(count(r.out, "\x18\x18\x18\b\b\b   \b\b\b"), 2);  // the widgets take any key
  EXPECT_NE(r.out.find("abc\b \b\b \b\b \bH"), std::string::npos);
  EXPECT_NE(r.out.find("Global Statistics"), std::string::npos);
  EXPECT_NE(r.out.find("Please note: Even if a user has 5 for him,"), std::string::npos);
  EXPECT_EQ(count(r.out, "' is invalid!  Try again:\r\n"), 2);  // the flood and 100
  EXPECT_EQ(count(r.out, "Vote on Bob Kramer? "), 2);
  EXPECT_EQ(count(r.out, "Vote on Walt Emerson? "), 1);
  EXPECT_NE(r.out.find("Yae Nay ABSTAIN" + rub(15) + "YAE Nay Abstain\r\n"), std::string::npos);
  // After "1 L": the dialogue, then the list at once.
  EXPECT_NE(r.out.find("Vote on Walt Emerson? " + kNo + rub(6) + kNo +
                       "\r\n\x1b[2J\r\n"
                       "[PORCHLT]\r\n\r\n\r\n\xda"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(file("BOBKRAME.DAT"), ballot("MARY JENKINS", 1));
  EXPECT_FALSE(exists("WALTEMER.DAT"));
  EXPECT_FALSE(exists("ANNIEFUL.DAT"));
  EXPECT_FALSE(exists("BOBKRAME.CMT"));
  EXPECT_TRUE(caller_file_kept());
}

// The caller hangs up at each prompt in turn: the call ends cleanly, PCBoard is told the call
// is over, and no ballot is ever left half written.  The calls run side by side, each on a
// board of its own: a lost carrier is confirmed after a second.
TEST_F(SessionE2eTest, HangUpAtEachPrompt) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string ballot;   // WALTEMER.DAT afterwards ("-" for none)
    std::string comment;  // WALTEMER.CMT afterwards ("-" for none)
  };
  const std::string yea = ballot("MARY JENKINS", 1);
  const std::vector<Case> cases = {
      {"menu", {{"?/help]: ", "", true}}, "-", "-"},
      {"menu-half-a-line", {{"?/help]: ", "V 1", false}, {"V 1", "", true}}, "-", "-"},
      {"vote-on-whom", {{"]: ", "V\r"}, {"=> ", "", true}}, "-", "-"},
      {"vote-on-him", {{"]: ", "V\r1\r"}, {"Vote on Walt", "", true}}, "-", "-"},
      {"his-info", {{"]: ", "V\r1\rY"}, {"'s Info? ", "", true}}, "-", "-"},
      {"your-vote", {{"]: ", "V\r1\rYN"}, {"Your Vote? ", "", true}}, "-", "-"},
      {"the-pause", {{"]: ", "V\r1\rYNY"}, {kPause, "", true}}, yea, "-"},
      {"add-a-comment", {{"]: ", "V\r1\rYNY\r"}, {"Add a Comment", "", true}}, yea, "-"},
      {"the-comment",
       {{"]: ", "V\r1\rYNY\rY"}, {"max. ", "Nice gu"}, {"Nice gu", "", true}},
       yea,
       ""},
      {"goodbye-box", {{"]: ", "G\r"}, {"Terminate", "", true}}, "-", "-"},
      {"quit-box", {{"]: ", "Q\r"}, {"Quit [Y/N]", "", true}}, "-", "-"},
  };
  const fs::path root = dir_;
  std::vector<fs::path> dirs;
  std::vector<std::string> made;  // each board's PCBOARD.SYS as made
  for (const Case& k : cases) {
    dir_ = root / k.name;
    fs::create_directory(dir_);
    board({"--graphics=N"});
    dirs.push_back(dir_);
    made.push_back(sys_);
  }
  std::vector<DoorRun> runs(cases.size());
  std::vector<std::thread> calls;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    calls.emplace_back([&, i] {
      RunOptions o;
      o.steps = cases[i].steps;
      o.timeout_s = 60;  // a safety net only: eleven calls share a loaded machine
      runs[i] = e2e::run_in(dirs[i], door_, {"PORCHLT.CNF", "."}, o);
    });
  }
  for (std::thread& t : calls) t.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    dir_ = dirs[i];
    sys_ = made[i];
    EXPECT_FALSE(runs[i].timed_out) << runs[i].out;
    EXPECT_EQ(runs[i].exit_code, 0) << runs[i].out;
    EXPECT_EQ(exists("WALTEMER.DAT") ? file("WALTEMER.DAT") : "-", k.ballot);
    EXPECT_EQ(exists("WALTEMER.CMT") ? file("WALTEMER.CMT") : "-", k.comment);
    EXPECT_TRUE(caller_file_blanked()) << runs[i].out;
    const std::string callers = caller_log();
    EXPECT_NE(callers.find("Carrier Lost"), std::string::npos) << callers;
    EXPECT_NE(callers.find(" MARY JENKINS Off Abnormally"), std::string::npos) << callers;
    EXPECT_EQ(level(kMary), 30);
  }
  dir_ = root;
}

TEST_F(SessionE2eTest, HangUpDuringTheQuestionnaireKeepsWhatWasAnswered) {
  board({"--graphics=N", "--user=PETE OWENS/8", "--caller=9"});
  RunOptions o;
  o.steps = {{"Real name: ", "Pete\r"}, {"City: ", "", true}};
  remote(o);
  EXPECT_EQ(file("ANSWERS.PLQ"), "*\r\nPETE OWENS\r\nPete\r\n");
  EXPECT_FALSE(exists("PETEOWEN.DAT"));  // not on the roster
  EXPECT_EQ(level(9), 8);
  EXPECT_TRUE(caller_file_blanked());
}

// A call lost at the donation question counts as No: an ordinary denial.
TEST_F(SessionE2eTest, HangUpAtTheDonationQuestion) {
  board({"--graphics=N", "--caller=5", "--ballot=BOB KRAMER/MARY JENKINS/N",
         "--ballot=BOB KRAMER/RAY TORRES/N", "--ballot=BOB KRAMER/GINA ROSSI/N"});
  RunOptions o;
  o.steps = {{"make a donation? ", "", true}};
  remote(o);
  EXPECT_EQ(level(kBob), 5);
  EXPECT_EQ(log(),
            "* New Log File Created *\r\nBOB KRAMER lost the polls! -> 0:3\r\n"
            "Access Dropped to 5\r\n");
  EXPECT_EQ(stats(), std::make_pair(0, 1));
  EXPECT_TRUE(caller_file_blanked());
}

// The sysop's script runs out in the middle of the menu: the session ends as on a lost
// carrier, with the caller log's local lines.
TEST_F(SessionE2eTest, LocalScriptThatEndsMidSession) {
  board();
  const DoorRun r = local("L\rV\r1\rY");
  EXPECT_FALSE(exists("WALTEMER.DAT"));
  EXPECT_NE(r.out.find("Minutes Used: "), std::string::npos) << r.out;
  EXPECT_NE(caller_log().find(" DAVE HOLLOWAY Off "), std::string::npos) << caller_log();
  EXPECT_EQ(file("PCBOARD.SYS"), sys_);
}

}  // namespace
