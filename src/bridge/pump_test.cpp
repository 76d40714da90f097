// The pump between a telnet caller and the board's port: telnet out of the board's bytes,
// 255 doubled to the caller, CP437 and UTF-8 by the caller's terminal type.
#include "bridge/pump.h"

#include <gtest/gtest.h>

namespace bridge {
namespace {

using namespace std::string_literals;

const std::string kWillTtype = "\xff\xfb\x18";
const std::string kSendTtype = "\xff\xfa\x18\x01\xff\xf0";
std::string type_is(const std::string& t) {
  return std::string("\xff\xfa\x18\x00", 4) + t + "\xff\xf0";
}

struct Call {
  explicit Call(std::string_view setting = "", bool clear_home = false)
      : pump(setting, clear_home) {
    offers = pump.start();
  }
  void caller(const std::string& raw) { pump.from_caller(raw, to_board, to_caller); }
  std::string board(const std::string& cp437) {
    std::string out;
    pump.from_board(cp437, out);
    return out;
  }
  Pump pump;
  std::string offers, to_board, to_caller;
};

TEST(PumpTest, OffersWhatTheDoorOffersAndAsksForTheTerminalType) {
  Call c;
  EXPECT_EQ(c.offers, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x18\xff\xfd\x1f");
  EXPECT_FALSE(c.pump.settled());
  c.caller(kWillTtype);
  EXPECT_EQ(c.to_caller, kSendTtype);
  c.caller(type_is("ANSI-BBS"));
  EXPECT_TRUE(c.pump.settled());
  EXPECT_EQ(c.pump.terminal().terminal_type, "ANSI-BBS");
  EXPECT_EQ(c.to_board, "");  // nothing of the negotiation reaches the board
}

TEST(PumpTest, ARefusedTerminalTypeSettlesTheCallAsCp437) {
  Call c;
  c.caller("\xff\xfc\x18");  // WONT TERMINAL-TYPE
  EXPECT_TRUE(c.pump.settled());
  EXPECT_STREQ(c.pump.charset_word(), "cp437");
}

// The caller's bytes with telnet in them, whole and cut at every point: the board gets the
// data alone, 255 once for IAC IAC, CR alone for CR NUL.
TEST(PumpTest, TelnetIsTakenOutOfWhatTheBoardGets) {
  const std::string raw =
      "ab\xff\xfd\x01"
      "c\xff\xff"
      "d\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
      "e\r\0f\r\ng"s;
  const std::string board =
      "abc\xff"
      "de\rf\r\ng";
  for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
    Call c;
    c.caller(raw.substr(0, cut));
    c.caller(raw.substr(cut));
    EXPECT_EQ(c.to_board, board) << "cut at " << cut;
    EXPECT_EQ(c.pump.terminal().columns, 80);
    EXPECT_EQ(c.pump.terminal().rows, 25);
  }
}

TEST(PumpTest, TheBoardsBytesGoToTheCallerByHisCharacterSet) {
  struct Case {
    const char* name;
    std::string setting;  // PORCHLIGHT_CHARSET
    std::string type;     // what the caller's terminal reports
    std::string board;    // what the board sends
    std::string caller;   // what the caller gets
  };
  const Case cases[] = {
      {"cp437 unchanged, 255 doubled", "", "ANSI", "\xb3\xff\x1b[2JA", "\xb3\xff\xff\x1b[2JA"},
      {"utf8 by type, home after clear", "", "xterm-256color", "\xb3\xff\x1b[2JA",
       "\xe2\x94\x82\xc2\xa0\x1b[2J\x1b[HA"},
      {"the setting wins over the type", "cp437", "xterm", "\xc4\xff", "\xc4\xff\xff"},
      {"the setting asks for utf8", "utf8", "ANSI", "\xc4", "\xe2\x94\x80"},
      {"no type: cp437", "", "", "\xdb", "\xdb"},
  };
  for (const Case& k : cases) {
    Call c(k.setting);
    if (!k.type.empty())
      c.caller(kWillTtype + type_is(k.type));
    else
      c.caller("\xff\xfc\x18");
    EXPECT_EQ(c.board(k.board), k.caller) << k.name;
  }
}

TEST(PumpTest, AUtf8CallersTypingReachesTheBoardAsCp437) {
  Call c;
  c.caller(kWillTtype + type_is("xterm"));
  EXPECT_STREQ(c.pump.charset_word(), "utf8");
  const std::string typed = "\xc3\xa9t\xc3\xa9 \xe2\x94\x82";  // été │
  for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
    c.to_board.clear();
    c.caller(typed.substr(0, cut));
    c.caller(typed.substr(cut));
    EXPECT_EQ(c.to_board, "\x82t\x82 \xb3") << "cut at " << cut;
  }
}

TEST(PumpTest, AClearCutBetweenTwoSendsStillGetsItsHome) {
  Call c("", true);
  c.caller("\xff\xfc\x18");
  const std::string first = c.board("x\x1b[");
  EXPECT_EQ(first + c.board("2Jy"), "x\x1b[2J\x1b[Hy");
}

// Before a door the client is asked to turn off what it had on, so that the door's own
// request is answered; the call waits for the client's WONT.
TEST(PumpTest, BeforeTheDoorTheClientTurnsItsOptionsOff) {
  Call told;
  told.caller(kWillTtype + type_is("xterm") + "\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s);
  std::string out;
  ASSERT_TRUE(told.pump.renegotiate_for_door(out));
  EXPECT_EQ(out, "\xff\xfe\x18\xff\xfe\x1f");
  EXPECT_FALSE(told.pump.settled());
  told.caller("\xff\xfc\x18\xff\xfc\x1f");
  EXPECT_TRUE(told.pump.settled());
  EXPECT_EQ(told.to_board, "");

  Call refused;  // a client that never had them on answers the door's request anyway
  refused.caller("\xff\xfc\x18");
  out.clear();
  EXPECT_FALSE(refused.pump.renegotiate_for_door(out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(refused.pump.settled());
}

}  // namespace
}  // namespace bridge
