// Key input and line input on the fake line and keyboard: where keys come from and in which
// order, the waits (time-out, beeps, carrier), the line editor's keys and echo, command lines
// with their NS suffix and stacked words, and the prompt helpers.
#include "console/input.h"

#include <string>
#include <utility>
#include <vector>

#include "console/caller_line_fixture.h"  // first: brings in GoogleTest
#include "console/output.h"

namespace console {
namespace {

using InputTest = CallerLineTest;

// Reads n keys.
std::string get_keys(int n) {
  // Reads one key per call, in order. A lost carrier also comes back as a key code, so it would
  // land in the string as a character rather than end the loop.
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(get_key());
  return s;
}

TEST_F(InputTest, KeysComeFromPendingKeysThenTheKeyboardThenTheLine) {
  // All three sources hold keys before the first read, so the result shows the order: A and B from
  // the pending keys, L from the keyboard, R and S from the line. Six bytes are queued but only
  // five keys come out.
  console_state().pending_keys = "AB";
  keyboard.type("L");
  serial.inject("R\xE3S");  // a received 227 is not a key
  EXPECT_EQ(get_keys(5), "ABLRS");
  // Byte 227 is also what an input line holds after a lost carrier, so a caller sending it must
  // not look like a hang-up.
  EXPECT_FALSE(board::session().logoff_pending);
}

TEST_F(InputTest, LocalKeysWithSpecialMeanings) {
  std::string seen;
  // The handler lambda captures nothing, so it reaches the local string through a static pointer.
  static std::string* seen_ptr;
  seen_ptr = &seen;
  board::sysop_hooks().handle_sysop_key = [](std::uint8_t scan) { *seen_ptr += char(scan); };

  keyboard.press_extended(0x3B);
  keyboard.type("\xE3");
  EXPECT_EQ(get_key(), kKeyNothing);  // F1 went to the sysop key handler
  EXPECT_EQ(seen, "\x3B");
  EXPECT_EQ(get_key(), kKeyNothing);  // a local 227 means nothing

  // While a widget holds the sysop keys back, the key waits, and no key reaches the caller's
  // prompt; it acts at the first key wait after they are enabled again.
  console_state().sysop_keys_enabled = false;
  // The held key was pressed before the z, yet z is returned first: a sysop key that has to wait
  // must not block the keys behind it.
  keyboard.press_extended(0x44);
  keyboard.type("z");
  EXPECT_EQ(get_key(), 'z');
  EXPECT_EQ(seen, "\x3B");
  console_state().sysop_keys_enabled = true;
  // The held key is handled now, without a new key press, and the wait reports it as no key for
  // the prompt.
  EXPECT_EQ(get_key(), kKeyNothing);
  EXPECT_EQ(seen, "\x3B\x44");
}

TEST_F(InputTest, AnAbandonedDisplayAnswersCtrlK) {
  // With the display abandoned the wait answers at once and leaves X on the line. The second read,
  // after the counter is back at 1, still finds it.
  console_state().line_counter = kDisplayAbandoned;
  serial.inject("X");
  EXPECT_EQ(get_key(), kKeyAbandoned);
  console_state().line_counter = 1;
  EXPECT_EQ(get_key(), 'X');
}

TEST_F(InputTest, EnterFollowedByLineFeedOrNulIsOneKey) {
  // The length 11 is given because the text holds a NUL, which would otherwise end it. Eight keys
  // remain: the line feed after the first Enter, the NUL after the second and the line feed after
  // the last are swallowed. The line feed after B follows no Enter and stays a key, and two Enters
  // in a row are two keys.
  serial.inject(std::string("\r\nA\r\0B\nC\r\r\n", 11));
  EXPECT_EQ(get_keys(8), std::string("\rA\rB\nC\r\r"));
  keyboard.type("\r\nD");
  EXPECT_EQ(get_keys(2), "\rD");
}

TEST_F(InputTest, CarrierLossEndsTheWait) {
  serial.drop_carrier();
  EXPECT_EQ(get_key(), kCarrierLostCode);
  EXPECT_TRUE(board::session().logoff_pending);
  // The carrier is not dropped again here; the loss has to persist from one call to the next.
  EXPECT_EQ(get_key(), kCarrierLostCode);  // and every wait after it
}

// A script at the console in LOCAL mode: every key it typed is taken, then its end is the
// end of the session, as a lost carrier is on the line.
TEST_F(InputTest, TheEndOfALocalScriptEndsTheSessionAfterItsKeys) {
  board::session().local_caller = true;
  board::board_config().keyboard_timeout_minutes = 1;  // were the end missed, a time-out
  line::set_local_console(true);
  keyboard.type("ab");
  keyboard.closed = true;
  EXPECT_EQ(get_keys(2), "ab");
  EXPECT_FALSE(board::session().logoff_pending);
  EXPECT_EQ(get_key(), kCarrierLostCode);
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_LT(seconds(), 1.0) << "at once, not by the keyboard time-out";
}

TEST_F(InputTest, KeyboardTimeOutAfterThreeMinutesWithBeepsInTheLastNinety) {
  board::board_config().keyboard_timeout_minutes = 3;
  EXPECT_EQ(get_key(), kCarrierLostCode);
  EXPECT_TRUE(board::session().logoff_pending);
  // Three minutes are 180 seconds of the fake clock. The wait may not end early, and at most one
  // second late.
  EXPECT_GE(seconds(), 180.0);
  EXPECT_LT(seconds(), 181.0);
  const std::string out = received();
  // Seconds 115, 118, 122, 150, 175 and 178 of the wait.
  EXPECT_EQ(count(out, "\x07"), 6);
  EXPECT_NE(out.find("Keyboard Time Expired!"), std::string::npos);
  // The wait gave its time away, one slice to each second it watches.
  EXPECT_GE(idle.waits, 180);
  EXPECT_LE(idle.waits, 200);
}

TEST_F(InputTest, NoTimeOutWithZeroMinutes) {
  board::board_config().keyboard_timeout_minutes = 0;
  // The key arrives from the idle hook once the fake clock reads 20 minutes, so the wait has to
  // outlast that time. The check for an empty line keeps later idle calls from queueing a second
  // Z.
  idle.on_wait = [this](int) {
    if (clock.monotonic_ms() >= 20 * 60 * 1000 && serial.received.empty()) serial.inject("Z");
  };
  EXPECT_EQ(get_key(), 'Z');
  EXPECT_FALSE(board::session().logoff_pending);
  EXPECT_EQ(count(received(), "\x07"), 0);
}

TEST_F(InputTest, ALongTimeOutDoesNotWrapToAShortOne) {
  // 1100 minutes are 66,000 seconds: more than 16 bits hold.
  board::board_config().keyboard_timeout_minutes = 1100;
  // Held in 16 bits, 66,000 seconds would become 66,000 - 65,536 = 464. The key comes at 600
  // seconds, after such a short time-out would already have ended the call.
  idle.on_wait = [this](int) {
    if (clock.monotonic_ms() >= 600 * 1000 && serial.received.empty()) serial.inject("Z");
  };
  EXPECT_EQ(get_key(), 'Z');
  EXPECT_FALSE(board::session().logoff_pending);
}

// A caller keeps the line full of bytes that make no key, as fast as a socket brings them
// (here 16 bytes for each millisecond of the fake clock), until long after his time: the
// time limit, the keyboard time-out and the sysop's Alt-H still act when they are due.
TEST_F(InputTest, AFloodOfBytesThatMakeNoKeyHoldsNothingUp) {
  // A well-formed escape sequence of 124 bytes: two to open it, 40 groups of three, and two to
  // close it. It tests that a long sequence delays the checks no more than a single ignored byte
  // does.
  std::string many_parameters = "\x1B[";
  for (int i = 0; i < 40; ++i) many_parameters += "12;";
  many_parameters += "5~";
  const std::string floods[] = {"\xE3", "\x1B[99~", many_parameters};
  enum class Due { kTimeLimit, kKeyboardTimeOut, kSysopHangUp };
  // The flood lasts longer than the latest due time of 60 seconds. A wait that acted only on a
  // quiet line would return after 100 seconds and fail the upper bounds below.
  constexpr std::uint64_t kFloodEndsMs = 100 * 1000;
  constexpr std::uint64_t kAltHAtMs = 5000;
  static std::vector<std::pair<std::uint8_t, std::uint64_t>>* keys_seen;
  static platform::FakeClock* fake_clock;
  std::vector<std::pair<std::uint8_t, std::uint64_t>> seen;
  keys_seen = &seen;
  fake_clock = &clock;

  for (const std::string& flood : floods) {
    for (Due due : {Due::kTimeLimit, Due::kKeyboardTimeOut, Due::kSysopHangUp}) {
      SCOPED_TRACE(testing::Message()
                   << "flood " << flood.size() << " bytes, case " << static_cast<int>(due));
      // The rounds share one fixture, and a round that ends the call leaves the log-off flag set,
      // so the session is put back before each of them.
      board::session().logoff_pending = false;
      board::session().session_mode = '-';
      clock.set_time_of_day(0, 0);
      // The monotonic clock runs on from round to round, so times are measured from this start.
      const std::uint64_t start = clock.monotonic_ms();
      // Only one event can fall due in a round: the other cases get 120 minutes of session time,
      // and the keyboard time-out is 0, meaning none, except in its own case.
      board::caller_info().put_i16(board::caller_offset::kTimeAllowed,
                                   due == Due::kTimeLimit ? 1 : 120);
      board::reset_time_limits();
      board::board_config().keyboard_timeout_minutes = due == Due::kKeyboardTimeOut ? 1 : 0;
      seen.clear();
      // The time is noted along with the scan code, so the test can tell when Alt-H was handled
      // and not merely that it was.
      board::sysop_hooks().handle_sysop_key = [](std::uint8_t scan) {
        keys_seen->emplace_back(scan, fake_clock->monotonic_ms());
      };
      bool pressed = false;
      int calls = 0;
      // Bytes are always waiting, so the clock cannot depend on idle waits to move on; every 16th
      // status call advances it by one millisecond. The line is topped up only below 1024 bytes,
      // which keeps the queue bounded.
      serial.on_status = [&](platform::FakeBiosSerial& line) {
        const std::uint64_t at = clock.monotonic_ms() - start;
        if (at >= kFloodEndsMs) return;
        if (line.received.size() < 1024) line.inject(flood);
        if (++calls % 16 == 0) clock.advance_ms(1);
        // The flag lets the key be pressed once, although this hook runs many times after the five
        // seconds have passed.
        if (due == Due::kSysopHangUp && !pressed && at >= kAltHAtMs) {
          keyboard.press_extended(0x23);
          pressed = true;
        }
      };
      received();
      const std::uint8_t key = get_key();
      const double waited = static_cast<double>(clock.monotonic_ms() - start) / 1000.0;
      // The flood hook goes first, because a later status call would fill the line again. Then the
      // queue, the driver and the key input are reset, so that no half-read sequence reaches the
      // next round.
      serial.on_status = nullptr;
      serial.received.clear();
      line::reset_serial();
      line::serial_open();
      reset_input();

      const std::string out = received();
      switch (due) {
        case Due::kTimeLimit:
          EXPECT_EQ(key, kCarrierLostCode);
          EXPECT_TRUE(board::session().logoff_pending);
          EXPECT_NE(out.find("Time Limit Exceeded!"), std::string::npos);
          EXPECT_GE(waited, 60.0);
          EXPECT_LT(waited, 60.5) << "the one-minute limit ends the call at its minute";
          break;
        case Due::kKeyboardTimeOut:
          EXPECT_EQ(key, kCarrierLostCode);
          EXPECT_NE(out.find("Keyboard Time Expired!"), std::string::npos);
          EXPECT_GE(waited, 60.0);
          EXPECT_LT(waited, 61.0);
          break;
        case Due::kSysopHangUp:
          EXPECT_EQ(key, kKeyNothing);
          // ASSERT leaves the test on failure, which keeps the next lines from indexing an empty
          // list.
          ASSERT_EQ(seen.size(), 1u);
          EXPECT_EQ(seen[0].first, 0x23);
          EXPECT_LT(seen[0].second - start, kAltHAtMs + 20) << "Alt-H acts within milliseconds";
          break;
      }
    }
  }
}

TEST_F(InputTest, TheActivityFoundAtTheStartIsSelectedAgain) {
  board::set_activity('3');
  // The activity changes while the wait is under way, and the same hook supplies the key that ends
  // it. The wait must put back '3', the value it found on entry.
  idle.on_wait = [this](int) {
    board::set_activity('7');
    serial.inject("k");
  };
  EXPECT_EQ(get_key(), 'k');
  EXPECT_EQ(board::time_state().activity, '3');
}

// The editor: keys typed, text left, bytes the caller received.
struct EditCase {
  const char* name;
  // A std::string, so that a case can contain a NUL key.
  std::string keys;
  std::uint8_t max;
  // False sends a dot for each character, while the text still gets the real one.
  bool echo;
  // True ends the edit as soon as the text reaches max, with no Enter needed.
  bool auto_enter;
  std::string text;
  std::string sent;
};

TEST_F(InputTest, LineEditorKeys) {
  // The answer to a key refused by a full field: a bell, one character, and then back, blank, back
  // to wipe that character, so the cursor ends where it was.
  const std::string full = "\x07\x18\x08 \x08";
  // The same idea for a refused control key, three characters wide: three shown, three steps back,
  // three blanks, three steps back.
  const std::string control = "\x18\x18\x18\x08\x08\x08   \x08\x08\x08";
  // Tab adds blanks up to max at most: the text grows from 2 to 4 characters, but from 8 only to
  // 10. The escape case splits its literal because the c would otherwise be read as another hex
  // digit of \x1b. With max 0 the x is refused and the edit still waits for Enter.
  const EditCase cases[] = {
      {"plain", "abc\r", 10, true, false, "abc", "abc"},
      {"backspace and delete", "abc\b\x7f\r", 10, true, false, "a", "abc\b \b\b \b"},
      {"backspace on empty sends nothing", "\b\r", 10, true, false, "", ""},
      {"echo off shows dots", "pw\r", 10, false, false, "pw", ".."},
      {"tab at 2 adds two", "ab\t\r", 10, true, false, "ab  ", "ab  "},
      {"tab at 8 fills to max", "abcdefgh\t\r", 10, true, false, "abcdefgh  ", "abcdefgh  "},
      {"tab on a full field", "abc\t\r", 3, true, false, "abc", "abc" + full},
      {"field full", "abcd\r", 3, true, false, "abc", "abc" + full},
      {"auto-Enter when full", "ab", 2, true, true, "ab", "ab"},
      {"escape erases",
       "ab\x1b"
       "c\r",
       10, true, false, "c", "ab\b \b\b \bc"},
      {"control keys", std::string("\x01\x00\x1c\r", 4), 10, true, false, "",
       control + control + control},
      {"line feed alone is nothing", "a\nb\r", 10, true, false, "ab", "ab"},
      {"filtered keys are ignored", "\x80\xB0\xE0\xF7\xFB\xFF\r", 10, true, false, "\xB0\xF7",
       "\xB0\xF7"},
      {"max 0 waits for Enter", "x\r", 0, true, false, "", full},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_console_state();
    console_state().page_length = 23;
    serial.sent.clear();
    serial.inject(c.keys);
    Text text;
    edit_line(text, c.max, c.echo, c.auto_enter);
    EXPECT_EQ(text.str(), c.text);
    EXPECT_EQ(received(), c.sent);
    // Keys a case did not use must not become the input of the next one.
    serial.received.clear();
  }
}

TEST_F(InputTest, EscapeIsAKeyInAutoEnterFieldsWhenTheBoardSaysSo) {
  // Escape now counts as a character: a and Escape fill the field of two, so the edit ends without
  // Enter. Without this setting Escape erases what was typed.
  board::board_config().escape_is_key = true;
  serial.inject("a\x1b");
  Text text;
  edit_line(text, 2, true, true);
  EXPECT_EQ(text, "a\x1b");
}

TEST_F(InputTest, AllowAllCharsLetsEveryByteIn) {
  board::board_config().allow_all_chars = true;
  // Both bytes are ones the normal filter refuses.
  serial.inject("\x80\xE0\r");
  Text text;
  input_line(text, 10);
  EXPECT_EQ(text, "\x80\xE0");
  EXPECT_EQ(filter_input_char(1), 1);
}

TEST_F(InputTest, FilterTable) {
  std::string passed;
  for (int c = 0; c < 256; ++c) {
    // A result of 0 means refused. The bytes are tried in ascending order, so the expected string
    // below must be built in ascending order too.
    if (filter_input_char(static_cast<std::uint8_t>(c)) != 0) passed += static_cast<char>(c);
  }
  std::string expected = "\x08\x09\x0d\x1b\x1c\x1d\x1f";
  for (int c = 32; c <= 127; ++c) expected += static_cast<char>(c);
  for (int c = 169; c <= 223; ++c) expected += static_cast<char>(c);
  for (int c = 247; c <= 250; ++c) expected += static_cast<char>(c);
  EXPECT_EQ(passed, expected);
}

TEST_F(InputTest, EditingStartsFromTheTextAndLeavesPromptPlusTextAsTheCurrentLine) {
  display_raw("Name? ");
  // The prompt's own output is dropped here, so what is compared later is the editor's alone: the
  // starting text XY, then the typed Z.
  serial.sent.clear();
  serial.inject("Z\r");
  Text text("XY");
  edit_line(text, 10, true, false);
  EXPECT_EQ(text, "XYZ");
  EXPECT_EQ(received(), "XYZ");
  EXPECT_EQ(console_state().current_line, "Name? XYZ");
}

TEST_F(InputTest, CtrlKCancelsAndTheEditorShowsThePromptAgain) {
  display_raw("Name? ");
  serial.sent.clear();
  console_state().pending_keys = "";
  // Keys already received are lost with the cancel: the rest comes after it.
  serial.inject("ab\x0b");
  idle.on_wait = [this](int) {
    if (serial.received.empty() && serial.sent.find("^K") != std::string::npos)
      serial.inject("c\r");
  };
  Text text;
  input_line(text, 10);
  EXPECT_EQ(text, "abc");
  // The cancel notice follows the typed ab, and then the prompt returns with ab still in place.
  // The edit goes on from there, and the c completes abc.
  EXPECT_EQ(received(), "ab^K\r\n\rName? abc");
  EXPECT_EQ(console_state().line_counter, 1);
}

TEST_F(InputTest, APromptLostToACancelIsShownBeforeEditing) {
  display_raw("Name? ");
  // With the counter at this value the editor returns to the start of the line and shows the
  // current line again before it reads a key.
  console_state().line_counter = 3001;
  serial.sent.clear();
  serial.inject("\r");
  Text text;
  input_line(text, 10);
  EXPECT_EQ(received(), "\rName? ");
}

TEST_F(InputTest, CarrierLossMidLineGivesTheLostCarrierText) {
  serial.inject("ab");
  // The idle hook runs once the line is empty, so the carrier drops after a and b were taken. They
  // are not kept: the text becomes the single byte 227, by which a lost call can be told from a
  // short answer.
  idle.on_wait = [this](int) { serial.drop_carrier(); };
  Text text;
  input_line(text, 10);
  EXPECT_EQ(text, "\xE3");
  EXPECT_TRUE(board::session().logoff_pending);
}

TEST_F(InputTest, ASysopKeyEndsTheEditorWithWhatWasTyped) {
  // Setting the input state is what ends the edit; no Enter is ever sent in this test.
  board::sysop_hooks().handle_sysop_key = [](std::uint8_t) { console_state().input_state = 1; };
  serial.inject("ab");
  idle.on_wait = [this](int) {
    if (keyboard.keys.empty()) keyboard.press_extended(0x3C);
  };
  Text text;
  input_line(text, 10);
  EXPECT_EQ(text, "ab");
}

TEST_F(InputTest, FloodedLineKeepsTheFirst255AndTheDoorAnswersAfterIt) {
  // 64 KB pasted at a prompt, then Enter once the line is quiet.  Keys beyond the 255 are
  // refused one by one (and the driver's ring drops what it has no room for).
  serial.inject(std::string(65536, 'x'));
  idle.on_wait = [this](int) {
    if (serial.received.empty()) serial.inject("\r");
  };
  Text text;
  input_line(text, 255);
  EXPECT_EQ(text.size(), 255u);
  const std::string out = received();
  // At most 65,536 - 255 = 65,281 keys can be refused. The bound is lower and not exact because
  // dropped bytes get no answer.
  EXPECT_GT(count(out, "\x07\x18\x08 \x08"), 30000);
  EXPECT_EQ(out.find_first_not_of("x\x07\x18\x08 "), std::string::npos);
  // Without this the hook could add a stray Enter whenever the line runs empty.
  idle.on_wait = nullptr;
  serial.inject("ok\r");
  input_line(text, 255);
  EXPECT_EQ(text, "ok");
}

TEST_F(InputTest, CommandLinesAreUpperCasedAndLoseATrailingNonStop) {
  struct Case {
    const char* typed;
    const char* buffer;
    bool non_stop;
  };
  // NS counts only as the last word, after a blank or a semicolon. It stays as typed when it is
  // the first word of several or the start of a longer word, and when another NS stands earlier in
  // the line.
  const Case cases[] = {
      {"a b ns\r", "A B", true},           {"ns x\r", "NS X", false}, {"v;ns\r", "V", true},
      {"a ns b ns\r", "A NS B NS", false}, {" ns\r", "", true},       {"nsx\r", "NSX", false},
      {"a nsx\r", "A NSX", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Set anew each time, so that a non-stop state left by the case before cannot pass for this
    // one's.
    console_state().line_counter = 5;
    serial.inject(c.typed);
    get_command();
    EXPECT_EQ(console_state().command_buffer.str(), c.buffer);
    EXPECT_EQ(console_state().line_counter == kNonStop, c.non_stop);
  }
  EXPECT_EQ(count(received(), "\r\n"), 7);
}

TEST_F(InputTest, CommandWordsAreTakenOneAtATime) {
  ConsoleState& cs = console_state();
  // Blanks around the words are skipped, but two commas in a row enclose an empty word. Once the
  // buffer is used up, each further call gives an empty word again.
  cs.command_buffer = "  V 3;S,,12AB7  ";
  const char* words[] = {"V", "3", "S", "", "12AB7", "", ""};
  // The value is made from the digits of the word alone: 12AB7 gives 127, and a word without
  // digits gives 0.
  const std::int16_t values[] = {0, 3, 0, 0, 127, 0, 0};
  for (int i = 0; i < 7; ++i) {
    next_command_word();
    EXPECT_EQ(cs.command_word.str(), words[i]) << i;
    EXPECT_EQ(cs.command_value, values[i]) << i;
  }
  // Code that looks at the first character without checking the length finds 0 in an empty word.
  EXPECT_EQ(cs.command_word.front(), 0);
  EXPECT_EQ(cs.command_word.data()[0], 0);

  // The word is cut to 128 characters and the other 72 are dropped; they do not come back as the
  // next word, which is X.
  cs.command_buffer = std::string(200, 'W') + " X";
  next_command_word();
  EXPECT_EQ(cs.command_word.size(), 128u);
  EXPECT_EQ(cs.command_buffer, "X");
}

TEST_F(InputTest, NextWordEndsAStoppedDisplayOnly) {
  ConsoleState& cs = console_state();
  // Only counters from 1000 to 1999 go back to 1. The values just outside that range, and
  // non-stop, are left as they are.
  const std::int16_t before[] = {999, 1000, 1999, 2000, kNonStop};
  const std::int16_t after[] = {999, 1, 1, 2000, kNonStop};
  for (int i = 0; i < 5; ++i) {
    cs.line_counter = before[i];
    next_command_word();
    EXPECT_EQ(cs.line_counter, after[i]);
  }
}

TEST_F(InputTest, PushBackWord) {
  ConsoleState& cs = console_state();
  cs.command_word = "V";
  cs.command_buffer = "3 S";
  // One blank joins the word to what is left. The word itself is kept, which is why the second
  // call can push V again.
  push_back_word();
  EXPECT_EQ(cs.command_buffer, "V 3 S");
  cs.command_buffer = "";
  push_back_word();
  EXPECT_EQ(cs.command_buffer, "V");
  cs.command_word = "";
  cs.command_buffer = "Q  ";
  // An empty word adds nothing, not even a blank, and the trailing blanks of the buffer are
  // removed.
  push_back_word();
  EXPECT_EQ(cs.command_buffer, "Q");
}

TEST_F(InputTest, PromptsInColour) {
  board::session().graphics_on = true;
  serial.inject("x\r");
  ask_optional("Name:");
  // The prompt and its hint each set their own colour, and the colour is reset before the typed x
  // is echoed. The echo shows the key as typed; only the stored command is upper-cased.
  EXPECT_EQ(received(), "\x1b[0;1;33mName: \x1b[0;1;32m(Enter)=none? \x1b[0m\x1b[0mx\x1b[0m\r\n");
  EXPECT_EQ(console_state().command_buffer, "X");
}

TEST_F(InputTest, PromptAndEraseWipesThePromptLine) {
  // Any value but 1 would do: the check at the end shows that erasing the prompt restarts the line
  // count.
  console_state().line_counter = 7;
  serial.inject("v 3\r");
  prompt_and_erase("Lbl", "txt");
  // "Lbl txt" and the three typed characters: ten on the line, erased with 3 + 10 blanks.
  EXPECT_EQ(received(), "Lbl txtv 3\r" + std::string(13, ' ') + "\r");
  EXPECT_EQ(console_state().command_buffer, "V 3");
  EXPECT_EQ(console_state().line_counter, 1);
}

TEST_F(InputTest, ThePromptAndEraseTranslationHookMayReplaceTheAnswer) {
  board::sysop_hooks().translate_command = [](const char* table, PString<255>& answer) {
    // The comparison goes through string_view because comparing two char pointers would compare
    // addresses. Returning false leaves the answer as typed.
    if (std::string_view(table) != "PROXMORE") return false;
    answer = "N";
    return true;
  };
  serial.inject("stop\r");
  prompt_and_erase("More:", "");
  EXPECT_EQ(console_state().command_buffer, "N");
}

}  // namespace
}  // namespace console
