// The caller's character set: how it is chosen, CP437 going out as UTF-8 (glyphs, controls,
// the home after a clear, sends cut anywhere), and UTF-8 coming in as CP437 keys, bad input
// included.
#include "platform/caller_terminal.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_environment.h"
#include "platform/telnet.h"

namespace platform {
namespace {

class CallerTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_caller_terminal(); }
  void TearDown() override { reset_caller_terminal(); }
  void use(Charset c, bool clear_homes) {
    caller_terminal().charset = c;
    caller_terminal().clear_homes = clear_homes;
  }
  ScopedFakeEnvironment env;
};

std::string encode(std::string_view s) {
  std::string out;
  encode_for_caller(s, out);
  return out;
}

std::string decode(CallerDecoder& d, std::string_view s) {
  std::string out;
  d.feed(s, out);
  return out;
}

TEST_F(CallerTerminalTest, TheChoiceComesFromTheVariableTheParameterThenTheTerminalType) {
  struct Case {
    const char* variable;  // nullptr: unset
    const char* parameter;
    const char* terminal_type;
    Charset expected;
  } cases[] = {
      {nullptr, "", "", Charset::kCp437},
      {nullptr, "", "xterm-256color", Charset::kUtf8},
      {nullptr, "", "XTERM", Charset::kUtf8},
      {nullptr, "", "linux", Charset::kUtf8},
      {nullptr, "", "screen.xterm-256color", Charset::kUtf8},
      {nullptr, "", "tmux-256color", Charset::kUtf8},
      {nullptr, "", "rxvt-unicode", Charset::kUtf8},
      {nullptr, "", "vt100", Charset::kUtf8},
      {nullptr, "", "foot-256color", Charset::kUtf8},
      {nullptr, "", "ANSI", Charset::kCp437},
      {nullptr, "", "ansi-bbs", Charset::kCp437},
      {nullptr, "", "SyncTERM", Charset::kCp437},
      {nullptr, "", "PCANSI", Charset::kCp437},
      {nullptr, "", "cp437", Charset::kCp437},
      {nullptr, "", "dumb", Charset::kCp437},
      {nullptr, "UTF-8", "ansi", Charset::kUtf8},
      {nullptr, "cp437", "xterm", Charset::kCp437},
      {nullptr, "nonsense", "xterm", Charset::kUtf8},
      {"utf8", "cp437", "ansi", Charset::kUtf8},
      {"cp437", "utf8", "xterm", Charset::kCp437},
      {"", "", "xterm", Charset::kUtf8},
      {"latin1", "", "", Charset::kCp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " / " + c.parameter + " / " +
                 c.terminal_type);
    env.clear();
    if (c.variable) env.set("PORCHLIGHT_CHARSET", c.variable);
    set_charset_parameter(c.parameter);
    caller_terminal().terminal_type = c.terminal_type;
    choose_caller_charset();
    EXPECT_EQ(caller_terminal().charset, c.expected);
    // UTF-8 terminals are xterm-like: they do not home on a clear.
    EXPECT_EQ(caller_terminal().clear_homes, c.expected == Charset::kUtf8);
  }
  // The choice runs again when the terminal type arrives later.
  env.clear();
  set_charset_parameter("");
  caller_terminal().terminal_type = "";
  choose_caller_charset();
  EXPECT_EQ(caller_terminal().charset, Charset::kCp437);
  caller_terminal().terminal_type = "xterm";
  choose_caller_charset();
  EXPECT_EQ(caller_terminal().charset, Charset::kUtf8);

  env.set("PORCHLIGHT_CLEAR", "home");
  caller_terminal().terminal_type = "ansi";
  choose_caller_charset();
  EXPECT_EQ(caller_terminal().charset, Charset::kCp437);
  EXPECT_TRUE(caller_terminal().clear_homes);
}

TEST_F(CallerTerminalTest, OnlyTheCharsetParameterFormIsTaken) {
  EXPECT_TRUE(take_charset_parameter("CHARSET=UTF-8"));
  EXPECT_TRUE(take_charset_parameter("charset=cp437"));
  EXPECT_FALSE(take_charset_parameter("NOSCAN"));
  EXPECT_FALSE(take_charset_parameter("LOCAL"));
  EXPECT_FALSE(take_charset_parameter("CHARSET"));
  EXPECT_TRUE(take_charset_parameter("Charset=utf8"));
  choose_caller_charset();
  EXPECT_EQ(caller_terminal().charset, Charset::kUtf8);
}

TEST_F(CallerTerminalTest, TheCp437ProfileSendsEveryByteAsItIs) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  all += "\x1b[2J";
  EXPECT_EQ(encode(all), all);
}

TEST_F(CallerTerminalTest, Utf8SendsCharactersAndLeavesSequencesAndControls) {
  use(Charset::kUtf8, false);
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xC9\xCD\xBB", "\u2554\u2550\u2557"},                      // box corners and edge
      {"\xB0\xB1\xB2\xDB\xDF", "\u2591\u2592\u2593\u2588\u2580"},  // shades and blocks
      {"caf\x82 \x9C", "caf\u00E9 \u00A3"},                        // accents, pound
      {"\x1b[0;1;44mHi\x1b[K", "\x1b[0;1;44mHi\x1b[K"},            // sequences unchanged
      {std::string("\x07\x08\x09\x0a\x0c\x0d\x1b\0", 8),
       std::string("\x07\x08\x09\x0a\x0c\x0d\x1b\0", 8)},
      {"\x03\x10\x7f", "\u2665\u25BA\u2302"},  // glyphs the door writes as text
      // The field-full rub-out: Ctrl-X shows as an arrow on a PC terminal and is rubbed out.
      {"\x07\x18\x08 \x08", "\x07\u2191\x08 \x08"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.in), c.out) << c.in;
}

// Plain text is taken several bytes at a time: any byte that is not printable ASCII, at any
// place in a long run, is still converted on its own.
TEST_F(CallerTerminalTest, Utf8FindsEveryOtherByteInsideLongPlainRuns) {
  use(Charset::kUtf8, false);
  const std::string plain = "The quick brown fox jumps";  // 25 bytes: blocks and a tail
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string alone = encode(one);
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      std::string in = plain;
      in.insert(at, one);
      EXPECT_EQ(encode(in), plain.substr(0, at) + alone + plain.substr(at)) << b << " at " << at;
    }
  }
}

TEST_F(CallerTerminalTest, EveryClearIsFollowedByAHomeWhenAskedEvenWhenCut) {
  const std::string text = "A\x1b[2JB\x1b\x1b[2J\x1b[2;1H\x1b[2JC";
  const std::string want = "A\x1b[2J\x1b[HB\x1b\x1b[2J\x1b[H\x1b[2;1H\x1b[2J\x1b[HC";
  use(Charset::kUtf8, true);
  EXPECT_EQ(encode(text), want);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    reset_caller_terminal();
    use(Charset::kCp437, true);
    std::string out = encode(text.substr(0, cut));
    out += encode(text.substr(cut));
    EXPECT_EQ(out, want) << cut;
  }
  use(Charset::kCp437, false);
  EXPECT_EQ(encode(text), text);
}

TEST_F(CallerTerminalTest, Utf8FromTheCallerBecomesCp437Keys) {
  use(Charset::kUtf8, true);
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"ascii and controls", "ab\r\x1b[A\x7f", "ab\r\x1b[A\x7f"},
      {"two bytes", "\xC3\xA9", "\x82"},
      {"three bytes", "\xE2\x95\x94", "\xC9"},
      {"four bytes, none in CP437", "<\xF0\x9F\x98\x80>", "<>"},
      {"not in CP437", "\xE2\x82\xAC!", "!"},                         // the euro sign
      {"glyph on a control code", "\xE2\x86\x90x\xE2\x98\xBA", "x"},  // left arrow, smiley
      {"overlong two bytes", "\xC0\xAF\xC1\xBF!", "!"},
      {"overlong three bytes", "\xE0\x80\xAF!", "!"},
      {"overlong four bytes", "\xF0\x80\x80\xAF!", "!"},
      {"surrogate", "\xED\xA0\x80\xED\xBF\xBF!", "!"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80!", "!"},
      {"truncated, then ASCII", "\xE2\x95!", "!"},
      {"truncated, then a new character", "\xE2\xC3\xA9", "\x82"},
      {"truncated, then escape", "\xC3\x1b[B", "\x1b[B"},
      {"stray continuations", "\x80\xBF!\xA9", "!"},
      {"no-break space", "\xC2\xA0", "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerDecoder whole;
    EXPECT_EQ(decode(whole, c.in), c.out);
    // The same bytes one read at a time.
    CallerDecoder split;
    std::string out;
    for (char ch : c.in) split.feed(std::string_view(&ch, 1), out);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(CallerTerminalTest, ASequenceCutByAHangUpIsForgotten) {
  use(Charset::kUtf8, true);
  CallerDecoder d;
  EXPECT_EQ(decode(d, "\xE2\x95"), "");
  d.reset();
  EXPECT_EQ(decode(d,
                   "\x94"
                   "A"),
            "A");  // the rest of the old sequence is no key
}

TEST_F(CallerTerminalTest, TheCp437ProfilePassesReceivedBytes) {
  CallerDecoder d;
  EXPECT_EQ(decode(d, "\xC3\xA9\x82\xFF"), "\xC3\xA9\x82\xFF");
}

// A board that strips telnet and converts for UTF-8 terminals itself (Synchronet): byte 255
// never goes out except on a socket, where the board escapes it; UTF-8 typed in the CP437
// profile becomes CP437, and bytes that are no UTF-8 stay the caller's CP437 keys.
TEST_F(CallerTerminalTest, TheBoardsLineRules) {
  LineRules& rules = line_rules();
  rules = LineRules();
  EXPECT_TRUE(telnet_choice("", true));
  rules.telnet_on_tcp = false;
  rules.no_255_off_socket = true;
  rules.utf8_typing = true;
  EXPECT_FALSE(telnet_choice("", true));
  EXPECT_TRUE(caller_terminal().line_is_socket);
  EXPECT_TRUE(telnet_choice("on", true));  // forced
  EXPECT_EQ(encode("a\xff\xfe"
                   "b"),
            "a\xff\xfe"
            "b");
  EXPECT_FALSE(telnet_choice("", false));  // a pseudo-terminal
  EXPECT_EQ(encode("a\xff\xfe"
                   "b"),
            "a \xfe"
            "b");
  use(Charset::kUtf8, true);
  EXPECT_EQ(encode("\xff"), "\xc2\xa0");

  use(Charset::kCp437, false);
  CallerDecoder d;
  EXPECT_EQ(decode(d, "\xc3\xa9t\xc3"), "\x82t");  // e acute; a lead byte waits
  EXPECT_EQ(decode(d, "\xa4"), "\x84");            // a diaeresis, completed
  EXPECT_EQ(decode(d,
                   "\x81x\xe0"
                   "y"),
            "\x81x\xe0"
            "y");  // CP437 keys: no UTF-8
  rules.utf8_typing = false;
  EXPECT_EQ(decode(d, "\xc3\xa9"), "\xc3\xa9");
  rules = LineRules();
}

}  // namespace
}  // namespace platform
