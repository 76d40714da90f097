// The voting configuration file: every field in its line, the two tails, the derived
// values, and the files that stop the door (short, not a number, a bad answer block).
#include "voting/config.h"

#include <algorithm>

#include "voting/door_files_fixture.h"

namespace voting {
namespace {

class ConfigTest : public DoorFilesTest {
 protected:
  // A full generic 21-line file; `changes` replaces lines by number (1-based).
  static std::vector<std::string> generic_lines() {
    return {"I",         "TEXT", "C:\\PCB\\NEWASK",
            "VOTES.LOG", "10",   "20",
            "5",         "3",    "30",
            "0",         "15",   "Y",
            "N",         "Y",    "N",
            "Y",         "@X0E", "@X0B",
            ": ",        " - ",  "   "};
  }
  void read(const std::vector<std::string>& lines, std::string_view raw_tail = "") {
    fs.write_file("PORCHLT.CNF", dos_lines(lines) + std::string(raw_tail));
    board::session().config_path = "PORCHLT.CNF";
    read_voting_config();
  }
  // Runs read_voting_config in a child and returns what it left in the error log.
  std::string fatal_message(const std::vector<std::string>& lines) {
    fs.write_file("PORCHLT.CNF", dos_lines(lines));
    fs.write_file("$door.err", "");
    board::session().config_path = "PORCHLT.CNF";
    EXPECT_EXIT(read_voting_config(), ::testing::ExitedWithCode(99), "");
    return fs.has_file("$door.err") ? fs.read_file("$door.err") : std::string();
  }
};

TEST_F(ConfigTest, GenericFileFillsEveryField) {
  read(generic_lines());
  const VotingConfig& c = voting_config();
  EXPECT_EQ(c.form_format, "TEXT");
  EXPECT_EQ(c.answers_path, "C:\\PCB\\NEWASK");
  EXPECT_EQ(c.log_path, "VOTES.LOG");
  EXPECT_EQ(c.new_user_level, 10);
  EXPECT_EQ(c.voting_level, 20);
  EXPECT_EQ(c.yea_needed, 5);
  EXPECT_EQ(c.nay_needed, 3);
  EXPECT_EQ(c.accepted_level, 30);
  EXPECT_EQ(c.denied_level, 0);
  EXPECT_EQ(c.donation_level, 15);
  EXPECT_TRUE(c.mark_for_deletion);
  EXPECT_FALSE(c.log_off_new_users);
  EXPECT_TRUE(c.votes_decide);
  EXPECT_FALSE(c.ask_donation);
  EXPECT_TRUE(c.remove_answers);
  EXPECT_EQ(c.answer_prefix, "@X0E");
  EXPECT_EQ(c.question_prefix, "@X0B");
  EXPECT_EQ(c.answer_separator, ": ");
  EXPECT_EQ(c.question_separator, " - ");
  EXPECT_EQ(c.line_prefix, "   ");
  EXPECT_EQ(c.questionnaire_path, "PORCHLT.APP");
  EXPECT_EQ(c.header_mark, '*');
  EXPECT_FALSE(c.skip_extra_token);
  EXPECT_EQ(c.dash_char, '-');
  EXPECT_EQ(c.header_lines, 1);
}

TEST_F(ConfigTest, Thp2TailHasBlockAndQuestionnaire) {
  read({"I", "THP2", "FORMS.DAT", "VOTES.LOG", "10", "20", "5", "3", "30", "0", "15", "Y", "N", "Y",
        "N", "2", "C:\\PCB\\NEWQUES"});
  const VotingConfig& c = voting_config();
  EXPECT_EQ(c.form_block, 2);
  EXPECT_EQ(c.questionnaire_path, "C:\\PCB\\NEWQUES");
  EXPECT_FALSE(c.remove_answers);
  EXPECT_EQ(c.header_mark, '*');
  EXPECT_EQ(c.header_lines, 1);
}

TEST_F(ConfigTest, ThpDerivesTheBoxCornerHeader) {
  auto lines = generic_lines();
  lines[1] = "THP";
  read(lines);
  EXPECT_EQ(voting_config().header_mark, 218);
  EXPECT_TRUE(voting_config().skip_extra_token);
  EXPECT_EQ(voting_config().header_lines, 2);
  // Only "THP2" exactly is the record layout; "thp2" reads the text tail.
  lines[1] = "thp2";
  read(lines);
  EXPECT_EQ(voting_config().questionnaire_path, "PORCHLT.APP");
  EXPECT_EQ(voting_config().answer_prefix, "@X0E");
  EXPECT_EQ(voting_config().header_mark, '*');
}

TEST_F(ConfigTest, YesNoLines) {
  struct Case {
    const char* text;
    bool line12, line16;
  } cases[] = {{"Y", true, true},  {"yes", true, false}, {"y", true, false}, {"N", false, false},
               {"", false, false}, {" Y", false, false}, {"Yup", true, true}};
  for (const Case& k : cases) {
    auto lines = generic_lines();
    lines[11] = k.text;
    lines[15] = k.text;
    read(lines);
    EXPECT_EQ(voting_config().mark_for_deletion, k.line12) << '"' << k.text << '"';
    EXPECT_EQ(voting_config().remove_answers, k.line16) << '"' << k.text << '"';
  }
}

TEST_F(ConfigTest, NumbersKeepTheirLowEightBits) {
  struct Case {
    const char* text;
    int stored;
  } cases[] = {{"300", 44}, {"  12", 12}, {"7 votes", 7}, {"255", 255},
               {"256", 0},  {"-1", 255},  {"0", 0},       {"\t9", 9}};
  for (const Case& k : cases) {
    auto lines = generic_lines();
    lines[4] = k.text;
    read(lines);
    EXPECT_EQ(voting_config().new_user_level, k.stored) << '"' << k.text << '"';
  }
}

TEST_F(ConfigTest, TextsAreCutAndLineEndsMayBeBare) {
  auto lines = generic_lines();
  lines[16] = "@X0E>>>>>>>>>>>>>>";  // 18 characters
  lines[2] = std::string(300, 'P');
  std::string text;
  for (const std::string& l : lines) text += l + "\n";  // LF only
  fs.write_file("PORCHLT.CNF", text);
  board::session().config_path = "PORCHLT.CNF";
  read_voting_config();
  EXPECT_EQ(voting_config().answer_prefix, "@X0E>>>>>>");
  EXPECT_EQ(voting_config().answers_path.size(), 255u);
  // The rest of the long line was skipped, not taken as the next line.
  EXPECT_EQ(voting_config().log_path, "VOTES.LOG");
}

TEST_F(ConfigTest, LastLineWithoutLineEndIsRead) {
  auto lines = generic_lines();
  lines.pop_back();
  read(lines, "zz");
  EXPECT_EQ(voting_config().line_prefix, "zz");
}

TEST_F(ConfigTest, FilesTheDoorCannotRunOnAreFatalAndNamed) {
  auto short_file = generic_lines();
  short_file.resize(18);
  EXPECT_NE(fatal_message(short_file).find("PORCHLT.CNF ends before line 19"), std::string::npos);

  auto letters = generic_lines();
  letters[6] = "five";
  EXPECT_NE(fatal_message(letters).find("PORCHLT.CNF line 7"), std::string::npos);

  auto empty_number = generic_lines();
  empty_number[9] = "";
  EXPECT_NE(fatal_message(empty_number).find("PORCHLT.CNF line 10"), std::string::npos);

  std::vector<std::string> thp2 = {"I", "THP2", "F", "L", "1", "2", "3", "4", "5",
                                   "6", "7",    "Y", "Y", "Y", "Y", "4", "Q"};
  EXPECT_NE(fatal_message(thp2).find("PORCHLT.CNF line 16"), std::string::npos);
  thp2[15] = "0";
  EXPECT_NE(fatal_message(thp2).find("PORCHLT.CNF line 16"), std::string::npos);

  // A THP2 file of 16 lines lacks its questionnaire.
  thp2[15] = "3";
  thp2.pop_back();
  EXPECT_NE(fatal_message(thp2).find("ends before line 17"), std::string::npos);
}

// A file that is missing or cannot be read is named with where it was looked for, never
// reported as a bare run-time error.
TEST_F(ConfigTest, MissingOrUnreadableFileIsFatalAndNamed) {
  struct Case {
    const char* path;
    bool directory;  // the name is a directory: it exists but cannot be read as a file
  } cases[] = {{"NONE", false}, {"CONF\\PORCHLT.CNF", false}, {"ADIR", true}};
  fs.make_dir("ADIR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fs.write_file("$door.err", "");
    board::session().config_path = c.path;
    EXPECT_EXIT(read_voting_config(), ::testing::ExitedWithCode(99), "");
    const std::string log = fs.read_file("$door.err");
    std::string host = fs.dir() + "/" + c.path;
    std::replace(host.begin(), host.end(), '\\', '/');
    EXPECT_NE(log.find(std::string("Error: [10,000] Can't open: ") + c.path + " (looked for at " +
                       host + ")"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Runtime error"), std::string::npos) << log;
  }
}

// The checker reads the file the same way and is told the first problem instead.
TEST_F(ConfigTest, ParseReportsTheFirstProblemWithoutEndingTheDoor) {
  auto lines = generic_lines();
  lines[6] = "five";
  lines.resize(12);
  fs.write_file("PORCHLT.CNF", dos_lines(lines));
  VotingConfig c;
  const ConfigResult r = parse_voting_config("PORCHLT.CNF", c);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.problem, "PORCHLT.CNF line 7: \"five\" is not a number");
  EXPECT_FALSE(parse_voting_config("MISSING.CNF", c).opened);
  fs.write_file("PORCHLT.CNF", dos_lines(generic_lines()));
  EXPECT_EQ(parse_voting_config("PORCHLT.CNF", c).problem, "");
  EXPECT_EQ(c.log_path, "VOTES.LOG");
}

}  // namespace
}  // namespace voting
