// The voter's list of ballot files: a board where the caller has voted on everyone opens
// without reading a ballot file, and the list never makes a vote out of a ballot file that
// is gone, made anew, or not his.
#include "voting/voted_list.h"

#include "board/door_directory.h"
#include "voting/ballots.h"
#include "voting/door_files_fixture.h"
#include "voting/roster.h"

namespace voting {
namespace {

class VotedListTest : public RosterBoardTest {
 protected:
  static std::string user(std::string_view name) { return users_record(name); }
  // A fresh session's look at the board: the directory read again, the roster built.
  static void new_call() {
    discard_roster();
    board::reset_door_directory();
    build_roster();
  }
  std::string list_file() const { return voted_list_name("OLD TIMER").str(); }
};

TEST_F(VotedListTest, EveryoneVotedOnOpensWithoutReadingABallotFile) {
  std::string users;
  for (const char* name : {"ANN ALPHA", "BOB BRAVO", "CAT CHARLIE", "DAN DELTA"}) {
    users += user(name);
    fs.write_file(ballot_file_name(name).view(), ballot("SOMEONE ELSE", 1));
  }
  fs.write_file("USERS", users);
  // Voted on before the list existed (the board of an earlier version): the first call
  // reads the ballot files and puts them on his list, a vote cast now goes on at once.
  build_roster();
  record_vote("DAN DELTA", true);
  EXPECT_TRUE(fs.has_file(list_file()));
  for (const char* name : {"ANN ALPHA", "BOB BRAVO", "CAT CHARLIE"}) {
    std::string with_him = ballot("SOMEONE ELSE", 1) + ballot("OLD TIMER", 0);
    fs.write_file(ballot_file_name(name).view(), with_him);  // in place, as a vote is
  }
  EXPECT_FALSE(has_unvoted_user());
  new_call();

  const int opens = fs.opens();
  EXPECT_FALSE(has_unvoted_user());
  EXPECT_TRUE(roster_all_voted());
  EXPECT_EQ(fs.opens() - opens, 0) << "a ballot file was read";
  EXPECT_EQ(fs.read_file(list_file()).size(),
            static_cast<std::size_t>(kVotedListHeadSize + 4 * kVotedListEntrySize));
}

TEST_F(VotedListTest, ABallotFileGoneOrMadeAnewIsReadAgain) {
  fs.write_file("USERS", user("ANN ALPHA") + user("BOB BRAVO") + user("CAT CHARLIE"));
  build_roster();
  for (const char* name : {"ANN ALPHA", "BOB BRAVO", "CAT CHARLIE"}) record_vote(name, true);
  ASSERT_EQ(fs.read_file("ANNALPHA.DAT"), ballot("OLD TIMER", 1));

  // A verdict on Ann: her voters' lists forget her file before it goes.  The sysop removes
  // Bob's by hand.  Cat's is replaced by a copy made elsewhere, without his ballot.
  remove_ballot_files("ANN ALPHA");
  ASSERT_FALSE(fs.has_file("ANNALPHA.DAT"));
  ASSERT_EQ(fs.remove("BOBBRAVO.DAT"), 0);
  fs.write_file("CAT.TMP", ballot("SOMEONE ELSE", 0));
  ASSERT_EQ(fs.replace("CAT.TMP", "CATCHARL.DAT"), 0);
  new_call();
  EXPECT_FALSE(roster_voted("BOB BRAVO"));
  EXPECT_FALSE(roster_voted("CAT CHARLIE"));
  // Every entry is cleared: a number given again to a file made later under the name can
  // never match.
  const std::string list = fs.read_file(list_file());
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kVotedListHeadSize + 3 * kVotedListEntrySize));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(list.substr(kVotedListHeadSize + i * kVotedListEntrySize + 12, 4),
              std::string(4, '\0'))
        << list.substr(kVotedListHeadSize + i * kVotedListEntrySize, 12);

  // Made anew (a file made now may well be given a number an old one had): neither Ann's nor
  // Bob's new file counts as one he voted in, and his cleared entries stay cleared.
  fs.write_file("ANNALPHA.DAT", ballot("SOMEONE ELSE", 1));
  fs.write_file("BOBBRAVO.DAT", "");
  new_call();
  EXPECT_FALSE(roster_voted("ANN ALPHA"));
  EXPECT_FALSE(roster_voted("BOB BRAVO"));
  EXPECT_TRUE(has_unvoted_user());
}

TEST_F(VotedListTest, AListThatIsNotHisOrIsCutShortIsPassedOver) {
  fs.write_file("USERS", user("ANN ALPHA") + user("BOB BRAVO"));
  fs.write_file("ANNALPHA.DAT", ballot("SOMEONE ELSE", 1));
  fs.write_file("BOBBRAVO.DAT", ballot("SOMEONE ELSE", 1));

  // Another voter whose name gives the same list name: his list names Ann's file, but it
  // is not the caller's, and the caller's votes never go into it.
  std::string other(kVotedListHeadSize, '\0');
  other.replace(0, 8, "PLVOTES1");
  other[8] = 5;
  other.replace(9, 5, "OTHER");
  board::reset_door_directory();
  std::string entry(kVotedListEntrySize, '\0');
  entry.replace(0, 12, "ANNALPHA.DAT");
  const std::uint32_t tag = board::door_directory_tag("ANNALPHA.DAT");
  ASSERT_NE(tag, 0u);
  for (int i = 0; i < 4; ++i) entry[12 + i] = static_cast<char>(tag >> (8 * i));
  fs.write_file(list_file(), other + entry);
  new_call();
  EXPECT_FALSE(roster_voted("ANN ALPHA"));
  record_vote("BOB BRAVO", true);
  EXPECT_EQ(fs.read_file(list_file()), other + entry);

  // His own list, its last entry cut short by a full disk: the whole entries count, and the
  // next one is written over the broken one.
  std::string head = other;
  head[8] = 9;
  head.replace(9, 9, "OLD TIMER");
  fs.write_file(list_file(), head + entry + entry.substr(0, 7));
  new_call();
  EXPECT_TRUE(roster_voted("ANN ALPHA"));
  record_vote("BOB BRAVO", true);
  const std::string list = fs.read_file(list_file());
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kVotedListHeadSize + 2 * kVotedListEntrySize));
  EXPECT_EQ(list.substr(kVotedListHeadSize + kVotedListEntrySize, 12), "BOBBRAVO.DAT");
  new_call();
  EXPECT_TRUE(roster_all_voted());

  // A list whose head never went out (its door ended just after making it) names nothing
  // and is begun again by his next vote.
  fs.write_file(list_file(), "");
  new_call();
  EXPECT_EQ(fs.read_file(list_file()), "");
  record_vote("ANN ALPHA", false);
  EXPECT_EQ(fs.read_file(list_file()).substr(0, kVotedListHeadSize), head);
  EXPECT_EQ(fs.read_file(list_file()).size(),
            static_cast<std::size_t>(kVotedListHeadSize + kVotedListEntrySize));
}

// Years of verdicts leave a voter's list full of ballot files long gone: once those are the
// most, the list is written again with only the ones that count.
TEST_F(VotedListTest, AListOfMostlyGoneBallotFilesIsWrittenAgainWithTheRest) {
  fs.write_file("USERS", user("ANN ALPHA") + user("BOB BRAVO"));
  build_roster();
  record_vote("ANN ALPHA", true);
  record_vote("BOB BRAVO", false);
  std::string list = fs.read_file(list_file());
  for (int i = 0; i < 300; ++i) {
    std::string gone(kVotedListEntrySize, '\0');
    const std::string name = "GONE" + std::to_string(1000 + i) + ".DAT";
    gone.replace(0, name.size(), name);
    gone[12] = 7;
    list += gone;
  }
  fs.write_file(list_file(), list);
  new_call();
  EXPECT_TRUE(roster_all_voted());
  const std::string now = fs.read_file(list_file());
  ASSERT_EQ(now.size(), static_cast<std::size_t>(kVotedListHeadSize + 2 * kVotedListEntrySize));
  EXPECT_EQ(now.substr(0, kVotedListHeadSize + 2 * kVotedListEntrySize),
            list.substr(0, kVotedListHeadSize + 2 * kVotedListEntrySize));
  EXPECT_FALSE(fs.has_file(list_file().substr(0, 8) + ".VO$"));
  new_call();
  const int opens = fs.opens();
  EXPECT_TRUE(roster_all_voted());
  EXPECT_EQ(fs.opens(), opens);
}

TEST_F(VotedListTest, ListsAreNamedFromTheWholeNameInDosNames) {
  const console::PString<12> a = voted_list_name("OLD TIMER");
  EXPECT_EQ(a.size(), 12u);
  EXPECT_EQ(a.view().substr(8), ".VOT");
  EXPECT_EQ(a.view().find_first_not_of("0123456789ABCDEF"), 8u);
  EXPECT_NE(a, voted_list_name("OLD TIMER "));
  EXPECT_NE(a, voted_list_name("old timer"));
}

}  // namespace
}  // namespace voting
