// The prompt translation table on fake files: which file is found, which pairs are kept, the
// one replacement per text, the braces echo with PROTRNS on, and files with an odd line.
#include "console/translate.h"

#include <string>
#include <vector>

#include "console/caller_line_fixture.h"
#include "line/text_reader.h"

namespace console {
namespace {

class TranslateTest : public CallerLineTest {
 protected:
  void SetUp() override {
    CallerLineTest::SetUp();
    line::reset_text_reader();
  }
  // Loads PROTRNS (or `name`) and gives the from-texts of the list, front first.
  std::vector<std::string> load(std::string_view name = "PROTRNS") {
    load_translations(name);
    std::vector<std::string> froms;
    for (const TranslationPair& p : translation_state().translation_list)
      froms.emplace_back(p.from_text.view());
    return froms;
  }
  static std::string translated(std::string_view text) {
    Text t(text);
    translate_prompt(t);
    return t.str();
  }
};

TEST_F(TranslateTest, NoFileMeansNoTranslation) {
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(translated("Vote on whom? "), "Vote on whom? ");
  EXPECT_EQ(received(), "");
}

TEST_F(TranslateTest, ReplacesOnlyTheMatchInsideThePrompt) {
  files.write_file("PROTRNS", "Vote on whom?\r\nWho gets your vote?\r\n");
  load();
  EXPECT_EQ(translated("$GRAY$Vote on whom? [$WHITE$Abort$GRAY$] => "),
            "$GRAY$Who gets your vote? [$WHITE$Abort$GRAY$] => ");
  EXPECT_EQ(translated("vote on whom?"), "vote on whom?");  // case counts
  EXPECT_EQ(files.open_handles(), 0);
}

TEST_F(TranslateTest, TheLaterPairWinsAndOnlyOnePairIsAppliedOnce) {
  files.write_file("PROTRNS",
                   "Vote\nBallot\n"
                   "Vote\nPoll\n"
                   "Yes\nNo\n"
                   "No\nNever\n");
  EXPECT_EQ(load(), (std::vector<std::string>{"No", "Yes", "Vote", "Vote"}));
  EXPECT_EQ(translated("Vote on whom?"), "Poll on whom?");
  EXPECT_EQ(translated("Yes or Yes"), "No or Yes");  // the first occurrence only
  // "Yes" becomes "No", which the newer "No" pair does not turn into "Never".
  EXPECT_EQ(translated("Yes!"), "No!");
}

TEST_F(TranslateTest, EqualLinesAndEmptyFromLinesAreIgnored) {
  files.write_file("PROTRNS", "\nSomething\nSame\nSame\nKeep\n\n");
  EXPECT_EQ(load(), (std::vector<std::string>{"Keep"}));
  // A pair with an empty to-line removes its text.
  EXPECT_EQ(translated("Keep it"), " it");
}

TEST_F(TranslateTest, ALastLineWithoutItsPartnerPairsWithTheEndOfFileByte) {
  files.write_file("PROTRNS", "Vote\nBallot\nDangling\n");
  EXPECT_EQ(load(), (std::vector<std::string>{"Dangling", "Vote"}));
  EXPECT_EQ(translated("Dangling prompt"), "\x1a prompt");
  EXPECT_EQ(line::reader_eof(), true);
}

TEST_F(TranslateTest, TextsShorterThanThreeAreNeverTranslatedOrEchoed) {
  files.write_file("PROTRNS", "^K\nCtrl-K\nabc\nxyz\n");
  load();
  env.set("PROTRNS", "ON");
  EXPECT_EQ(translated("^K"), "^K");
  EXPECT_EQ(translated(""), "");
  EXPECT_EQ(received(), "");
  EXPECT_EQ(translated("abc"), "xyz");
  EXPECT_EQ(received(), "{abc}\r\n");
}

TEST_F(TranslateTest, ProtrnsOnEchoesThePromptInBracesBeforeTranslation) {
  files.write_file("PROTRNS", "Vote on whom?\nPick one:\n");
  load();
  env.set("PROTRNS", "on");
  EXPECT_EQ(translated("$GRAY$Vote on whom? @X0F"), "$GRAY$Pick one: @X0F");
  EXPECT_EQ(received(), "{$GRAY$Vote on whom? @X0F}\r\n");  // no macros, no colour codes
  env.set("PROTRNS", "OFF");
  translated("$GRAY$Vote on whom? ");
  EXPECT_EQ(received(), "");
}

TEST_F(TranslateTest, ResultIsCutAt255) {
  files.write_file("PROTRNS", "XYZ\n" + std::string(254, 'w') + "\n");
  load();
  std::string out = translated(std::string(100, 'a') + "XYZ" + std::string(100, 'b'));
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(out, std::string(100, 'a') + std::string(155, 'w'));
}

TEST_F(TranslateTest, FileSearchTriesThePlainNameBeforeTheSecurityLevelName) {
  struct Case {
    const char* name;                     // the name load_translations is given
    std::vector<std::string> files_made;  // each holds "<its own name>\nfound\n"
    int security;
    const char* found;  // the file whose pair was loaded, "" for none
  };
  const Case cases[] = {
      {"PROTRNS", {"020TRNS"}, 20, "020TRNS"},
      {"PROTRNS", {"PROTRNS", "020TRNS"}, 20, "PROTRNS"},
      {"PROTRNS", {"110TRNS"}, 110, "110TRNS"},
      {"PROTRNS", {"020TRNS"}, 30, ""},
      {"PROTRNS.TXT", {"PROTRNS"}, 20, "PROTRNS"},
      {"PROTRNS.TXT", {"PROTRNS.TXT", "PROTRNS"}, 20, "PROTRNS.TXT"},
      {"PROTRNS.TXT", {"020TRNS.TXT", "020TRNS"}, 20, "020TRNS.TXT"},
      {"PROTRNS.TXT", {"020TRNS"}, 20, "020TRNS"},
      {"SUB\\PROTRNS", {"SUB/020TRNS"}, 20, "SUB/020TRNS"},  // the directory stays in front
  };
  files.make_dir("SUB");
  for (const Case& c : cases) {
    for (const std::string& f : c.files_made) files.write_file(f, f + "\nfound\n");
    board::session().caller_security = static_cast<std::int16_t>(c.security);
    reset_translations();
    std::vector<std::string> froms = load(c.name);
    if (*c.found)
      EXPECT_EQ(froms, std::vector<std::string>{c.found}) << c.name << " -> " << c.found;
    else
      EXPECT_TRUE(froms.empty()) << c.name;
    for (const std::string& f : c.files_made) {
      std::string dos = f;
      for (char& ch : dos)
        if (ch == '/') ch = '\\';
      board::dos_delete(dos);
    }
  }
}

TEST_F(TranslateTest, AFileThatCannotBeOpenedLeavesTheListEmpty) {
  files.write_file("PROTRNS", "Vote\nBallot\n");
  files.fail_open(1, board::kErrAccessDenied, platform::FakeFiles::kForever);
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(translated("Vote on whom?"), "Vote on whom?");
}

}  // namespace
}  // namespace console
