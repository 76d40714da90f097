// Colour codes and named colours: the SGR bytes a caller with graphics receives, the empty
// sequences without graphics, and malformed codes.
#include "console/colours.h"

#include <gtest/gtest.h>

#include <string>

#include "board/session.h"
#include "console/console_state.h"

namespace console {
namespace {

// current_colour outlives a single call, so both states are reset before each test; graphics is
// then switched on because sgr_sequence gives nothing without it.
class ColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board::reset_session();
    reset_console_state();
    board::session().graphics_on = true;
  }
};

// The view is copied into a string first, since a literal and a string_view cannot be joined with
// +.
std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

// The foreground parameters come before the background ones: @X9A is "0", then ";1;32" for A, then
// ";5;44" for 9.
TEST_F(ColourTest, CodesGiveTheirSgrSequences) {
  struct Case {
    const char* code;
    std::string expected;
  } cases[] = {
      {"@X07", esc("[0m")},       {"@X0F", esc("[0;1m")},      {"@X1F", esc("[0;1;44m")},
      {"@X4F", esc("[0;1;41m")},  {"@X8E", esc("[0;1;33;5m")}, {"@X08", esc("[0;1;30m")},
      {"@X70", esc("[0;30;47m")}, {"@XF7", esc("[0;5;47m")},   {"@X9A", esc("[0;1;32;5;44m")},
      {"@X36", esc("[0;33;46m")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    PString<30> seq = translate_colour_code(c.code);
    EXPECT_EQ(seq.str(), c.expected);
    EXPECT_EQ(console_state().current_colour.str(), c.expected);
  }
}

TEST_F(ColourTest, WithoutGraphicsEveryColourIsEmptyAndCurrentColourEmptied) {
  // Leaves a colour behind, so that the empty current_colour below shows an overwrite and not just
  // the initial state.
  translate_colour_code("@X1F");
  ASSERT_FALSE(console_state().current_colour.empty());
  board::session().graphics_on = false;
  EXPECT_TRUE(translate_colour_code("@X1F").empty());
  EXPECT_TRUE(console_state().current_colour.empty());
  EXPECT_TRUE(named_colour(3).empty());
  EXPECT_TRUE(sgr_sequence("0;1").empty());
}

TEST_F(ColourTest, MalformedCodesAreEmptyAndLeaveCurrentColour) {
  translate_colour_code("@X1E");
  const std::string before = console_state().current_colour.str();
  // '/', ':', '@' and 'G' are the neighbours of the valid digit ranges; the last two codes are
  // under four characters. Each returns before sgr_sequence, which is what would overwrite
  // current_colour.
  for (const char* code : {"@X1f", "@XG0", "@X0g", "@X:0", "@X@1", "@X?F", "@X/1", "@X", "@X1"}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(translate_colour_code(code).empty());
    EXPECT_EQ(console_state().current_colour.str(), before);
  }
}

TEST_F(ColourTest, NamedColours) {
  const char* params[] = {"0",      "0;1;31", "0;1;32", "0;1;33", "0;1;34",
                          "0;1;35", "0;1;36", "0;1;37", "0"};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(named_colour(i).str(), esc("[") + params[i] + "m");
    EXPECT_EQ(console_state().current_colour.str(), esc("[") + params[i] + "m");
  }
  EXPECT_TRUE(named_colour(9).empty());
  EXPECT_TRUE(named_colour(-1).empty());
}

TEST_F(ColourTest, SgrSequenceIsCutToThirtyCharacters) {
  // The 40 digits are first cut to 30; ESC and '[' already take two of the 30 places, so 28 digits
  // fit and the closing 'm' is lost.
  PString<30> seq = sgr_sequence(std::string(40, '1'));
  EXPECT_EQ(seq.size(), 30u);
  EXPECT_EQ(seq.str(), esc("[") + std::string(28, '1'));
}

}  // namespace
}  // namespace console
