// Ballot and comment files: names from the first eight letters, one 257-byte record per
// voter replaced on a second vote, counts, damaged files, and comment lines appended whole.
#include "voting/ballots.h"

#include "voting/door_files_fixture.h"

namespace voting {
namespace {

class BallotsTest : public DoorFilesTest {
 protected:
  void SetUp() override {
    DoorFilesTest::SetUp();
    board::session().caller_name = "JANE VOTER";
  }
  void vote_as(std::string_view voter, std::string_view on, bool yea) {
    board::session().caller_name = voter;
    record_vote(on, yea);
  }
};

TEST(BallotStem, FirstEightLettersAndADot) {
  struct Case {
    const char* name;
    const char* stem;
  } cases[] = {{"JOHN DOE", "JOHNDOE."},
               {"Mary-Ann O'Neil", "MaryAnnO."},
               {"JOHN SMITHERS", "JOHNSMIT."},
               {"JOHNS MITH", "JOHNSMIT."},
               {"1234 !!", "#0000000."},  // no such user: see the roster's test
               {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGH."},
               {"\x82t\xE9 Al", "tAl."}};  // CP437 accented letters are not letters
  for (const Case& c : cases) EXPECT_EQ(ballot_stem(c.name), c.stem) << c.name;
  EXPECT_EQ(ballot_file_name("JOHN DOE"), "JOHNDOE.DAT");
  EXPECT_EQ(comment_file_name("1234"), "#0000000.CMT");
}

// A name whose files would be the door's or the board's gets a stem no letters-only name
// can have; everyone else keeps his.
TEST_F(BallotsTest, ReservedStemsNeverNameTheBoardsFiles) {
  voting_config().answers_path = "C:\\PCB\\answers.dat";
  voting_config().log_path = "VOTELOG.CMT";
  voting_config().questionnaire_path = "PORCHLT.APP";
  board::session().config_path = "PORCHLT.CNF";
  board::board_config().users_path = "C:\\PCB\\USERS";
  struct Case {
    const char* name;
    const char* stem;
  } cases[] = {
      {"GBL STATS", "$GBLSTAT."},  // the statistics
      {"Gbl Stats", "$GblStat."},  // case does not matter to DOS
      {"PC BOARD", "$PCBOARD."},   // PCBOARD.DAT beside a door in PCBoard's directory
      {"PCB PROT", "$PCBPROT."},
      {"ANSWERS", "$ANSWERS."},       // the answers file, whatever its directory
      {"VOTE LOG", "$VOTELOG."},      // the activity log as a comment file
      {"GBL STATSMAN", "$GBLSTAT."},  // the same first eight letters
      {"JOHN DOE", "JOHNDOE."},       // everyone else as before
      {"PC BOARDS", "PCBOARDS."},
      {"GBL STAT", "GBLSTAT."},  // shares nothing with the moved stem
  };
  for (const Case& c : cases) EXPECT_EQ(ballot_stem(c.name), c.stem) << c.name;
  EXPECT_TRUE(stem_is_reserved("GBLSTATS"));
  // The moved stem is itself reserved: the next candidate.
  voting_config().log_path = "$GBLSTAT.DAT";
  EXPECT_EQ(ballot_stem("GBL STATS"), "_GBLSTAT.");

  // A vote and a verdict's clean-up on such a user never touch the board's file.
  fs.write_file("GBLSTATS.DAT", std::string("\x28\0\x07\0", 4));
  fs.write_file("PCBOARD.DAT", "*** PCBoard Version 15.0\r\n");
  vote_as("JANE VOTER", "GBL STATS", true);
  vote_as("JANE VOTER", "PC BOARD", false);
  EXPECT_EQ(fs.read_file("GBLSTATS.DAT"), std::string("\x28\0\x07\0", 4));
  EXPECT_EQ(fs.read_file("PCBOARD.DAT"), "*** PCBoard Version 15.0\r\n");
  EXPECT_EQ(fs.read_file("_GBLSTAT.DAT").size(), 257u);
  EXPECT_EQ(fs.read_file("$PCBOARD.DAT").size(), 257u);
  EXPECT_EQ(count_ballots("PC BOARD").nay, 1);
}

TEST(BallotStem, SharedStemsCompareAsDosNames) {
  EXPECT_TRUE(share_stem("ANNIE FULLER", "ANNIE FULLERTON"));
  EXPECT_TRUE(share_stem("Annie Fuller", "ANNIE FULLERTON"));
  EXPECT_TRUE(share_stem("JOHN SMITHERS", "JOHNS MITH"));
  EXPECT_FALSE(share_stem("JOHN DOE", "JOHN DOEX"));
}

TEST_F(BallotsTest, FirstVoteWritesOneRecordWithZerosBeyondTheName) {
  record_vote("JOHN DOE", true);
  EXPECT_EQ(ballot_state().ballot_path, "JOHNDOE.DAT");
  EXPECT_EQ(fs.read_file("JOHNDOE.DAT"), ballot("JANE VOTER", 1));
  EXPECT_TRUE(has_voted_on("JOHN DOE"));
}

TEST_F(BallotsTest, VotingAgainReplacesTheBallot) {
  vote_as("A", "JOHN DOE", true);
  vote_as("JANE VOTER", "JOHN DOE", true);
  vote_as("B", "JOHN DOE", false);
  vote_as("JANE VOTER", "JOHN DOE", false);
  EXPECT_EQ(fs.read_file("JOHNDOE.DAT"), ballot("A", 1) + ballot("JANE VOTER", 0) + ballot("B", 0));
  BallotCounts n = count_ballots("JOHN DOE");
  EXPECT_EQ(n.yea, 1);
  EXPECT_EQ(n.nay, 2);
}

TEST_F(BallotsTest, NamesSharingEightLettersShareFiles) {
  record_vote("JOHN SMITHERS", true);
  EXPECT_TRUE(has_voted_on("JOHNS MITH"));
  add_comment("JOHNS MITH", "Same file");
  EXPECT_EQ(fs.read_file("JOHNSMIT.CMT"), "Same file\r\n");
}

TEST_F(BallotsTest, CountsTakeAnyNonZeroVoteAsYea) {
  fs.write_file("JOHNDOE.DAT", ballot("A", 1) + ballot("B", 2) + ballot("C", 255) + ballot("D", 0));
  BallotCounts n = count_ballots("JOHN DOE");
  EXPECT_EQ(n.yea, 3);
  EXPECT_EQ(n.nay, 1);
  fs.write_file("JOHNDOE.DAT", "");
  n = count_ballots("JOHN DOE");
  EXPECT_EQ(n.yea + n.nay, 0);
}

TEST_F(BallotsTest, PartialRecordIsNotABallotAndAVoteRepairsIt) {
  std::string kept = ballot("A", 1) + ballot("JANE VOTER", 0);
  fs.write_file("JOHNDOE.DAT", kept + ballot("X", 1).substr(0, 100));
  BallotCounts n = count_ballots("JOHN DOE");
  EXPECT_EQ(n.yea, 1);
  EXPECT_EQ(n.nay, 1);
  // Found and replaced in place: the partial tail stays as it was.
  record_vote("JOHN DOE", true);
  EXPECT_EQ(fs.read_file("JOHNDOE.DAT"),
            ballot("A", 1) + ballot("JANE VOTER", 1) + ballot("X", 1).substr(0, 100));
  // A new voter's record goes where the partial one began, and no stored vote is lost.
  vote_as("B", "JOHN DOE", false);
  EXPECT_EQ(fs.read_file("JOHNDOE.DAT"), ballot("A", 1) + ballot("JANE VOTER", 1) + ballot("B", 0));
}

TEST_F(BallotsTest, HasVotedOnEdgeCases) {
  EXPECT_TRUE(has_voted_on(""));  // an empty name counts as voted on
  EXPECT_FALSE(has_voted_on("NOBODY"));
  fs.write_file("JOHNDOE.DAT", ballot("JANE VOTE", 1) + ballot("jane voter", 1));
  EXPECT_FALSE(has_voted_on("JOHN DOE"));  // names compare exactly
  // A damaged name length is taken as 255 and matches nobody.
  std::string r = ballot("JANE VOTER", 1);
  r[0] = static_cast<char>(255);
  fs.write_file("JOHNDOE.DAT", r);
  EXPECT_FALSE(has_voted_on("JOHN DOE"));
  fs.fail_open(1, platform::kDosAccessDenied, platform::FakeFiles::kForever);
  EXPECT_FALSE(has_voted_on("JOHN DOE"));
}

TEST_F(BallotsTest, CountingAMissingFileIsFatal) {
  EXPECT_EXIT(count_ballots("NOBODY"), ::testing::ExitedWithCode(99), "");
}

TEST_F(BallotsTest, FailedWriteIsFatalAndLeavesStoredVotes) {
  fs.write_file("JOHNDOE.DAT", ballot("A", 1));
  fs.short_write(1, 10);
  EXPECT_EXIT(record_vote("JOHN DOE", false), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(fs.read_file("JOHNDOE.DAT").substr(0, 257), ballot("A", 1));
}

// A comment cut short by a full disk ends the door, and leaves no part of itself for the next
// voter's comment to run on from; a last line an older program left without its end gets
// one before the next comment.
TEST_F(BallotsTest, ACommentCutShortLeavesNoPartLineForTheNext) {
  fs.write_file("JOHNDOE.CMT", "first voter\r\n");
  EXPECT_EXIT(
      {
        begin_comment("JOHN DOE");
        fs.short_write(1, 4);
        finish_comment("second voter");
      },
      ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(fs.read_file("JOHNDOE.CMT"), "first voter\r\n");
  add_comment("JOHN DOE", "third voter");
  EXPECT_EQ(fs.read_file("JOHNDOE.CMT"), "first voter\r\nthird voter\r\n");

  fs.write_file("JOHNDOE.CMT", "left open");
  add_comment("JOHN DOE", "next");
  EXPECT_EQ(fs.read_file("JOHNDOE.CMT"), "left open\r\nnext\r\n");
}

TEST_F(BallotsTest, CommentsAreAppendedWholeAtTheEndAsItIsThen) {
  // Agreeing to comment and typing nothing leaves an empty file.
  begin_comment("JOHN DOE");
  finish_comment("");
  EXPECT_TRUE(fs.has_file("JOHNDOE.CMT"));
  EXPECT_EQ(fs.read_file("JOHNDOE.CMT"), "");

  begin_comment("JOHN DOE");
  // Another node adds its comment while this caller types.
  fs.write_file("JOHNDOE.CMT", "@X0Cfrom node 2\r\n");
  finish_comment("from node 1");
  EXPECT_EQ(fs.read_file("JOHNDOE.CMT"), "@X0Cfrom node 2\r\nfrom node 1\r\n");

  // A trailing end-of-file mark is written over.
  fs.write_file("JOHNDOE.CMT", "old\r\n\x1A");
  add_comment("JOHN DOE", "new");
  EXPECT_EQ(fs.read_file("JOHNDOE.CMT"), "old\r\nnew\r\n");
  EXPECT_EQ(fs.open_handles(), 0);
}

}  // namespace
}  // namespace voting

namespace voting {
namespace {

// A byte 26 with lines after it, inside the comment file's last 128 bytes: the next
// comment goes after those lines, never over them.
TEST_F(BallotsTest, ACommentNeverOverwritesLinesAfterAnEndOfFileByte) {
  const std::string before =
      "first\r\n\x1a"
      "second, after the mark\r\n";
  fs.write_file("JOHNDOE.CMT", before);
  add_comment("JOHN DOE", "third");
  EXPECT_EQ(fs.read_file("JOHNDOE.CMT"), before + "third\r\n");
  // Marks at the very end are the end: the comment replaces them.
  fs.write_file("JOHNDOE.CMT", "first\r\n\x1a\x1a");
  add_comment("JOHN DOE", "second");
  EXPECT_EQ(fs.read_file("JOHNDOE.CMT"), "first\r\nsecond\r\n");
}

}  // namespace
}  // namespace voting
