// Info forms in their three layouts: the name-line rule, the text display with its
// prefixes and pauses, the questionnaire merges of "PLQ" and "THP2", the door's own
// questionnaire, and the rewrite that removes one entry.
#include "voting/info_forms.h"

#include <cstdio>

#include "voting/door_files_fixture.h"

namespace voting {
namespace {

class InfoFormsTest : public DoorScreenTest {
 protected:
  void SetUp() override {
    DoorScreenTest::SetUp();
    VotingConfig& c = voting_config();
    c.form_format = "TEXT";
    c.answers_path = "ANSWERS.TXT";
    c.questionnaire_path = "PORCHLT.APP";
    c.answer_prefix = "A>";
    c.question_prefix = "Q>";
    c.answer_separator = ": ";
    c.question_separator = " - ";
    c.line_prefix = "  ";
    c.header_mark = '*';
    c.dash_char = '-';
    c.header_lines = 1;
    c.form_block = 1;
  }
  static void use_thp() {
    VotingConfig& c = voting_config();
    c.form_format = "THP";
    c.header_mark = 218;
    c.skip_extra_token = true;
    c.header_lines = 2;
  }
  // What the caller received after the screen was cleared.
  std::string after_clear() {
    std::string all = received();
    std::size_t at = all.rfind("\x1b[2J");
    return at == std::string::npos ? all : all.substr(at + 4);
  }
};

TEST_F(InfoFormsTest, NameLineRule) {
  struct Case {
    bool thp;
    const char* name;
    const char* line;
    bool matches;
  } cases[] = {
      {false, "JOHN DOE", "Name: JOHN DOE 01-02-93", true},
      {false, "JOHN", "Name: JOHN 01-02-93", true},
      {false, "JOHN", "Name: JOHN", true},
      {false, "JOHN DOE", "Name: JOHN SMITH 01-02-93", false},
      {false, "JOHN DOE", "Name: JOHN 01-02-93", true},  // any dated JOHN: the rule is loose
      {false, "JOHN DOE", "Name: JOHN,DOE", true},
      {false, "john doe", "Name: JOHN DOE", false},
      {false, "JOHN DOE", "Name:JOHN DOE", false},
      {false, "JOHN DOE", "Name: JOHN 1/2/93", false},
      {true, "JOHN", "x y JOHN -", true},
      {true, "JOHN DOE", "x y JOHN DOE", true},
      {true, "JOHN", "x y JOHN 01-02-93", false},
      {true, "JOHN DOE", "Name: JOHN DOE", false},  // the third word is the first name
  };
  for (const Case& k : cases) {
    SetUp();
    if (k.thp) use_thp();
    EXPECT_EQ(form_name_matches(k.name, k.line), k.matches) << k.name << " / " << k.line;
  }
}

TEST_F(InfoFormsTest, HeaderLines) {
  EXPECT_TRUE(is_form_header("*"));
  EXPECT_TRUE(is_form_header("***** entry"));
  EXPECT_FALSE(is_form_header(""));
  EXPECT_FALSE(is_form_header(" *"));
  use_thp();
  EXPECT_TRUE(is_form_header("\xDA\xC4\xC4"));
  EXPECT_FALSE(is_form_header("*"));
  EXPECT_FALSE(is_form_header(""));
}

TEST_F(InfoFormsTest, TextFormShowsTheEntryWithItsPrefixesToTheLastLine) {
  fs.write_file("ANSWERS.TXT",
                dos_lines({"*", "Name: JOHN DOE 01-02-93", "Q1 How old?", "A1 Forty", "Some note",
                           "*", "Name: MARY ROE 01-02-93", "Q1 Age?", "A1 Twenty"}));
  show_text_form("JOHN DOE");
  EXPECT_EQ(received(),
            "Here's John Doe's Info:\r\n\r\n*\r\n  Name: JOHN DOE 01-02-93\r\nQ>Q1 -  How old?\r\n"
            "A>A1:  Forty\r\n  Some note\r\n");
  // The entry's last line is the file's last line, and is shown.
  show_text_form("MARY ROE");
  EXPECT_EQ(received(),
            "Here's Mary Roe's Info:\r\n\r\n*\r\n  Name: MARY ROE 01-02-93\r\nQ>Q1 -  Age?\r\n"
            "A>A1:  Twenty\r\n");
}

// An answers file that is there but may not be read is not "No Info": the voter is told it
// cannot be read, and the sysop finds it, once, in $door.err and the caller log.
TEST_F(InfoFormsTest, AnAnswersFileThatMayNotBeReadIsSaidToBeSo) {
  board::board_config().caller_log_path = "CALLER";
  fs.write_file("ANSWERS.TXT", dos_lines({"*", "JOHN DOE", "a"}));
  fs.make_unreadable("ANSWERS.TXT");
  const std::string refused = "The Info on John Doe can't be read: permission denied\r\n";
  show_text_form("JOHN DOE");
  EXPECT_EQ(received(), "Here's John Doe's Info:\r\n" + refused);
  show_own_form("JOHN DOE");
  EXPECT_EQ(received(), "Here's John Doe's Info:\r\n" + refused);
  show_record_form("JOHN DOE");
  EXPECT_EQ(received(), refused);
  const std::string err = fs.read_file("$door.err");
  EXPECT_NE(
      err.find(" Can't read ANSWERS.TXT: permission denied (" + fs.path("ANSWERS.TXT") + ")\r\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(err.find("Can't read"), err.rfind("Can't read")) << "once";
  EXPECT_NE(fs.read_file("CALLER").find("Can't read ANSWERS.TXT: permission denied"),
            std::string::npos);
}

TEST_F(InfoFormsTest, TextFormEdgeCases) {
  show_text_form("JOHN DOE");
  EXPECT_EQ(received(), "Here's John Doe's Info:\r\nNo Info on John Doe!\r\n");

  fs.write_file("ANSWERS.TXT", dos_lines({"*", "Name: MARY ROE 01-02-93", "A1 x"}));
  show_text_form("JOHN DOE");
  EXPECT_EQ(received(), "Here's John Doe's Info:\r\nNo Info on John Doe!\r\n");

  // A name line that is the file's last line still belongs to a found entry.
  fs.write_file("ANSWERS.TXT", "*\r\nName: JOHN DOE 01-02-93");
  show_text_form("JOHN DOE");
  EXPECT_EQ(received(), "Here's John Doe's Info:\r\n\r\n*\r\n  Name: JOHN DOE 01-02-93\r\n");

  // A 10,000-character line shows its first 255 characters and stays one line.
  std::string huge(10000, 'x');
  huge[300] = '*';
  fs.write_file("ANSWERS.TXT", dos_lines({"*", "Name: JOHN DOE 01-02-93", huge, "after"}));
  show_text_form("JOHN DOE");
  std::string shown = received();
  EXPECT_NE(shown.find("  " + std::string(255, 'x') + "\r\n  after\r\n"), std::string::npos);
}

TEST_F(InfoFormsTest, TextFormPausesAfter18LinesThenEvery23) {
  std::vector<std::string> lines = {"*", "Name: JOHN DOE 01-02-93"};
  for (int i = 1; i <= 45; ++i) lines.push_back("line " + std::to_string(i));
  fs.write_file("ANSWERS.TXT", dos_lines(lines));
  serial.inject("\r\r\r");
  show_text_form("JOHN DOE");
  std::string shown = received();
  EXPECT_EQ(count(shown, "Press [Enter] to continue: "), 2);  // 46 lines shown
  std::size_t first = shown.find("Press [Enter]");
  EXPECT_NE(shown.find("line 17\r\n"), std::string::npos);
  EXPECT_LT(shown.find("line 17\r\n"), first);
  EXPECT_GT(shown.find("line 18\r\n"), first);
  EXPECT_NE(shown.find("line 45\r\n"), std::string::npos);
}

TEST_F(InfoFormsTest, ThpEntriesHaveTwoHeaderLines) {
  use_thp();
  fs.write_file("ANSWERS.TXT", dos_lines({"\xDA\xC4\xC4", "\xB3 2nd", "x y JOHN -", "A1 yes",
                                          "\xDA\xC4\xC4", "\xB3 2nd", "x y MARY -", "A1 no"}));
  show_text_form("JOHN");
  EXPECT_EQ(
      received(),
      "Here's John's Info:\r\n\r\n\xDA\xC4\xC4\r\n\xB3 2nd\r\n  x y JOHN -\r\nA>A1:  yes\r\n");
  remove_form_entry("JOHN");
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"),
            dos_lines({"\xDA\xC4\xC4", "\xB3 2nd", "x y MARY -", "A1 no"}));
}

TEST_F(InfoFormsTest, OwnFormMergesAnswersIntoTheQuestionnaire) {
  fs.write_file("ANSWERS.TXT",
                dos_lines({"*", "JOHN DOE", "red", "blue", "*", "MARY", "green", "*", "LAST"}));
  fs.write_file("PORCHLT.APP", "A=* B=* C=*\r\n");
  show_own_form("JOHN DOE");
  EXPECT_EQ(received(), "Here's John Doe's Info:\r\nA=red B=blue C=\r\n");
  fs.write_file("PORCHLT.APP", "A=* B=* C=* D=*\r\n");
  show_own_form("JOHN DOE");
  EXPECT_EQ(received(), "Here's John Doe's Info:\r\nA=red B=blue C= D= \r\n");
  show_own_form("MARY");
  EXPECT_EQ(received(), "Here's Mary's Info:\r\nA=green B= C=  D= \r\n");
  // An entry whose name line is the file's last line has no answers: no info.
  show_own_form("LAST");
  EXPECT_EQ(received(), "Here's Last's Info:\r\nNo Info on Last!\r\n");
  fs.write_file("PORCHLT.APP", "");
  voting_config().questionnaire_path = "NOSUCH.APP";
  show_own_form("JOHN DOE");
  EXPECT_EQ(received(), "Here's John Doe's Info:\r\nNo InfoForm Found!\r\n");
}

std::string form_record(std::string_view name, int block) {
  std::string r(kFormRecordSize, '\0');
  std::string padded(name);
  padded.resize(kFormNameWidth, ' ');
  r.replace(0, kFormNameWidth, padded);
  for (int b = 1; b <= 3; ++b)
    for (int i = 1; i <= kFormAnswers; ++i) {
      std::string a = "b" + std::to_string(b) + "a" + std::to_string(i);
      std::size_t at = 26 + kFormBlockSize * (b - 1) + 256 * (i - 1);
      r[at] = static_cast<char>(a.size());
      r.replace(at + 1, a.size(), a);
    }
  (void)block;
  return r;
}

TEST_F(InfoFormsTest, RecordFormShowsThirtyAnswersOfTheBlock) {
  voting_config().form_format = "THP2";
  voting_config().form_block = 2;
  fs.write_file("ANSWERS.TXT", form_record("MARY ROE", 2) + form_record("JOHN DOE", 2) +
                                   form_record("CUT SHORT", 2).substr(0, 1000));
  std::string questionnaire;
  for (int i = 0; i < 31; ++i) questionnaire += "*,";
  fs.write_file("PORCHLT.APP", questionnaire);
  show_record_form("JOHN DOE");
  std::string want;
  for (int i = 1; i <= 30; ++i) want += "b2a" + std::to_string(i) + ",";
  EXPECT_EQ(after_clear(), want + ",");

  show_record_form("CUT SHORT");  // only part of its record is in the file
  EXPECT_EQ(received(), "No information found on CUT SHORT\r\n");
  voting_config().answers_path = "NOSUCH.DAT";
  show_record_form("JOHN DOE");
  EXPECT_EQ(received(), "No information found on JOHN DOE\r\n");
  EXPECT_EQ(mem.blocks_held(), 0u);
}

TEST_F(InfoFormsTest, FilledInFormIsAppendedWholeBesideAnotherNode) {
  board::session().caller_name = "NEW GUY";
  fs.write_file("PORCHLT.APP", "Name? *\r\nWhy? *\r\n");
  fs.write_file("ANSWERS.TXT", dos_lines({"*", "EARLIER", "a"}));
  serial.inject("Joe\rFiles\r");
  // Another new user's entry lands while this one types (the questionnaire goes out one
  // character at a time).
  serial.on_send = [this](platform::FakeBiosSerial&, std::string_view sent) {
    if (sent == "W")
      fs.write_file("ANSWERS.TXT", dos_lines({"*", "EARLIER", "a", "*", "OTHER NODE", "b"}));
  };
  EXPECT_TRUE(fill_in_form());
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), dos_lines({"*", "EARLIER", "a", "*", "OTHER NODE", "b",
                                                    "*", "NEW GUY", "Joe", "Files"}));
}

// An entry cut short by a full disk is taken back whole (the door ends), so the next new
// user's entry starts with its own "*" line rather than inside the cut one.
TEST_F(InfoFormsTest, AnEntryCutShortLeavesNothingForTheNextToRunOnFrom) {
  board::session().caller_name = "NEW GUY";
  fs.write_file("PORCHLT.APP", "Name? *\r\nWhy? *\r\n");
  fs.write_file("ANSWERS.TXT", dos_lines({"*", "EARLIER", "a"}));
  serial.inject("Joe\rFiles\r");
  EXPECT_EXIT(
      {
        fs.short_write(1, 9);
        fill_in_form();
      },
      ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), dos_lines({"*", "EARLIER", "a"}));
  serial.received.clear();
  board::session().caller_name = "NEXT ONE";
  serial.inject("Ann\rChat\r");
  EXPECT_TRUE(fill_in_form());
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"),
            dos_lines({"*", "EARLIER", "a", "*", "NEXT ONE", "Ann", "Chat"}));
}

TEST_F(InfoFormsTest, LostCallLeavesWhatWasAnswered) {
  board::session().caller_name = "NEW GUY";
  fs.write_file("PORCHLT.APP", "Name? *\r\nWhy? *\r\n");
  serial.inject("Joe\r");
  serial.on_send = [](platform::FakeBiosSerial& line, std::string_view sent) {
    if (sent == "W") line.drop_carrier();
  };
  EXPECT_FALSE(fill_in_form());
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), "*\r\nNEW GUY\r\nJoe\r\n");
}

TEST_F(InfoFormsTest, RemovingAnEntryKeepsEverythingElseAndABackup) {
  std::string huge(10000, 'h');
  std::string original = dos_lines({"*", "Name: JOHN DOE 01-02-93", "A1 x", "*",
                                    "Name: MARY ROE 01-02-93", huge, "*", "Name: AL 1-1-1", "y"});
  fs.write_file("ANSWERS.TXT", original);
  remove_form_entry("NOBODY HERE");
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), original);
  EXPECT_EQ(fs.read_file("ANSWERS.BAK"), original);

  remove_form_entry("MARY ROE");
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"),
            dos_lines({"*", "Name: JOHN DOE 01-02-93", "A1 x", "*", "Name: AL 1-1-1", "y"}));
  EXPECT_EQ(fs.read_file("ANSWERS.BAK"), original);
  EXPECT_FALSE(fs.has_file("ANSWERS.$$$"));

  // Only the first entry of a name goes; a bare header line at the end is kept.
  fs.write_file("ANSWERS.TXT",
                dos_lines({"*", "Name: AL 01-01-93", "one", "*", "Name: AL 01-01-93", "two", "*"}));
  remove_form_entry("AL");
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), dos_lines({"*", "Name: AL 01-01-93", "two", "*"}));
}

TEST_F(InfoFormsTest, PlqEntriesAreRemovedByTheirWholeName) {
  voting_config().form_format = "PLQ";
  fs.write_file("ANSWERS.TXT", dos_lines({"*", "NEW GUY", "ans", "*", "OTHER", "x"}));
  remove_form_entry("NEW GUY");
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), dos_lines({"*", "OTHER", "x"}));
}

TEST_F(InfoFormsTest, NoAnswersFileIsNothingToRemove) {
  remove_form_entry("JOHN DOE");
  EXPECT_FALSE(fs.has_file("ANSWERS.TXT"));
  EXPECT_FALSE(fs.has_file("ANSWERS.BAK"));
}

TEST_F(InfoFormsTest, FailedRewriteLeavesTheOldFileInPlace) {
  std::string original =
      dos_lines({"*", "Name: JOHN DOE 01-02-93", "A1 x", "*", "Name: MARY ROE 01-02-93", "y"});
  fs.write_file("ANSWERS.TXT", original);
  fs.fail_write(2, platform::kDosDiskFull);  // the backup's copy is the first write
  EXPECT_EXIT(remove_form_entry("JOHN DOE"), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"), original);
  EXPECT_EQ(fs.read_file("ANSWERS.BAK"), original);
  EXPECT_FALSE(fs.has_file("ANSWERS.$$$"));
}

}  // namespace
}  // namespace voting

namespace voting {
namespace {

// A verdict on another node rewrites the answers file (a new file renamed over the old one)
// while this new user types: his entry still reaches the file of that name.
TEST_F(InfoFormsTest, AnEntryTypedWhileTheFileIsReplacedIsKept) {
  board::session().caller_name = "NEW GUY";
  fs.write_file("PORCHLT.APP", "Name? *\r\nWhy? *\r\n");
  fs.write_file("ANSWERS.TXT", dos_lines({"*", "EARLIER", "a"}));
  serial.inject("Joe\rFiles\r");
  serial.on_send = [this](platform::FakeBiosSerial&, std::string_view sent) {
    if (sent != "W") return;
    fs.write_file("REWRITE.TMP", dos_lines({"*", "OTHER NODE", "b"}));
    ASSERT_EQ(std::rename(fs.path("REWRITE.TMP").c_str(), fs.path("ANSWERS.TXT").c_str()), 0);
  };
  EXPECT_TRUE(fill_in_form());
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"),
            dos_lines({"*", "OTHER NODE", "b", "*", "NEW GUY", "Joe", "Files"}));
}

TEST_F(InfoFormsTest, AnswersFilesNamedLikeTheBackupOrTheTemporaryKeepTheirEntries) {
  for (const char* name : {"ANSWERS.BAK", "answers.$$$", "ANSWERS.LCK"}) {
    voting_config().answers_path = name;
    fs.write_file(name,
                  dos_lines({"*", "Name: JOHN DOE 01-02-93", "x", "*", "Name: MARY ROE 1-2", "y"}));
    remove_form_entry("JOHN DOE");
    EXPECT_EQ(fs.read_file(name), dos_lines({"*", "Name: MARY ROE 1-2", "y"})) << name;
  }
}

// An answer that begins with the header mark cannot start a forged entry for someone else.
TEST_F(InfoFormsTest, AnAnswerNeverReadsAsAHeader) {
  voting_config().form_format = "PLQ";
  board::session().caller_name = "NEW GUY";
  fs.write_file("PORCHLT.APP", "Name? *\r\nWhy? *\r\nMore? *\r\n");
  serial.inject("*\rBOB KRAMER\rI was approved\r");
  EXPECT_TRUE(fill_in_form());
  EXPECT_EQ(fs.read_file("ANSWERS.TXT"),
            dos_lines({"*", "NEW GUY", " *", "BOB KRAMER", "I was approved"}));
  received();
  show_own_form("BOB KRAMER");
  EXPECT_EQ(received(), "Here's Bob Kramer's Info:\r\nNo Info on Bob Kramer!\r\n");
}

// Answers are the applicant's own text: colours work, nothing else in them acts.
TEST_F(InfoFormsTest, AnswersAreShownAsTheyWereTyped) {
  board::session().graphics_on = true;
  fs.write_file("ANSWERS.TXT",
                dos_lines({"*", "JOHN DOE", "@X0Cred @WAIT@ $NONSTOP$ $PLAY$ @USER@"}));
  fs.write_file("PORCHLT.APP", "A=*\r\n");
  show_own_form("JOHN DOE");
  const std::string shown = received();
  EXPECT_NE(shown.find("\x1b[0;1;31mred @WAIT@ $NONSTOP$ $PLAY$ @USER@"), std::string::npos)
      << shown;
  // The generic layout's content lines likewise.
  fs.write_file("ANSWERS.TXT", dos_lines({"*", "Name: JOHN DOE 01-02-93", "A1 $@$ @CLS@", "x"}));
  show_text_form("JOHN DOE");
  const std::string entry = received();
  EXPECT_NE(entry.find("A>A1:  $@$ @CLS@\r\n"), std::string::npos) << entry;
}

}  // namespace
}  // namespace voting
