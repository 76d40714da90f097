// The voting door's text routines (padding, centring, case, words, names) and its backup,
// delete and empty-file routines on fake files.
#include "voting/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/dos_files.h"
#include "board/errors.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"

namespace voting {
namespace {

TEST(TextUtils, NumberAndRealTexts) {
  EXPECT_EQ(number_text(0), "0");
  // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit int, and the
  // minus sign would be applied only after that literal was read.
  EXPECT_EQ(number_text(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(number_text(65536), "65536");
  EXPECT_EQ(real_text(66.6666, 2), "66.67");
  EXPECT_EQ(real_text(100.0, 2), "100.00");
  EXPECT_EQ(real_text(2.5, 0), "3");
  EXPECT_EQ(real_text(0.125, 2), "0.13");     // an exact tie rounds away from zero
  EXPECT_EQ(real_text(1.005, 2), "1.00");     // 1.005 is stored a little below the tie
  EXPECT_EQ(real_text(99.995, 2), "100.00");  // and 99.995 a little above: the carry runs on
  // Rounding works on the absolute value and the sign is put back last, so -2.5 goes through 3 to
  // -3.
  EXPECT_EQ(real_text(-2.5, 0), "-3");
  // The sign is added only when a digit other than 0 is left after rounding: here the digits are
  // 000, so no "-0.00" appears.
  EXPECT_EQ(real_text(-0.001, 2), "0.00");
  // 1e300 has 301 integer digits, of which the returned text keeps 255.
  EXPECT_EQ(real_text(1e300, 0).size(), 255u);
  EXPECT_EQ(real_text(1.0, -3), "1");  // a negative count of decimals is none
}

TEST(TextUtils, PaddingGivesExactlyTheWidth) {
  struct Row {
    Text got;
    const char* want;
  };
  // When centring cannot be even, the right side gets the extra fill: "AB" in 5 has (5 - 2) / 2 =
  // 1 blank before it and 2 after. Text too long for the width is cut from both ends by the same
  // halving, so "ABCDE" in 2 starts at offset (5 - 2) / 2 = 1 and gives "BC".
  const Row rows[] = {
      {pad_right("ABC", 5, ' '), "ABC  "},    {pad_right("ABC", 2, ' '), "AB"},
      {pad_right("", 3, '.'), "..."},         {pad_right("ABC", 0, ' '), ""},
      {pad_right("ABC", -4, ' '), ""},        {pad_left("42", 8, ' '), "      42"},
      {pad_left("12345", 3, '0'), "123"},     {pad_left("7", 3, '0'), "007"},
      {centre_text("AB", 5, ' '), " AB  "},   {centre_text("AB", 6, '*'), "**AB**"},
      {centre_text("ABCDEF", 3, ' '), "BCD"}, {centre_text("ABCDE", 2, ' '), "BC"},
      {centre_text("ABC", 3, ' '), "ABC"},    {centre_text("", 4, '-'), "----"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
  EXPECT_EQ(pad_right("X", 300, ' ').size(), 255u);
}

TEST(TextUtils, RepeatChar) {
  EXPECT_EQ(repeat_char(0, '='), "");
  EXPECT_EQ(repeat_char(-1, '='), "");
  EXPECT_EQ(repeat_char(3, '='), "===");
  EXPECT_EQ(repeat_char(80, '=').size(), 80u);
  EXPECT_EQ(repeat_char(81, '='), "=");
}

TEST(TextUtils, CaseChangesLettersOnly) {
  EXPECT_EQ(upper_text("abc xyz-09\x84"), "ABC XYZ-09\x84");  // CP437 a-umlaut stays
  EXPECT_EQ(lower_text("ABC XYZ-09\x8E"), "abc xyz-09\x8E");
}

TEST(TextUtils, TrimBlanks) {
  Text t("   SMITH");
  trim_leading_blanks(t);
  EXPECT_EQ(t, "SMITH");
  t = " ";
  trim_leading_blanks(t);
  EXPECT_EQ(t, " ");  // a single blank stays
  // Trimming stops at one remaining character, so four blanks lose three.
  t = "    ";
  trim_leading_blanks(t);
  EXPECT_EQ(t, " ");
  t = "\tX";
  trim_leading_blanks(t);
  EXPECT_EQ(t, "\tX");  // only blanks are trimmed

  EXPECT_EQ(trim_trailing_blanks("SMITH"), "SMITH");
  EXPECT_EQ(trim_trailing_blanks("SMITH  "), "SMITH");
  EXPECT_EQ(trim_trailing_blanks("    "), "");
  EXPECT_EQ(trim_trailing_blanks(""), "");
}

TEST(TextUtils, TakeTokenTakesOneWordAndOneSeparator) {
  struct Row {
    const char* in;
    const char* word;
    const char* rest;
  };
  // Only one separator goes with the word, so the second blank before SMITH stays in the rest. A
  // lone blank survives the trimming but then ends an empty word and is removed as its separator;
  // this lets a loop that takes tokens until the text is empty come to an end.
  const Row rows[] = {
      {"JOHN SMITH", "JOHN", "SMITH"},
      {"   JOHN  SMITH", "JOHN", " SMITH"},
      {",ABC", "", "ABC"},
      {";ABC", "", "ABC"},
      {"ONE,TWO", "ONE", "TWO"},
      {"WORD", "WORD", ""},
      {" ", "", ""},
      {"", "", ""},
      {"A\tB", "A", "B"},
  };
  for (const Row& r : rows) {
    Text t(r.in);
    EXPECT_EQ(take_token(t), r.word) << r.in;
    EXPECT_EQ(t, r.rest) << r.in;
    EXPECT_EQ(first_word(r.in), r.word) << r.in;
  }
}

TEST(TextUtils, StripSeparatorsJoinsTheWords) {
  EXPECT_EQ(strip_separators("JOHN Q. SMITH"), "JOHNQ.SMITH");
  // Neighbouring separators yield empty words that add nothing to the result: the calls give "",
  // "", "A", "B", "", "C" and "".
  EXPECT_EQ(strip_separators(" ,;A, B ;C  "), "ABC");
  EXPECT_EQ(strip_separators(""), "");
  EXPECT_EQ(strip_separators("   "), "");
}

TEST(TextUtils, ProperNameCapitalisesTheFirstLetterOfEachBlankSeparatedWord) {
  struct Row {
    const char* in;
    const char* out;
  };
  // Only a blank begins a new word, so the letters after '-' and the apostrophe stay small. A
  // digit does not use up the word start: in "1ST" the S is still raised, and the T after it is
  // not.
  const Row rows[] = {
      {"mARY-aNN sMITH", "Mary-ann Smith"},
      {"JOHN O'BRIEN", "John O'brien"},
      {"1ST PLACE", "1St Place"},
      {"  LEADING  BLANKS", "  Leading  Blanks"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(proper_name(r.in), r.out) << r.in;
}

TEST(TextUtils, StripExtensionKeepsTheDirectory) {
  EXPECT_EQ(strip_extension("C:\\X\\ANSWERS.TXT"), "C:\\X\\ANSWERS");
  EXPECT_EQ(strip_extension("ANSWERS"), "ANSWERS");
  EXPECT_EQ(strip_extension("C:\\V1.5\\ANSWERS"), "C:\\V1.5\\ANSWERS");
  EXPECT_EQ(strip_extension("A.B.C"), "A.B");
}

// The lines outlive each test because the static is shared by the whole run, so SetUp has to clear
// them before a test counts reports.
std::vector<std::string>& dos_reports() {
  static std::vector<std::string> lines;
  return lines;
}

class TextUtilsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drive C is mapped to the fake directory, so "C:\\X\\ANSWERS.TXT" and "X/ANSWERS.TXT" name
    // the same file in the tests below.
    env.set("PORCHLIGHT_DRIVE_C", fs.dir());
    board::reset_dos_files();
    board::dos_file_state().report_hook = [](std::string_view line) {
      dos_reports().emplace_back(line);
    };
    dos_reports().clear();
  }
  // Runs before the fixture's members are destroyed, so the DOS layer is reset while the fakes
  // still exist.
  void TearDown() override { board::reset_dos_files(); }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles fs;
};

TEST_F(TextUtilsFiles, MakeBackupReplacesAnOlderBackup) {
  fs.make_dir("X");
  fs.write_file("X/ANSWERS.TXT", "new answers\r\n");
  fs.write_file("X/ANSWERS.BAK", "old backup\r\n");
  Text path("C:\\X\\ANSWERS.TXT");
  make_backup(path);
  EXPECT_EQ(path, "C:\\X\\ANSWERS.BAK");
  EXPECT_FALSE(fs.has_file("X/ANSWERS.TXT"));
  EXPECT_EQ(fs.read_file("X/ANSWERS.BAK"), "new answers\r\n");

  Text plain("FORM");  // no extension: the backup is FORM.BAK
  fs.write_file("FORM", "x");
  make_backup(plain);
  EXPECT_EQ(plain, "FORM.BAK");
  EXPECT_TRUE(fs.has_file("FORM.BAK"));
  // Covers both backups: the second one tries to delete a FORM.BAK that does not exist, and that
  // must not be reported.
  EXPECT_TRUE(dos_reports().empty());
}

TEST_F(TextUtilsFiles, MakeBackupOfAMissingFileStopsTheDoor) {
  // The block runs in a child process, so neither the flag set in it nor the exit reaches the
  // other tests.
  EXPECT_EXIT(
      {
        board::error_state().in_fatal = true;  // end at the fatal path's door, exit code 99
        Text path("NOSUCH.TXT");
        make_backup(path);
      },
      ::testing::ExitedWithCode(99), "");
}

TEST_F(TextUtilsFiles, DeleteIfExists) {
  EXPECT_FALSE(delete_if_exists("BALLOT.DAT"));
  EXPECT_TRUE(dos_reports().empty());  // a missing file is the normal case
  fs.write_file("BALLOT.DAT", "votes");
  EXPECT_TRUE(delete_if_exists("BALLOT.DAT"));
  EXPECT_FALSE(fs.has_file("BALLOT.DAT"));
  // The file is opened to see whether it exists, and that handle must be closed before the delete.
  EXPECT_EQ(fs.open_handles(), 0);
}

TEST_F(TextUtilsFiles, CreateEmptyFileCreatesOrEmpties) {
  EXPECT_TRUE(create_empty_file("NEW.TXT"));
  EXPECT_TRUE(fs.has_file("NEW.TXT"));
  EXPECT_EQ(fs.read_file("NEW.TXT"), "");
  fs.write_file("OLD.TXT", "something");
  EXPECT_TRUE(create_empty_file("OLD.TXT"));
  EXPECT_EQ(fs.read_file("OLD.TXT"), "");
  EXPECT_EQ(fs.open_handles(), 0);

  fs.fail_create(1, board::kErrAccessDenied);
  EXPECT_FALSE(create_empty_file("DENIED.TXT"));
  // An assertion that ends the test here keeps the next line from indexing an empty list.
  ASSERT_EQ(dos_reports().size(), 1u);
  EXPECT_EQ(dos_reports()[0], " DOS error [ACCESS DENIED] on file [DENIED.TXT] during [CREAT]");
}

}  // namespace
}  // namespace voting
