// Telnet on the caller's line: commands and subnegotiations out of the input at every split
// of it, IAC IAC, the answers owed to the peer, the terminal type and window size kept, the
// bound on a subnegotiation, and 255 doubled on output.
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

using namespace std::string_literals;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

class TelnetTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_caller_terminal(); }
  void TearDown() override { reset_caller_terminal(); }
};

TEST_F(TelnetTest, OffersAtOpen) {
  TelnetFilter t;
  std::string out;
  t.start(out);
  EXPECT_EQ(out, bytes({255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 253, 24, 255, 253, 31}));
  LineCodec raw(false);
  EXPECT_EQ(raw.start(), "");
}

TEST_F(TelnetTest, EverySplitOfTheInputGivesTheSameData) {
  // What a client sends after the offers: its answers, the terminal type, the window size
  // (with a 255 in it, doubled), typed keys with IAC IAC, a NOP, CR NUL.
  const std::string input = bytes({'h', 255, 253, 1,   255, 251, 24,  255, 251, 31,  'i', 255, 250,
                                   24,  0,   'A', 'N', 'S', 'I', 255, 240, 255, 250, 31,  0,   132,
                                   0,   255, 255, 255, 240, 'x', 255, 255, 'y', 255, 241, 13,  0});
  const std::string data = bytes({'h', 'i', 'x', 255, 'y', 13, 0});
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    for (std::size_t cut2 = cut; cut2 <= input.size(); cut2 += 7) {
      reset_caller_terminal();
      TelnetFilter t;
      std::string got, replies;
      t.receive(std::string_view(input).substr(0, cut), got, replies);
      t.receive(std::string_view(input).substr(cut, cut2 - cut), got, replies);
      t.receive(std::string_view(input).substr(cut2), got, replies);
      ASSERT_EQ(got, data) << "split at " << cut << " and " << cut2;
      EXPECT_EQ(caller_terminal().terminal_type, "ANSI");
      EXPECT_EQ(caller_terminal().columns, 132);
      EXPECT_EQ(caller_terminal().rows, 255);
      // WILL TTYPE is answered by asking for the type; DO ECHO needs no answer.
      EXPECT_EQ(replies, bytes({255, 250, 24, 1, 255, 240}));
    }
  }
}

TEST_F(TelnetTest, UnknownOptionsAreRefusedOnce) {
  TelnetFilter t;
  std::string data, replies;
  t.receive(bytes({255, 253, 5, 255, 251, 99, 255, 253, 5, 255, 252, 24, 255, 254, 1}), data,
            replies);
  EXPECT_EQ(data, "");
  // DO STATUS: WONT; WILL 99: DONT; the repeated DO gets nothing (no loop); WONT TTYPE needs
  // nothing; DONT ECHO is acknowledged.
  EXPECT_EQ(replies, bytes({255, 252, 5, 255, 254, 99, 255, 252, 1}));
}

TEST_F(TelnetTest, ASubnegotiationThatNeverEndsIsBounded) {
  TelnetFilter t;
  std::string data, replies;
  std::string input = bytes({255, 250, 24, 0});
  input += std::string(telnet::kMaxSubnegotiation + 10, 'Q');
  input += "ok";
  t.receive(input, data, replies);
  EXPECT_LE(data.size(), 20u);
  EXPECT_EQ(data.substr(data.size() - 2), "ok") << "the line is not deaf after the bound";
  EXPECT_EQ(caller_terminal().terminal_type, "");
  // A line that ends mid-command or mid-subnegotiation leaves nothing behind.
  TelnetFilter cut;
  std::string d2;
  cut.receive(bytes({'a', 255, 250, 31, 0}), d2, replies);
  EXPECT_EQ(d2, "a");
}

TEST_F(TelnetTest, OutputDoubles255) {
  std::string out;
  TelnetFilter::escape(bytes({'a', 255, 'b', 255, 255}), out);
  EXPECT_EQ(out, bytes({'a', 255, 255, 'b', 255, 255, 255, 255}));
  LineCodec on(true), off(false);
  std::string a, b;
  on.encode(bytes({255}), a);
  off.encode(bytes({255}), b);
  EXPECT_EQ(a, bytes({255, 255}));
  EXPECT_EQ(b, bytes({255}));
  std::string keys, replies;
  off.decode(bytes({255, 253, 1}), keys, replies);
  EXPECT_EQ(keys, bytes({255, 253, 1})) << "a raw line passes every byte";
}

TEST_F(TelnetTest, TheChoice) {
  EXPECT_TRUE(telnet_choice("", true));
  EXPECT_FALSE(telnet_choice("", false));
  EXPECT_TRUE(telnet_choice("ON", false));
  EXPECT_FALSE(telnet_choice("off", true));
  EXPECT_TRUE(telnet_choice("maybe", true));
}

// A program serving several callers gives each filter a terminal of its own: what one
// caller's client reports stays his, and the door's own terminal is not touched.
TEST(TelnetFilterTest, FiltersWithTerminalsOfTheirOwnKeepThemApart) {
  reset_caller_terminal();
  CallerTerminal a, b;
  TelnetFilter fa(&a), fb(&b);
  std::string out, data, replies;
  fa.start(out);
  fb.start(out);
  EXPECT_TRUE(a.terminal_type_awaited);
  EXPECT_FALSE(caller_terminal().terminal_type_awaited);
  fa.receive(std::string("\xff\xfa\x18\x00xterm\xff\xf0", 11), data, replies);
  fb.receive(std::string("\xff\xfa\x18\x00"
                         "ANSI\xff\xf0",
                         10),
             data, replies);
  fb.reset();  // keeps its terminal
  fb.receive("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s, data, replies);
  EXPECT_EQ(a.terminal_type, "xterm");
  EXPECT_EQ(b.terminal_type, "ANSI");
  EXPECT_EQ(b.columns, 80);
  EXPECT_EQ(caller_terminal().terminal_type, "");
  EXPECT_EQ(caller_terminal().charset, Charset::kCp437);  // the owner chooses, not the filter
  EXPECT_EQ(data, "");
}

// The conversion with a terminal and clear state of one's own, beside the door's.
TEST(TelnetFilterTest, EncodingForATerminalOfOnesOwn) {
  reset_caller_terminal();
  CallerTerminal t;
  t.charset = Charset::kUtf8;
  t.clear_homes = true;
  int matched = 0;
  std::string out;
  encode_for_terminal(t, matched, "\xb3\x1b[2", out);
  encode_for_caller("J", out);  // the door's own state knows nothing of the cut
  encode_for_terminal(t, matched, "J", out);
  EXPECT_EQ(out, "\xe2\x94\x82\x1b[2JJ\x1b[H");
  CallerDecoder d;
  std::string keys;
  d.feed(Charset::kUtf8, "\xc3", keys);
  d.feed(Charset::kUtf8, "\xa9", keys);
  EXPECT_EQ(keys, "\x82");
}

}  // namespace
}  // namespace platform
