// The output path end to end on the fake line, keyboard, screen and printer: the bytes the
// caller receives, what the local screen gets, current_line, the keyboard poll and Ctrl-K, the
// printer echo and the line erase.
#include "console/output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "board/user_record.h"
#include "console/caller_line_fixture.h"
#include "console/colours.h"
#include "console/console_state.h"
#include "console/macros.h"
#include "console/translate.h"
#include "line/carrier.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_printer.h"
#include "platform/fake/fake_video.h"
#include <gtest/gtest.h>

namespace console {
namespace {

namespace co = board::caller_offset;

std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

// Scan codes handed to the sysop key handler.
std::string& sysop_keys_seen() {
  // Kept outside the fixture because the key handler that fills it captures nothing. It outlives
  // each test, so SetUp empties it.
  static std::string seen;
  return seen;
}

// A remote caller on COM1 with graphics, local display and caller alarm on.
class OutputTest : public ::testing::Test {
 protected:
  // Resets the globals of every layer the output passes through, then builds the caller. The order
  // matters: the resets would undo settings made before them, and the port number has to be in
  // place when the line is opened.
  void SetUp() override {
    reset_caller_state();
    board::reset_errors();
    reset_translations();
    line::reset_serial();
    line::reset_carrier();
    line::reset_local_screen();
    // A fresh object also drops keys held back by an earlier test, which the held_count check
    // relies on.
    board::sysop_hooks() = board::SysopHooks{};
    sysop_keys_seen().clear();

    board::SessionState& ses = board::session();
    ses.local_caller = false;
    ses.graphics_on = true;
    board::CallerInfo& info = board::caller_info();
    // Flags are two-character fields: "-1" is on and " 0" is off. The tests that switch one off
    // write " 0" in the same place.
    info.put_field(co::kDisplay, 2, "-1");
    info.put_field(co::kCallerAlarm, 2, "-1");
    board::board_config().comm_port = 1;
    line::serial_open();
    // Whatever opening the line or resetting the screen produced is discarded, so the tests can
    // compare complete output from the first byte.
    serial.sent.clear();
    video.passed_through.clear();
  }
  // Hooks and translations are globals; left in place, they would act in tests that do not use
  // this fixture.
  void TearDown() override {
    board::sysop_hooks() = board::SysopHooks{};
    reset_translations();
  }

  std::string local() const { return video.passed_through; }

  // GoogleTest constructs these members before SetUp and destroys them after TearDown, so the
  // fakes exist during the whole setup, including serial_open.
  platform::ScopedFakeClock clock;
  platform::ScopedFakeIdle idle;
  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeKeyboard keyboard;
  platform::ScopedFakeVideo video;
  platform::ScopedFakeBiosSerial serial;
  platform::ScopedFakePrinter printer;
};

// The digits are background, then foreground. A background digit of 8 or more means blink, so 8E
// gives 5 after bright yellow, and 08 gives bright black. The caller and the local screen must
// receive identical bytes.
TEST_F(OutputTest, ColourExamplesReachTheCallerAsTheyAreWritten) {
  display_text("@X1FHi@X07");
  display_line("@X4FA@X8EB@X08C");
  const std::string expected = esc("[0;1;44m") + "Hi" + esc("[0m") + esc("[0;1;41m") + "A" +
                               esc("[0;1;33;5m") + "B" + esc("[0;1;30m") + "C\r\n";
  EXPECT_EQ(serial.sent, expected);
  EXPECT_EQ(local(), expected);
}

// Clearing and cursor moves are sent whatever the graphics setting, while colours are not.
TEST_F(OutputTest, FixedSequencesGoToCallersWithoutGraphicsToo) {
  board::session().graphics_on = false;
  clear_screen();
  // The arguments are column, then row, but the sequence has the row first: 10, 5 is sent as 5;10.
  // Values such as 0 and 255 go out as given.
  position_cursor(10, 5);
  position_cursor(0, 255);
  clear_to_eol();
  reset_colour();  // no colour at all without graphics
  display_text("@X1FHi@X07");
  EXPECT_EQ(serial.sent, esc("[2J") + esc("[5;10f") + esc("[255;0f") + esc("[K") + "Hi");
}

TEST_F(OutputTest, ResetColourWithGraphics) {
  reset_colour();
  EXPECT_EQ(serial.sent, esc("[0m"));
}

TEST_F(OutputTest, MacroExamplesOnTheLine) {
  board::session().caller_name = "JOHN SMITH";
  board::caller_info().put_i16(co::kMinutesLeft, 1234);
  display_line("Hello @USER@, you have @TIMELEFT@ minutes");
  display_text("@XZZ @user@");
  EXPECT_EQ(serial.sent, "Hello JOHN SMITH, you have 1,234 minutes\r\n@xZZ @user@");
}

// The BEL is sent while the macros are being expanded, before display_text passes the finished
// text on. It therefore comes ahead of the A, although the macro stands after it.
TEST_F(OutputTest, BeepMacroBeepsAtOnceBeforeTheText) {
  display_text("A@BEEP@B");
  EXPECT_EQ(serial.sent, "\aAB");
}

TEST_F(OutputTest, WaitMacroPausesBeforeItsTextIsShown) {
  board::session().session_mode = 'K';  // a local login: no time limit to enforce here
  // Queued beforehand, because the pause reads the keyboard from inside display_text and the test
  // has no later chance to answer it.
  keyboard.type("\r");
  display_text("after@WAIT@the pause");
  const std::string sent = serial.sent;
  std::size_t pause = sent.find("Press (Enter) to continue:");
  std::size_t text = sent.find("afterthe pause");
  ASSERT_NE(pause, std::string::npos) << sent;
  ASSERT_NE(text, std::string::npos) << sent;
  // The pause runs during expansion, so even the word in front of the macro appears after it, and
  // the text then arrives in one piece.
  EXPECT_LT(pause, text);
  EXPECT_EQ(sent.substr(text), "afterthe pause");
}

// The counter is set to one past the page length, 24 for a page of 23 lines, and the macro itself
// leaves no text.
TEST_F(OutputTest, MoreMacroForcesAPromptAtTheNextCheck) {
  console_state().page_length = 23;
  display_text("@MORE@x");
  EXPECT_EQ(console_state().line_counter, 24);
  EXPECT_EQ(serial.sent, "x");
}

// The translated prompt brings a macro of its own, $FIRST$, which display_text can expand because
// translation comes first. display_plain translates too but expands nothing, so there both $GRAY$
// and $FIRST$ stay as typed.
TEST_F(OutputTest, TranslationRunsBeforeMacros) {
  board::session().caller_first_name = "JOHN";
  TranslationPair pair;
  save_string(pair.from_text, "Vote on whom?");
  save_string(pair.to_text, "$FIRST$, pick one?");
  translation_state().translation_list.push_front(std::move(pair));
  board::session().graphics_on = false;
  display_text("$GRAY$Vote on whom? [$WHITE$Abort$GRAY$] => ");
  display_plain("$GRAY$Vote on whom?");
  EXPECT_EQ(serial.sent, "JOHN, pick one? [Abort] => $GRAY$$FIRST$, pick one?");
}

// Being local suppresses only the serial copy: the screen still gets the text, and new_line still
// counts it.
TEST_F(OutputTest, LocalCallerGetsNothingOnTheLineButCountsLines) {
  board::session().local_caller = true;
  console_state().line_counter = 5;
  display_line("Hi");
  EXPECT_EQ(serial.sent, "");
  EXPECT_EQ(local(), "Hi\r\n");
  EXPECT_EQ(console_state().line_counter, 6);
}

// The CR clears current_line and the LF is then appended to the empty line, which works only
// because they are separate writes. With the prompt that makes three.
TEST_F(OutputTest, NewLineIsTwoWritesAndLeavesTheLineFeedInCurrentLine) {
  display_raw("Prompt: ");
  EXPECT_EQ(console_state().current_line.str(), "Prompt: ");
  new_line();
  EXPECT_EQ(console_state().current_line.str(), "\n");
  EXPECT_EQ(serial.sends, 3);
  EXPECT_EQ(console_state().line_counter, 1);
}

// Only new_line checks the carrier, so plain output after a drop leaves logoff_pending alone.
// Noticing the loss does not stop later output, which still reaches the local screen.
TEST_F(OutputTest, NewLineFindsALostCarrierAndOutputGoesOn) {
  serial.drop_carrier();
  display_raw("Bye");
  EXPECT_FALSE(board::session().logoff_pending);  // output itself never looks at the carrier
  new_line();
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_NE(local().find("Carrier Lost ..."), std::string::npos) << local();
  display_line("still shown");
  // "still shown" and its line end are 13 characters.
  EXPECT_EQ(local().substr(local().size() - 13), "still shown\r\n");
}

// Strings add up in current_line until one starts with a CR. That string empties the line, and the
// rest of it is not recorded either.
TEST_F(OutputTest, LeadingCarriageReturnClearsCurrentLine) {
  display_raw("abc");
  display_raw("def");
  EXPECT_EQ(console_state().current_line.str(), "abcdef");
  display_raw("\rrest of the text");
  EXPECT_TRUE(console_state().current_line.empty());
  display_raw(std::string(200, 'x'));
  display_raw(std::string(200, 'y'));
  // The line stops at 255 characters, so 55 of the second 200 fit.
  EXPECT_EQ(console_state().current_line.str(), std::string(200, 'x') + std::string(55, 'y'));
}

// The flag governs only the local screen; the caller's copy and current_line are unaffected.
TEST_F(OutputTest, NoLocalDisplayWhenItsFlagIsOff) {
  board::caller_info().put_field(co::kDisplay, 2, " 0");
  display_raw("secret");
  EXPECT_EQ(serial.sent, "secret");
  EXPECT_EQ(local(), "");
  EXPECT_EQ(console_state().current_line.str(), "secret");
}

// The BEL is taken off after the serial write and before current_line is updated, so the caller
// hears it and the line does not record it. Only a leading BEL is removed: the one inside
// "mid\abel" stays.
TEST_F(OutputTest, LeadingBelWithTheCallerAlarmOff) {
  board::caller_info().put_field(co::kCallerAlarm, 2, " 0");
  display_raw("\aHi");
  display_raw("mid\abel");
  beep();
  EXPECT_EQ(serial.sent, "\aHimid\abel\a");
  EXPECT_EQ(local(), "Himid\abel");
  EXPECT_EQ(console_state().current_line.str(), "Himid\abel");

  board::caller_info().put_field(co::kCallerAlarm, 2, "-1");
  video.passed_through.clear();
  beep();
  EXPECT_EQ(local(), "\a");
}

// An empty string returns early, but only after the cancel check and the keyboard poll, so calling
// with "" still has effects.
TEST_F(OutputTest, EmptyTextStillPollsTheKeyboardAndShowsTheCancel) {
  keyboard.type("y");
  display_raw("");
  EXPECT_EQ(console_state().pending_keys.str(), "y");
  EXPECT_EQ(serial.sends, 0);

  console_state().line_counter = kOutputCancelled;
  display_raw("");
  EXPECT_EQ(serial.sent, "^K\r\n");
  // The counter is set to kDisplayAbandoned before ^K is shown, which keeps the nested
  // display_line from announcing the cancel again. The new line after ^K then adds one.
  EXPECT_EQ(console_state().line_counter, 2001);
}

// The cancel check comes before the poll, so a Ctrl-K read during "two" is announced by the next
// string. Cancelling also throws away typed-ahead keys, here the a, and the stored command.
TEST_F(OutputTest, LocalCtrlKCancelsAndTheNextOutputShowsIt) {
  console_state().command_buffer = "V 3";
  keyboard.type("a\x0b");
  display_raw("one");  // takes 'a'
  display_raw("two");  // takes Ctrl-K: cancels, but this text still goes out
  EXPECT_EQ(console_state().line_counter, kOutputCancelled);
  EXPECT_TRUE(console_state().pending_keys.empty());
  EXPECT_TRUE(console_state().command_buffer.empty());
  display_raw("three");
  EXPECT_EQ(serial.sent, "onetwo^K\r\nthree");
  EXPECT_EQ(console_state().line_counter, 2001);
}

// One poll takes one key, so three strings are needed: the first hands F1 to the sysop handler,
// the second drops the carrier-lost code, the third keeps the q.
TEST_F(OutputTest, LocalKeysDuringOutput) {
  board::sysop_hooks().handle_sysop_key = [](std::uint8_t scan) {
    sysop_keys_seen() += static_cast<char>(scan);
  };
  keyboard.press_extended(0x3B);  // F1
  keyboard.type(std::string(1, static_cast<char>(kCarrierLostCode)));
  keyboard.type("q");
  for (int i = 0; i < 3; ++i) display_raw("x");
  EXPECT_EQ(sysop_keys_seen(), "\x3b");
  EXPECT_EQ(console_state().pending_keys.str(), "q");  // 227 ignored

  // With sysop keys off the key is held back: neither a caller's key nor acted on yet.
  console_state().sysop_keys_enabled = false;
  console_state().pending_keys.clear();
  keyboard.press_extended(0x44);
  // The first string takes both bytes of the extended key. The second shows that no stray scan
  // code remains to be read as an ordinary character.
  display_raw("x");
  display_raw("x");
  EXPECT_EQ(console_state().pending_keys.str(), "");
  EXPECT_EQ(sysop_keys_seen(), "\x3b");
  EXPECT_EQ(board::sysop_hooks().held_count, 1);
}

// The b fills the last of the 128 places and the c finds none.
TEST_F(OutputTest, TypedAheadKeysBeyond128AreDropped) {
  console_state().pending_keys = std::string(127, 'a');
  keyboard.type("bc");
  display_raw("x");
  display_raw("x");
  EXPECT_EQ(console_state().pending_keys.str(), std::string(127, 'a') + "b");
  EXPECT_TRUE(keyboard.keys.empty());  // the dropped key was still taken from the keyboard
}

// The number of characters makes no difference: 255 of them in one string cost one poll, and the
// three spaces, also one string, cost the second.
TEST_F(OutputTest, KeyboardIsPolledOncePerString) {
  display_raw(std::string(255, 'z'));
  display_spaces(3);
  EXPECT_EQ(keyboard.polls, 2);
}

// Zero spaces returns before display_raw, so not even a poll happens; 255 go out as a single
// write.
TEST_F(OutputTest, DisplaySpaces) {
  display_spaces(0);
  display_spaces(255);
  EXPECT_EQ(serial.sends, 1);
  EXPECT_EQ(serial.sent, std::string(255, ' '));
}

// Without graphics the line is blanked by CR, spaces, CR. The number of spaces is one byte: the
// colour sequence counts 9 and "Vote? " 6, giving 15, while 265 wraps round to 9.
TEST_F(OutputTest, EraseLineWithoutGraphicsCountsEveryByteOfCurrentLine) {
  board::session().graphics_on = false;
  struct Case {
    std::string line;
    std::uint8_t extra;
    std::size_t blanks;
  } cases[] = {
      {"Prompt: ", 3, 11},
      {"", 0, 0},
      {esc("[0;1;33m") + "Vote? ", 0, 15},  // the colour sequence makes the run longer
      {std::string(255, 'p'), 10, 9},       // (10 + 255) modulo 256
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blanks);
    // Set directly for each row, since the previous erase has changed the line.
    console_state().current_line = c.line;
    serial.sent.clear();
    erase_line(c.extra);
    EXPECT_EQ(serial.sent, "\r" + std::string(c.blanks, ' ') + "\r");
  }
}

// The extra count plays no part here, as one sequence clears the whole line. The CR leads its
// string and empties current_line, so only the colour reset that follows is recorded.
TEST_F(OutputTest, EraseLineWithGraphicsClearsToTheEndAndResetsColour) {
  console_state().current_line = "Prompt: ";
  erase_line(3);
  EXPECT_EQ(serial.sent, "\r" + esc("[K") + esc("[0m"));
  EXPECT_EQ(console_state().current_line.str(), esc("[0m"));
}

TEST_F(OutputTest, PrinterEchoCopiesOutputAndEraseLineMovesThePaperOn) {
  board::board_config().printer_port = 2;
  console_state().printer_echo = true;
  display_line("Hello");
  erase_line(0);
  // The third line feed character in sequence after Hello comes from erase_line, which prints it
  // before reusing the screen line, so the printed copy is not typed over.
  EXPECT_EQ(printer.printed[2], "Hello\r\n\n\r" + esc("[K") + esc("[0m"));
  EXPECT_TRUE(console_state().printer_echo);
}

TEST_F(OutputTest, PrinterTimeOutSwitchesTheEchoAndTheCallerFileFlagOff) {
  board::board_config().printer_port = 1;
  board::caller_info().put_field(co::kPrinter, 2, "-1");
  console_state().printer_echo = true;
  // The fake takes three characters and then times out, so the fourth letter of "Hello" ends the
  // echo and "World" never reaches the printer.
  printer.accept = 3;
  display_raw("Hello");
  display_raw("World");
  EXPECT_EQ(printer.printed[1], "Hel");
  EXPECT_FALSE(console_state().printer_echo);
  EXPECT_EQ(board::caller_info().field(co::kPrinter, 2), " 0");
  EXPECT_EQ(serial.sent, "HelloWorld");  // the caller is not affected
}

// Port 0 returns before a character is tried, so there is no time-out to switch the echo off.
TEST_F(OutputTest, NoPrinterPortMeansNoPrinting) {
  board::board_config().printer_port = 0;
  console_state().printer_echo = true;
  print_text("Hello");
  display_raw("x");
  EXPECT_TRUE(printer.printed.empty());
  EXPECT_TRUE(console_state().printer_echo);
}

// Capture happens before the leading BEL is removed, so the file keeps the beep even with the
// alarm off. Text shown after close_capture must not appear in it.
TEST_F(OutputTest, CaptureFileGetsEveryStringWithoutLineEnds) {
  platform::ScopedFakeFiles files;
  board::control_files().capture_path = "CAPTURE.OUT";
  board::open_capture();
  ASSERT_TRUE(board::control_files().debug_capture);
  board::session().local_caller = true;  // captured even when nothing goes on the line
  board::caller_info().put_field(co::kCallerAlarm, 2, " 0");
  display_text("@X1FHi");
  beep();
  new_line();
  board::close_capture();
  display_raw("after");
  EXPECT_EQ(files.read_file("CAPTURE.OUT"), esc("[0;1;44m") + "Hi\a\r\n");
  EXPECT_EQ(serial.sent, "");
}

TEST_F(OutputTest, FailedLocalScreenWriteIsARuntimeError) {
  platform::ScopedFakeFiles files;  // the error log goes to a temporary directory
  video.fail_writes = true;
  // The run-time error ends the program, so the call runs in a child process. The error log is a
  // file, which is why the parent can read it afterwards.
  EXPECT_EXIT(display_raw("x"), ::testing::ExitedWithCode(99), "");
  EXPECT_NE(files.read_file("$door.err").find("Runtime error: 101"), std::string::npos);
}

// @X00 saves the screen's current attribute and @XFF restores it, sending the colour only then.
// 0x1E is background 1 and foreground E, which gives 1;33;44.
TEST_F(OutputTest, ColourSaveAndRestoreFollowTheLocalScreen) {
  line::local_screen().screen_attr = 0x1E;  // yellow on blue
  display_text("@X00");
  EXPECT_EQ(serial.sent, "");
  // Changed in between, so the expected sequence can come only from the saved value.
  line::local_screen().screen_attr = 0x07;
  display_text("@XFF");
  EXPECT_EQ(serial.sent, esc("[0;1;33;44m"));
}

// A real screen of dense @X codes, shown line by line to a caller without graphics: every
// code vanishes and only the drawing reaches the line.
TEST_F(OutputTest, RealScreenWithoutGraphicsLosesEveryCode) {
  const std::string path = PORCHLIGHT_SOURCE_TREE "/tests/fixtures/real/Members01.pcb";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  std::string screen;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) screen.append(buf, n);
  std::fclose(f);

  board::session().graphics_on = false;
  std::size_t start = 0;
  int lines = 0;
  while (start < screen.size()) {
    std::size_t end = screen.find("\r\n", start);
    // The last line may have no line end; taking the screen's size instead lets it be shown and
    // then ends the outer loop.
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(start, end - start);
    // Lines of more than 255 characters go out in pieces cut before a code.
    while (line.size() > 255) {
      // Looks backwards for a code starting at or before 251, so a four-character code beginning
      // there still fits within 255.
      std::size_t cut = line.rfind("@X", 251);
      // A cut of 0 would remove nothing and loop for ever, so the piece is then a full 255
      // characters, as when no code is found.
      if (cut == 0 || cut == std::string::npos) cut = 255;
      display_text(line.substr(0, cut));
      line.erase(0, cut);
    }
    display_line(line);
    start = end + 2;
    ++lines;
  }
  // A leftover @X would be a code that was missed, and @x one that was split or judged malformed.
  EXPECT_EQ(serial.sent.find("@X"), std::string::npos);
  EXPECT_EQ(serial.sent.find("@x"), std::string::npos);
  // Guards against a fixture that is empty or cut short, with which the checks above would pass
  // without testing much.
  EXPECT_GT(lines, 80);
  // Pieces shown by display_text add no line, so the counter must match the lines of the screen
  // exactly.
  EXPECT_EQ(console_state().line_counter, lines);
}

}  // namespace
}  // namespace console
