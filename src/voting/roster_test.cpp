// The roster: new users collected newest first from the USERS file, names and cities
// trimmed, voted marks from the ballot files, and the lookups of the menu.
#include "voting/roster.h"

#include "board/board_config.h"
#include "board/dos_files.h"
#include "voting/ballots.h"
#include "voting/door_files_fixture.h"

namespace voting {
namespace {

class RosterTest : public RosterBoardTest {
 protected:
  static std::string user(std::string_view name, std::uint8_t security, std::string_view city = "",
                          std::uint16_t times_on = 0) {
    return users_record(name, security, city, times_on);
  }
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const NewUserNode* n = roster_head(); n != nullptr; n = roster_next(n))
      out.push_back(n->name().str());
    return out;
  }
};

TEST_F(RosterTest, NewUsersComeNewestFirst) {
  fs.write_file("USERS", user("SYSOP", 110) + user("R ONE", 10, "Springfield", 3) +
                             user("R TWO", 10) + user("VOTER", 20) + user("R THREE", 10));
  build_roster();
  EXPECT_TRUE(roster_nonempty());
  EXPECT_EQ(names(), (std::vector<std::string>{"R THREE", "R TWO", "R ONE"}));
  EXPECT_EQ(roster_name_at(1), "R THREE");
  EXPECT_EQ(roster_name_at(3), "R ONE");
  EXPECT_EQ(roster_name_at(0), "");
  EXPECT_EQ(roster_name_at(4), "");
  const NewUserNode* last = roster_next(roster_next(roster_head()));
  EXPECT_EQ(last->city(), "Springfield");
  EXPECT_EQ(last->times_on(), 3);
  EXPECT_EQ(mem.blocks_held(), 0u);  // the scanner's buffer is given back
}

TEST_F(RosterTest, NamesKeepAllTwentyFiveCharacters) {
  std::string full(25, 'N');
  fs.write_file("USERS", user(full, 10, std::string(24, 'C'), 40000) + user("EIGHTCHR", 10));
  build_roster();
  EXPECT_EQ(roster_name_at(1), "EIGHTCHR");
  EXPECT_EQ(roster_name_at(2), full);
  EXPECT_EQ(roster_next(roster_head())->city().size(), 24u);
  EXPECT_EQ(roster_next(roster_head())->times_on(), 40000);
}

TEST_F(RosterTest, EmptyOrDamagedUsersFiles) {
  fs.write_file("USERS", "");
  build_roster();
  EXPECT_FALSE(roster_nonempty());
  EXPECT_EQ(roster_head(), nullptr);
  EXPECT_FALSE(has_unvoted_user());
  EXPECT_TRUE(roster_all_voted());

  // The partial last record is ignored, even with the new-user level at its offset 107.
  std::string partial = user("CUT OFF", 10).substr(0, 399);
  fs.write_file("USERS", user("WHOLE", 10) + partial);
  build_roster();
  EXPECT_EQ(names(), (std::vector<std::string>{"WHOLE"}));

  board::board_config().users_path = "MISSING";
  build_roster();
  EXPECT_FALSE(roster_nonempty());
}

TEST_F(RosterTest, VotedMarksComeFromTheBallotFiles) {
  fs.write_file("USERS", user("ANN", 10) + user("BOB", 10) + user("CY", 10));
  fs.write_file("ANN.DAT", ballot("SOMEONE", 1) + ballot("OLD TIMER", 0));
  fs.write_file("BOB.DAT", ballot("SOMEONE", 1));
  fs.write_file("CY.DAT", "");
  build_roster();
  EXPECT_FALSE(roster_voted("CY"));
  EXPECT_FALSE(roster_voted("BOB"));
  EXPECT_TRUE(roster_voted("ANN"));
  EXPECT_TRUE(has_unvoted_user());
  roster_mark_voted("CY");
  roster_mark_voted("BOB");
  EXPECT_FALSE(has_unvoted_user());
  EXPECT_TRUE(roster_all_voted());
  roster_mark_voted("NOBODY");  // no effect, no harm
}

// Building the roster opens no ballot file: each entry's is read the first time its mark is
// asked, once, and the start-up question reads only as far as the first user not voted on.
// The answer is the file as it is when asked.
TEST_F(RosterTest, BallotFilesAreReadWhenFirstAskedAndOnce) {
  fs.write_file("USERS", user("ANN", 10) + user("BOB", 10) + user("CY", 10) + user("DI", 10));
  for (const char* file : {"ANN.DAT", "BOB.DAT", "CY.DAT", "DI.DAT"})
    fs.write_file(file, ballot("SOMEONE", 1));
  fs.write_file("CY.DAT", ballot("OLD TIMER", 1));
  fs.write_file("DI.DAT", ballot("OLD TIMER", 0));
  int opens = fs.opens();
  build_roster();
  EXPECT_EQ(fs.opens(), opens + 1) << "USERS alone";

  fs.write_file("BOB.DAT", ballot("OLD TIMER", 1));  // the caller, on another node
  opens = fs.opens();
  EXPECT_TRUE(has_unvoted_user());  // DI and CY voted on, BOB now too, ANN not
  EXPECT_EQ(fs.opens(), opens + 4);
  EXPECT_TRUE(roster_voted("BOB"));
  EXPECT_FALSE(roster_voted("ANN"));
  EXPECT_FALSE(roster_all_voted());
  EXPECT_TRUE(has_unvoted_user());
  EXPECT_EQ(fs.opens(), opens + 4) << "each file read once";
}

// Each build asks the door's directory as it is then: a ballot file in another case counts,
// one another node writes between two builds is seen, and the door's own vote and a
// verdict's deletion are reflected.
TEST_F(RosterTest, VotedMarksFollowTheDirectoryAtEachBuild) {
  fs.write_file("USERS", user("ANN", 10) + user("BOB", 10) + user("CY", 10));
  fs.write_file("ann.dat", ballot("OLD TIMER", 1));
  build_roster();
  EXPECT_TRUE(roster_voted("ANN"));
  EXPECT_FALSE(roster_voted("BOB"));

  fs.write_file("Bob.Dat", ballot("SOMEONE", 0) + ballot("OLD TIMER", 0));  // another node
  record_vote("CY", true);
  build_roster();
  EXPECT_TRUE(roster_voted("BOB"));
  EXPECT_TRUE(roster_voted("CY"));

  board::dos_delete("CY.DAT");  // a verdict on CY
  build_roster();
  EXPECT_FALSE(roster_voted("CY"));
  EXPECT_TRUE(roster_voted("ANN"));
}

TEST_F(RosterTest, DuplicateAndEmptyNames) {
  // Two entries of one name: the mark goes to the one nearer the head (later in the file),
  // which is all the name walk of has_unvoted_user looks at.
  fs.write_file("USERS", user("TWIN", 10) + user("TWIN", 10));
  build_roster();
  roster_mark_voted("TWIN");
  EXPECT_TRUE(roster_head()->voted());
  EXPECT_FALSE(roster_next(roster_head())->voted());
  EXPECT_FALSE(has_unvoted_user());
  EXPECT_FALSE(roster_all_voted());

  // An entry with an empty name ends the walk of has_unvoted_user.
  fs.write_file("USERS", user("LATER", 10) + user("", 10));
  build_roster();
  EXPECT_EQ(roster_name_at(1), "");
  EXPECT_FALSE(has_unvoted_user());
  EXPECT_FALSE(roster_all_voted());
}

// has_unvoted_user answers as asking, for position 1, 2, ..., the name there and whether
// roster_voted says it was voted on, until an empty name: checked on every roster of up to
// five entries drawn from two names and the empty name, each voted or not.
TEST_F(RosterTest, UnvotedUserAnswersAsTheWalkByPositionOverEveryShortRoster) {
  const char* const kNames[] = {"ANN", "BOB", ""};
  auto by_position = [] {
    for (int position = 1;; ++position) {
      console::PString<25> name = roster_name_at(position);
      if (name.empty()) return false;
      if (!roster_voted(name.view())) return true;
    }
  };
  int rosters = 0, unvoted = 0;
  for (int length = 0; length <= 5; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= 6;  // 3 names x voted or not
    for (int code = 0; code < combinations; ++code) {
      reset_roster();
      std::string shown;
      for (int i = 0, c = code; i < length; ++i, c /= 6) {
        const NewUserNode* node = roster_push(kNames[c % 3], "", 0, (c / 3) % 2 == 1);
        shown += std::string("[") + kNames[c % 3] + (node->voted() ? "+]" : "-]");
      }
      const bool want = by_position();
      EXPECT_EQ(has_unvoted_user(), want) << shown;
      ++rosters;
      unvoted += want;
    }
  }
  reset_roster();
  EXPECT_EQ(rosters, 1 + 6 + 36 + 216 + 1296 + 7776);
  EXPECT_GT(unvoted, 0);
  EXPECT_LT(unvoted, rosters);
}

// Names without letters once all shared ".DAT" and ".CMT": each now has a stem made of his
// record number, which no name of letters can give, and everyone else's stem is as it was.
TEST_F(RosterTest, NamesWithoutLettersHaveFilesOfTheirOwn) {
  fs.write_file("USERS", user("SYSOP", 110) + user("123 456", 10) + user("!!!", 10) +
                             user("JOHN DOE", 10) + user("12 34", 20));
  build_roster();
  EXPECT_EQ(ballot_file_name("123 456"), "#0000002.DAT");
  EXPECT_EQ(comment_file_name("!!!"), "#0000003.CMT");
  EXPECT_EQ(ballot_file_name("JOHN DOE"), "JOHNDOE.DAT");
  record_vote("123 456", true);
  record_vote("!!!", false);
  add_comment("!!!", "no letters");
  EXPECT_EQ(fs.read_file("#0000002.DAT"), ballot("OLD TIMER", 1));
  EXPECT_EQ(fs.read_file("#0000003.DAT"), ballot("OLD TIMER", 0));
  EXPECT_EQ(fs.read_file("#0000003.CMT"), "no letters\r\n");
  EXPECT_FALSE(fs.has_file(".DAT"));
  EXPECT_FALSE(fs.has_file("#0000002.CMT"));
  EXPECT_FALSE(share_stem("123 456", "!!!"));

  // Without the roster (the new user's own call) the number comes from USERS, and the roster
  // built again finds each one's vote in his own file.
  reset_ballots();
  EXPECT_EQ(ballot_stem("!!!"), "#0000003.");
  EXPECT_EQ(ballot_stem("12 34"), "#0000005.");
  EXPECT_EQ(count_ballots("!!!").nay, 1);
  ASSERT_EQ(fs.remove("#0000002.DAT"), 0);
  build_roster();
  EXPECT_FALSE(roster_voted("123 456"));
  EXPECT_TRUE(roster_voted("!!!"));
  fs.write_file("#0000002.DAT", "");
  build_roster();
  EXPECT_FALSE(roster_voted("123 456"));
}

TEST_F(RosterTest, DiscardEmptiesTheList) {
  fs.write_file("USERS", user("ANN", 10));
  build_roster();
  discard_roster();
  EXPECT_EQ(roster_head(), nullptr);
  EXPECT_EQ(roster_name_at(1), "");
}

}  // namespace
}  // namespace voting
