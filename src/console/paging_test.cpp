// The more prompt on the fake line: when it is due, each answer, stacked commands kept or
// taken over, the colour sent again, the resync from the cursor row, the error limit, and the
// pause prompt.
#include "console/paging.h"

#include <string>

#include "console/caller_line_fixture.h"  // first: brings in GoogleTest
#include "console/output.h"

namespace console {
namespace {

constexpr char kMore[] = "More: (Enter) or (Y)es, (N)o, (NS)non-stop? ";

class PagingTest : public CallerLineTest {
 protected:
  // Shows lines while check_more lets the display go on, at most `limit` of them.
  int show_lines(int limit) {
    int shown = 0;
    while (shown < limit && !check_more()) {
      display_raw("line");
      new_line();
      ++shown;
    }
    return shown;
  }
};

TEST_F(PagingTest, The24thLineEndOfAPageOf23MakesTheNextCheckPrompt) {
  for (int i = 0; i < 23; ++i) new_line();
  received();
  EXPECT_FALSE(check_more());
  EXPECT_EQ(received(), "");
  new_line();
  received();
  serial.inject("\r");
  EXPECT_FALSE(check_more());
  // The time left, the prompt, Enter, and the line wiped: as many blanks as current_line
  // holds (the LF of the last line end, the prompt) plus the characters typed.
  const std::string prompt = std::string("(120 left) ") + kMore;
  EXPECT_EQ(received(), prompt + "\r" + std::string(1 + prompt.size(), ' ') + "\r");
  EXPECT_EQ(console_state().line_counter, 1);
}

TEST_F(PagingTest, NoPromptsForShortPagesOrANonStopDoor) {
  console_state().line_counter = 500;
  console_state().page_length = 5;
  EXPECT_FALSE(check_more());
  console_state().page_length = 6;
  board::session().nonstop_param = true;
  EXPECT_FALSE(check_more());
  EXPECT_EQ(received(), "");
}

TEST_F(PagingTest, LocalLoginsSeeNoTimeInThePrompt) {
  board::session().session_mode = 'K';
  console_state().line_counter = 24;
  serial.inject("\r");
  check_more();
  EXPECT_EQ(received().substr(0, 5), "More:");
}

TEST_F(PagingTest, Answers) {
  struct Case {
    const char* typed;
    bool stop;
    std::int16_t counter;
    const char* buffer;  // afterwards; "A B" was stacked before the prompt
    int prompts;
  };
  const Case cases[] = {
      {"\r", false, 1, "A B", 1},
      {"y\r", false, 1, "A B", 1},
      {"yes please\r", false, 1, "A B", 1},
      {"n\r", true, 1000, "A B", 1},
      {"ns\r", false, kNonStop, "A B", 1},
      {"v\r", true, 1000, "V", 1},        // a command: the display stops and V runs
      {"n v 3\r", true, 1000, "V 3", 1},  // stacked after No
      {"f x\r\r", false, 1, "A B", 2},    // F drops what was typed with it and asks again
      {"?x\r\r", false, 1, "A B", 2},     // not exactly ?: asked again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ConsoleState& cs = console_state();
    cs.command_buffer = "A B";
    cs.command_word = "W";
    cs.line_counter = 24;
    serial.inject(c.typed);
    EXPECT_EQ(check_more(), c.stop);
    EXPECT_EQ(cs.line_counter, c.counter);
    EXPECT_EQ(cs.command_buffer.str(), c.buffer);
    EXPECT_EQ(cs.command_word, "W");
    EXPECT_EQ(count(received(), kMore), c.prompts);
  }
}

TEST_F(PagingTest, QuestionMarkShowsTheHelpFileAndAsksAgain) {
  files.write_file("PROMORE", "Enter goes on, N stops.\r\n");
  console_state().line_counter = 24;
  serial.inject("?\r\r");
  EXPECT_FALSE(check_more());
  const std::string out = received();
  EXPECT_NE(out.find("Enter goes on, N stops.\r\n"), std::string::npos);
  EXPECT_EQ(count(out, kMore), 2);
}

TEST_F(PagingTest, TheColourBeforeThePromptIsSentAgainInFull) {
  board::session().graphics_on = true;
  ConsoleState& cs = console_state();
  cs.current_colour = "\x1b[0;1;33;44m";
  cs.line_counter = 24;
  serial.inject("\r");
  check_more();
  const std::string out = received();
  EXPECT_EQ(out.substr(out.size() - 12), "\x1b[0;1;33;44m");
  EXPECT_EQ(cs.current_colour, "\x1b[0;1;33;44m");
}

TEST_F(PagingTest, TwentyShowingsOfOnePromptEndTheCall) {
  board::error_state().input_error_count = 3;
  console_state().line_counter = 24;
  std::string answers;
  for (int i = 0; i < 25; ++i) answers += "f\r";
  serial.inject(answers);
  // The twentieth prompt ends the call and its answer comes back empty; the display stops at
  // the next check.
  check_more();
  EXPECT_TRUE(check_more());
  const std::string out = received();
  EXPECT_EQ(count(out, kMore), 20);
  EXPECT_EQ(count(out, "Excessive Input Errors!"), 1);
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_EQ(board::error_state().input_error_count, 3);
}

TEST_F(PagingTest, CarrierLossAtThePromptStopsTheDisplay) {
  console_state().line_counter = 24;
  serial.drop_carrier();
  EXPECT_TRUE(check_more());
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_TRUE(check_more());
}

TEST_F(PagingTest, NonStopRunsWithoutPrompts) {
  console_state().line_counter = 24;
  serial.inject("ns\r");
  EXPECT_EQ(show_lines(500), 500);
  EXPECT_EQ(count(received(), kMore), 1);
  EXPECT_EQ(console_state().line_counter, kNonStop + 500);
}

TEST_F(PagingTest, NoStopsTheDisplayUntilTheNextCommandWord) {
  console_state().line_counter = 1;
  serial.inject("n\r");
  EXPECT_EQ(show_lines(100), 23);
  EXPECT_TRUE(check_more());
  next_command_word();
  EXPECT_EQ(console_state().line_counter, 1);
  EXPECT_FALSE(check_more());
}

TEST_F(PagingTest, AScreenDrawnFromRow10PromptsWhenTheCursorReachesThePageEnd) {
  board::caller_info().put_field(board::caller_offset::kDisplay, 2, "-1");
  display_raw("\x1b[10;1H");
  ASSERT_TRUE(line::local_screen().cursor_was_positioned);
  console_state().line_counter = 2;
  serial.inject("n\r");
  // Rows 10 to 23 of the text window, then the counter goes on past the page length.
  EXPECT_EQ(show_lines(100), 14);
  EXPECT_FALSE(line::local_screen().cursor_was_positioned);
}

TEST_F(PagingTest, StopsAndMarks) {
  ConsoleState& cs = console_state();
  force_more();
  EXPECT_EQ(cs.line_counter, 24);
  serial.inject("n\r");
  EXPECT_TRUE(check_more());

  cs.pending_keys = "xyz";
  abandon_display();
  EXPECT_EQ(cs.pending_keys, "");
  EXPECT_TRUE(check_more());
  cs.line_counter = 1;
  board::session().logoff_pending = true;
  EXPECT_TRUE(check_more());
  EXPECT_EQ(count(received(), kMore), 1);
}

TEST_F(PagingTest, ThePauseKeepsWhatIsTypedAheadAtIt) {
  ConsoleState& cs = console_state();
  cs.command_buffer = "OLD";
  serial.inject("v 2\r");
  wait_enter();
  const std::string prompt = "Press (Enter) to continue: ";
  EXPECT_EQ(received(),
            "\r\n" + prompt + "v 2\r" + std::string(1 + prompt.size() + 3 + 3, ' ') + "\r");
  EXPECT_EQ(cs.command_buffer, "V 2");
  EXPECT_EQ(cs.line_counter, 1);
}

}  // namespace
}  // namespace console
