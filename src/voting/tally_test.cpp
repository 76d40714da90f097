// The tally on the caller's line: a voter's marks, the new user's own view, both outcomes in
// their order with what they do to the record, the files, the statistics and the log, the
// donation question, and the questionnaire path of the PLQ format.
#include "voting/tally.h"

#include <utility>
#include <vector>

#include "voting/door_files_fixture.h"
#include "voting/stats.h"

namespace voting {
namespace {

class TallyTest : public DoorScreenTest {
 protected:
  void SetUp() override {
    DoorScreenTest::SetUp();
    VotingConfig& c = text_forms_config();
    c.yea_needed = 5;
    c.nay_needed = 3;
    c.accepted_level = 30;
    c.denied_level = 0;
    c.donation_level = 15;
    for (const char* screen :
         {"NEWUSER", "STATSHDR", "DONATE", "NEWNAY", "NEWHOPE", "NEWYAE", "NEWWAIT"})
      fs.write_file(std::string(screen) + ".M", "[" + std::string(screen) + "]\r\n");
    as_new_user(10);
  }
  // The caller is record 1 of USERS; the file holds `others` after him.
  void as_new_user(std::uint8_t level, std::string_view name = "NEW GUY",
                   const std::vector<std::pair<std::string, std::uint8_t>>& others = {}) {
    board::session().caller_name = name;
    board::session().caller_security = level;
    board::board_config().users_path = "USERS";
    board::caller_info().put_u16(board::caller_offset::kRecordNumber, 1);
    std::string users = user_record(name, level);
    for (const auto& [other, other_level] : others) users += user_record(other, other_level);
    fs.write_file("USERS", users);
    board::caller_record_as_read() = record_of(name, level);
    board::caller_record() = board::caller_record_as_read();
  }
  static board::UserRecord record_of(std::string_view name, std::uint8_t level) {
    board::UserRecord r;
    for (std::uint8_t& b : r.bytes) b = ' ';
    r.put_field(board::user_offset::kName, 25, name);
    r.bytes[board::user_offset::kSecurity] = level;
    return r;
  }
  static std::string user_record(std::string_view name, std::uint8_t level) {
    board::UserRecord r = record_of(name, level);
    return std::string(reinterpret_cast<const char*>(r.bytes), board::UserRecord::kSize);
  }
  // Record n of USERS as it is on the disk.
  std::uint8_t disk_level(int n = 1) const {
    return static_cast<std::uint8_t>(
        fs.read_file("USERS")[(n - 1) * board::UserRecord::kSize + board::user_offset::kSecurity]);
  }
  char disk_delete_flag() const { return fs.read_file("USERS")[board::user_offset::kDeleteFlag]; }
  void as_voter() {
    board::session().caller_name = "OLD HAND";
    board::session().caller_security = 50;
    board::caller_record().bytes[board::user_offset::kSecurity] = 50;
  }
  void ballots(int yea, int nay) {
    std::string file;
    for (int i = 0; i < yea; ++i) file += ballot("YEA " + std::to_string(i), 1);
    for (int i = 0; i < nay; ++i) file += ballot("NAY " + std::to_string(i), 0);
    fs.write_file("NEWGUY.DAT", file);
    fs.write_file("NEWGUY.CMT", "a comment\r\n");
  }
  std::uint8_t level() const { return board::caller_record().bytes[board::user_offset::kSecurity]; }
  std::string log() const { return fs.has_file("PORCHLT.LOG") ? fs.read_file("PORCHLT.LOG") : ""; }
  GlobalStats stats() const { return read_global_stats(); }
  // Positions of the texts in what the caller received, which must come in this order.
  static void expect_in_order(const std::string& shown, std::initializer_list<std::string> texts) {
    std::size_t at = 0;
    for (const std::string& t : texts) {
      std::size_t found = shown.find(t, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << t << "\nin:\n" << shown;
      at = found + t.size();
    }
  }
};

TEST_F(TallyTest, VoterSeesTheCountsWithTheirMarks) {
  struct Case {
    int yea, nay, yea_needed, nay_needed;
    bool accepted, denied;
  } cases[] = {
      {3, 3, 3, 3, false, true},   // nays take precedence
      {5, 0, 5, 3, true, false},   // accepted
      {4, 2, 5, 3, false, false},  // neither yet
      {0, 0, 0, 1, true, false},   // a threshold of 0 is always reached
      {9, 2, 5, 3, true, false},
  };
  as_voter();
  for (const Case& k : cases) {
    voting_config().yea_needed = static_cast<std::uint8_t>(k.yea_needed);
    voting_config().nay_needed = static_cast<std::uint8_t>(k.nay_needed);
    ballots(k.yea, k.nay);
    serial.inject("\r");
    show_vote_status("NEW GUY");
    std::string shown = received();
    std::string yae = "                         YAE : " + std::to_string(k.yea);
    std::string nay = "                         NAY : " + std::to_string(k.nay);
    expect_in_order(shown,
                    {"[STATSHDR]", yae + (k.accepted ? "  (ACCEPTED)" : "") + "\r\n",
                     nay + (k.denied ? "  (DENIED)" : "") + "\r\n", "Press [Enter] to continue: "});
    EXPECT_EQ(shown.find("[NEWUSER]"), std::string::npos);
    EXPECT_EQ(shown.find("You need"), std::string::npos);
    // A voter's view changes nothing.
    EXPECT_TRUE(fs.has_file("NEWGUY.DAT"));
    EXPECT_EQ(level(), 50);
  }
  EXPECT_EQ(log(), "");
}

TEST_F(TallyTest, VoterOnAUserWithoutBallotsGetsOneLineAndNoPause) {
  as_voter();
  show_vote_status("NEW GUY");
  EXPECT_EQ(received(), "No votes for NEW GUY's account.\r\n");
}

TEST_F(TallyTest, NewUserWithoutBallotsIsToldSo) {
  show_vote_status("NEW GUY");
  EXPECT_EQ(received(), "Your account has not been voted on yet.\r\n");
  EXPECT_EQ(level(), 10);
}

TEST_F(TallyTest, AcceptanceRaisesTheLevelAndCleansUp) {
  ballots(5, 0);
  serial.inject("\r");
  show_vote_status("NEW GUY");
  expect_in_order(received(), {"[NEWUSER]", "[STATSHDR]", "YAE : 5\r\n", "NAY : 0\r\n",
                               "You need 5 votes to be granted access.\r\n",
                               "         3 votes to be denied.\r\n", "[NEWYAE]", "Press [Enter]"});
  EXPECT_EQ(level(), 30);
  EXPECT_EQ(board::session().caller_security, 30);
  EXPECT_FALSE(board::session().logoff_pending);
  EXPECT_FALSE(fs.has_file("NEWGUY.DAT"));
  EXPECT_FALSE(fs.has_file("NEWGUY.CMT"));
  EXPECT_EQ(stats().granted, 1);
  EXPECT_EQ(stats().denied, 0);
  EXPECT_EQ(log(),
            "* New Log File Created *\r\nNEW GUY voted in! -> 5:0\r\nAccess Upgraded to 30\r\n");
}

TEST_F(TallyTest, DenialTakesPrecedenceAndEndsTheSession) {
  voting_config().yea_needed = 3;
  voting_config().mark_for_deletion = true;
  ballots(3, 3);
  show_vote_status("NEW GUY");
  std::string shown = received();
  expect_in_order(shown, {"YAE : 3\r\n", "NAY : 3\r\n", "[NEWNAY]"});
  EXPECT_EQ(shown.find("(DENIED)"), std::string::npos);  // no marks for the new user
  EXPECT_EQ(level(), 0);
  EXPECT_EQ(board::session().caller_security, 0);
  EXPECT_EQ(board::caller_record().bytes[board::user_offset::kDeleteFlag], 'Y');
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_FALSE(fs.has_file("NEWGUY.DAT"));
  EXPECT_EQ(stats().denied, 1);
  EXPECT_EQ(
      log(),
      "* New Log File Created *\r\nNEW GUY lost the polls! -> 3:3\r\nAccess Dropped to 0\r\n");
}

TEST_F(TallyTest, WhenTheSysopDecidesTheLevelStaysButTheRestHappens) {
  voting_config().votes_decide = false;
  voting_config().mark_for_deletion = true;
  ballots(5, 0);
  serial.inject("\r");
  show_vote_status("NEW GUY");
  expect_in_order(received(), {"[NEWWAIT]"});
  EXPECT_EQ(level(), 10);
  EXPECT_FALSE(board::session().logoff_pending);
  EXPECT_FALSE(fs.has_file("NEWGUY.DAT"));
  EXPECT_EQ(stats().granted, 1);

  ballots(0, 3);
  show_vote_status("NEW GUY");
  expect_in_order(received(), {"[NEWHOPE]"});
  EXPECT_EQ(level(), 10);
  EXPECT_NE(board::caller_record().bytes[board::user_offset::kDeleteFlag], 'Y');
  EXPECT_TRUE(board::session().logoff_pending);  // a denial still ends the session
  EXPECT_EQ(stats().denied, 1);
  EXPECT_EQ(log(),
            "* New Log File Created *\r\nNEW GUY voted in! -> 5:0\r\n"
            "NEW GUY lost the polls! -> 0:3\r\n");
}

TEST_F(TallyTest, NoVerdictYetLeavesEverything) {
  fs.write_file("NEWGUY.DAT", "");       // an empty ballot file: the questionnaire is done
  board::session().caller_security = 8;  // as after the expiry rule; the record says 10
  serial.inject("\r");
  show_vote_status("NEW GUY");
  expect_in_order(received(), {"YAE : 0\r\n", "NAY : 0\r\n", "You need 5", "Press [Enter]"});
  EXPECT_TRUE(fs.has_file("NEWGUY.DAT"));
  EXPECT_EQ(board::session().caller_security, 10);
  EXPECT_EQ(log(), "");
}

// The record goes to USERS, committed, before anything else of the verdict: a failure to
// write it changes nothing.
TEST_F(TallyTest, AVerdictWritesTheRecordFirst) {
  ballots(5, 0);
  // Writes 1 to 3 prove GBLSTATS.DAT and the log; the fourth is the record.
  fs.fail_write(4, platform::kDosAccessDenied, platform::FakeFiles::kForever);  // USERS read-only
  EXPECT_EXIT(show_vote_status("NEW GUY"), ::testing::ExitedWithCode(99), "");
  fs.clear_faults();
  EXPECT_EQ(disk_level(), 10);
  EXPECT_TRUE(fs.has_file("NEWGUY.DAT"));
  EXPECT_TRUE(fs.has_file("NEWGUY.CMT"));
  EXPECT_EQ(stats().granted, 0);
  EXPECT_EQ(log(), "");
}

// A statistics file or a log that cannot take the outcome holds the verdict back before the
// record is written: nothing changes, the caller and the caller log are told, and at the
// next call, with the files writable again, the verdict goes ahead once.
TEST_F(TallyTest, AVerdictWhoseCountOrLogCannotBeWrittenChangesNothing) {
  struct Case {
    const char* what;
    void (*arrange)(platform::FakeFiles& fs);
  };
  const Case cases[] = {
      {"GBLSTATS.DAT refused",
       [](platform::FakeFiles& fs) { fs.fail_write(1, platform::kDosAccessDenied); }},
      {"no room for GBLSTATS.DAT", [](platform::FakeFiles& fs) { fs.short_write(1, 0); }},
      {"no room for the log lines", [](platform::FakeFiles& fs) { fs.short_write(2, 40); }},
      {"the log refused",
       [](platform::FakeFiles& fs) { fs.fail_write(2, platform::kDosAccessDenied); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    as_new_user(10);
    fs.write_file("GBLSTATS.DAT", std::string("\x02\x00\x01\x00", 4));
    fs.write_file("PORCHLT.LOG", "* New Log File Created *\r\nOLD LINE\r\n");
    fs.write_file("CALLER", "");
    board::board_config().caller_log_path = "CALLER";
    ballots(5, 0);
    c.arrange(fs);
    serial.inject("\r");
    show_vote_status("NEW GUY");
    fs.clear_faults();
    EXPECT_NE(received().find("Your verdict cannot be recorded now"), std::string::npos);
    EXPECT_EQ(level(), 10);
    EXPECT_EQ(disk_level(), 10);
    EXPECT_FALSE(board::session().logoff_pending);
    EXPECT_TRUE(fs.has_file("NEWGUY.DAT"));
    EXPECT_TRUE(fs.has_file("NEWGUY.CMT"));
    EXPECT_EQ(stats().granted, 2);
    EXPECT_EQ(log(), "* New Log File Created *\r\nOLD LINE\r\n");
    EXPECT_NE(fs.read_file("CALLER").find("Verdict held: "), std::string::npos);

    serial.inject("\r");
    show_vote_status("NEW GUY");
    EXPECT_EQ(disk_level(), 30);
    EXPECT_EQ(stats().granted, 3);
    EXPECT_EQ(log(),
              "* New Log File Created *\r\nOLD LINE\r\nNEW GUY voted in! -> 5:0\r\n"
              "Access Upgraded to 30\r\n");
    EXPECT_FALSE(fs.has_file("NEWGUY.DAT"));
    board::board_config().caller_log_path.clear();
  }
}

TEST_F(TallyTest, ADenialMarksTheRecordOnTheDisk) {
  voting_config().mark_for_deletion = true;
  ballots(0, 3);
  show_vote_status("NEW GUY");
  EXPECT_EQ(disk_level(), 0);
  EXPECT_EQ(disk_delete_flag(), 'Y');
  EXPECT_GE(fs.commits(), 1);
}

// Another node carried out the verdict first: this one finds the record changed (or the
// ballots gone) under the lock, does nothing more, and takes the level that was written.
TEST_F(TallyTest, AVerdictAlreadyRenderedElsewhereIsNotRenderedAgain) {
  ballots(5, 0);
  std::string users = fs.read_file("USERS");
  users[board::user_offset::kSecurity] = 30;
  fs.write_file("USERS", users);
  serial.inject("\r");
  show_vote_status("NEW GUY");
  EXPECT_EQ(level(), 30);
  EXPECT_EQ(board::session().caller_security, 30);
  EXPECT_FALSE(fs.has_file("GBLSTATS.DAT"));
  EXPECT_EQ(log(), "");
  EXPECT_EQ(received().find("[NEWYAE]"), std::string::npos);
}

TEST_F(TallyTest, BallotsThatVanishBeforeTheyAreCountedMeanAlreadyDecided) {
  ballots(5, 0);
  // The look finds the file; the other node deletes it before the count opens it.
  fs.fail_open(2, platform::kDosFileNotFound);  // 1: NEWUSER.M, 2: the ballots
  show_vote_status("NEW GUY");
  EXPECT_EQ(level(), 10);
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(fs.has_file("GBLSTATS.DAT"));
}

// Two new users whose names share their first eight letters share the ballots: neither
// gets a verdict from them, and the log names both once.
TEST_F(TallyTest, UsersSharingABallotFileGetNoVerdict) {
  as_new_user(10, "ANNIE FULLERTON", {{"ANNIE FULLER", 10}, {"ANNIE FULLERS", 50}});
  std::string three;
  for (int i = 0; i < 5; ++i) three += ballot("YEA " + std::to_string(i), 1);
  fs.write_file("ANNIEFUL.DAT", three);
  serial.inject("\r");
  show_vote_status("ANNIE FULLERTON");
  std::string shown = received();
  expect_in_order(shown, {"YAE : 5\r\n", "You need 5", "the Sysop decides", "Press [Enter]"});
  EXPECT_EQ(shown.find("[NEWYAE]"), std::string::npos);
  EXPECT_EQ(level(), 10);
  EXPECT_EQ(disk_level(), 10);
  EXPECT_TRUE(fs.has_file("ANNIEFUL.DAT"));
  EXPECT_FALSE(fs.has_file("GBLSTATS.DAT"));
  EXPECT_EQ(log(),
            "* New Log File Created *\r\nANNIE FULLERTON and ANNIE FULLER share ANNIEFUL.DAT: "
            "no verdict, the Sysop decides\r\n");

  // Once the other is no new user any more, the verdict goes ahead.
  as_new_user(10, "ANNIE FULLERTON", {{"ANNIE FULLER", 50}});
  serial.inject("\r");
  show_vote_status("ANNIE FULLERTON");
  EXPECT_EQ(disk_level(), 30);
  EXPECT_FALSE(fs.has_file("ANNIEFUL.DAT"));
}

class DonationTest : public TallyTest {
 protected:
  void SetUp() override {
    TallyTest::SetUp();
    voting_config().ask_donation = true;
    voting_config().remove_answers = true;
    fs.write_file("ANSWERS.TXT", "*\r\nName: NEW GUY 01-02-93\r\nAnswer\r\n");
    ballots(1, 3);
  }
};

TEST_F(DonationTest, AYesGivesTheDonationLevelAndKeepsTheSession) {
  serial.inject("Y\r");
  show_vote_status("NEW GUY");
  expect_in_order(received(),
                  {"[DONATE]", "Would you be willing to make a donation? ", "Press [Enter]"});
  EXPECT_EQ(level(), 15);
  EXPECT_EQ(board::session().caller_security, 15);
  EXPECT_FALSE(board::session().logoff_pending);
  EXPECT_EQ(stats().denied, 1);  // still counted as denied
  EXPECT_EQ(log(), "* New Log File Created *\r\nNEW GUY (Possible Donation!) -> 1:3\r\n");
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), "*\r\nName: NEW GUY 01-02-93\r\nAnswer\r\n");
}

TEST_F(DonationTest, ANoIsAnOrdinaryDenialThatRemovesTheInfoForm) {
  serial.inject("N");
  show_vote_status("NEW GUY");
  expect_in_order(received(), {"[DONATE]", "donation? ", "Please Wait....\r\n", "[NEWNAY]"});
  EXPECT_EQ(level(), 0);
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), "");
  EXPECT_TRUE(fs.has_file("ANSWERS.BAK"));
  EXPECT_EQ(
      log(),
      "* New Log File Created *\r\nNEW GUY lost the polls! -> 1:3\r\nAccess Dropped to 0\r\n");
}

TEST_F(DonationTest, ACallLostAtTheQuestionCountsAsNo) {
  serial.drop_carrier();
  show_vote_status("NEW GUY");
  EXPECT_EQ(level(), 0);
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_NE(log().find("lost the polls! -> 1:3"), std::string::npos);
}

class QuestionnaireTest : public TallyTest {
 protected:
  void SetUp() override {
    TallyTest::SetUp();
    voting_config().form_format = "PLQ";
    voting_config().questionnaire_path = "PORCHLT.APP";
    fs.write_file("PORCHLT.APP", "Real name? *\r\nWhy here? *\r\n");
    as_new_user(5);  // below the new-user level until the questionnaire is done
  }
};

TEST_F(QuestionnaireTest, CompletingItPutsTheUserOnTheRoster) {
  serial.inject("Joe Guy\rFor the files\r");
  show_vote_status("NEW GUY");
  EXPECT_EQ(level(), 10);
  EXPECT_EQ(board::session().caller_security, 10);
  ASSERT_TRUE(fs.has_file("NEWGUY.DAT"));
  EXPECT_EQ(fs.read_file("NEWGUY.DAT"), "");
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), "*\r\nNEW GUY\r\nJoe Guy\r\nFor the files\r\n");
}

TEST_F(QuestionnaireTest, AbandoningItChangesNothing) {
  serial.inject("Joe Guy\r");
  serial.on_send = [](platform::FakeBiosSerial& line, std::string_view sent) {
    if (sent == "W") line.drop_carrier();  // the questionnaire goes out a character at a time
  };
  show_vote_status("NEW GUY");
  EXPECT_EQ(level(), 5);
  EXPECT_FALSE(fs.has_file("NEWGUY.DAT"));
}

TEST_F(QuestionnaireTest, MissingQuestionnaireChangesNothing) {
  fs.write_file("PORCHLT.APP", "");
  voting_config().questionnaire_path = "NOSUCH.APP";
  show_vote_status("NEW GUY");
  EXPECT_NE(received().find("No InfoForm Found!"), std::string::npos);
  EXPECT_EQ(level(), 5);
  EXPECT_FALSE(fs.has_file("NEWGUY.DAT"));
}

}  // namespace
}  // namespace voting
