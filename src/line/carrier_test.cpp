// Carrier watch, hang-up and off-hook on the fake line and the fake clock: when the loss is
// reported and when only logged off, the flicker, the waits of the hang-up, and modems that
// echo, answer, fail or stay silent.
#include "line/carrier.h"

#include <string>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/session.h"
#include "console/console_state.h"
#include "line/line_fixture.h"  // brings in GoogleTest
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/video.h"

namespace line {
namespace {

namespace co = board::caller_offset;

// Each search resumes one character past the start of the last hit, so overlapping matches count
// as well: "aa" is found twice in "aaa".
int count_of(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

class CarrierTest : public SerialLineTest {
 protected:
  // Some tests call this again for each row of a table, while the fakes live as long as the test
  // object. Whatever a row can change on them (sent text, carrier, hooks) therefore has to be put
  // back here, or it would leak into the next row.
  void SetUp() override {
    SerialLineTest::SetUp();
    board::reset_caller_info();
    board::reset_control_files();
    reset_carrier();
    local_screen_init();
    board::caller_info().put_field(co::kPortSpeed, 5, "19200");
    board::caller_info().put_field(co::kConnectSpeed, 5, "19200");
    board::session().local_caller = false;
    board::board_config().comm_port = 1;
    board::board_config().offhook_command = "ATH1";
    line.sent.clear();
    line.received.clear();
    line.carrier = true;
    line.on_send = nullptr;
    idle.on_wait = nullptr;
    // Comes after the caller and port are set, because opening the port also settles where the
    // local console is, and that choice reads local_caller and comm_port.
    serial_open();
    // Cleared last, so that the tests count and index just the writes made by the call under test
    // and none from opening the port.
    line.mcr_writes.clear();
  }
  void TearDown() override {
    SerialLineTest::TearDown();
    reset_carrier();
  }

  std::uint64_t now_ms() { return clock.monotonic_ms(); }
  // Rows count from 1, as in local_where_y.
  std::string screen_row(int r) { return platform::screen().row_text(r); }
};

// ---------------------------------------------------------------------------------------
// check_carrier

TEST_F(CarrierTest, LossIsReportedOnlyInModesThatAskForIt) {
  const struct {
    char mode;
    bool reported;
  } cases[] = {{'-', true}, {'N', true}, {'G', false}, {'R', false}, {'K', false}};
  for (const auto& c : cases) {
    // Without a fresh session the logoff_pending left by the previous row would silence the report
    // in this one. The mode is set afterwards because the reset covers it too.
    SetUp();
    board::session().session_mode = c.mode;
    line.drop_carrier();
    const std::uint64_t start = now_ms();
    check_carrier();
    EXPECT_TRUE(board::session().logoff_pending) << c.mode;
    EXPECT_EQ(count_of(line.sent, "Carrier Lost ..."), c.reported ? 1 : 0) << c.mode;
    EXPECT_GE(now_ms() - start, 1000u) << "a second to see whether it comes back, " << c.mode;
    // Once logoff is pending the loss is not news any more.
    check_carrier();
    EXPECT_EQ(count_of(line.sent, "Carrier Lost ..."), c.reported ? 1 : 0) << c.mode;
  }
}

TEST_F(CarrierTest, CarrierBackWithinTheSecondStillEndsTheCall) {
  line.drop_carrier();
  // The carrier returns at the first wait, so the check has already seen it gone when it comes
  // back. That spares the report but not the call.
  idle.on_wait = [&](int) { line.raise_carrier(); };
  check_carrier();
  EXPECT_TRUE(board::session().logoff_pending);
  EXPECT_EQ(count_of(line.sent, "Carrier Lost"), 0);
}

TEST_F(CarrierTest, NothingHappensWithACarrierOrALocalCaller) {
  check_carrier();
  EXPECT_FALSE(board::session().logoff_pending);

  line.drop_carrier();
  board::session().local_caller = true;
  // An unchanged count shows that a local caller is recognised before the port's status is asked
  // for.
  const int polls = line.status_calls;
  check_carrier();
  EXPECT_FALSE(board::session().logoff_pending);
  EXPECT_EQ(line.status_calls, polls) << "no carrier is expected from a local caller";

  board::session().local_caller = false;
  // The carrier is still down and the caller remote again, so the variable alone holds the check
  // back. It is set after the port was opened and two checks were made, so a value remembered from
  // then would fail here.
  env.set("NOCD", "ON");
  check_carrier();
  EXPECT_FALSE(board::session().logoff_pending);
}

TEST_F(CarrierTest, EndingCallIsNotReportedAgain) {
  for (int which = 0; which < 3; ++which) {
    SetUp();
    board::SessionState& s = board::session();
    if (which == 0) s.logoff_pending = true;
    if (which == 1) s.session_closed = true;
    if (which == 2) s.event_ran = true;
    line.drop_carrier();
    const std::uint64_t start = now_ms();
    check_carrier();
    // Rounds 1 and 2 start with logoff_pending false, so check_carrier itself must set it; round 0
    // just keeps it.
    EXPECT_TRUE(s.logoff_pending) << which;
    EXPECT_EQ(count_of(line.sent, "Carrier Lost"), 0) << which;
    EXPECT_LT(now_ms() - start, 1000u) << "no second of grace, " << which;
  }
}

TEST_F(CarrierTest, GuardKeepsACheckFromRunningInsideItself) {
  line.drop_carrier();
  // Setting the guard by hand stands for a check already under way: the inner call must return
  // without ending the session.
  carrier_state().in_check = true;
  check_carrier();
  EXPECT_FALSE(board::session().logoff_pending);
  carrier_state().in_check = false;
  check_carrier();  // its report runs new_line, which checks the carrier again
  EXPECT_TRUE(board::session().logoff_pending);
  // A guard left set would make each later check return at once, and a lost carrier would go
  // unnoticed.
  EXPECT_FALSE(carrier_state().in_check);
  EXPECT_EQ(count_of(line.sent, "Carrier Lost ..."), 1);
}

// ---------------------------------------------------------------------------------------
// drop_carrier

TEST_F(CarrierTest, DropCarrierWaitsByTheSpeedFieldsThenLowersDtr) {
  // Equal speed fields give the short wait, and a difference of one digit is enough for the long
  // one. The local row waits briefly although its fields differ. The fields are five characters
  // wide, hence the blank after 2400.
  const struct {
    const char* port_speed;
    const char* connect_speed;
    bool local;
    std::uint64_t wait_ms;  // before DTR drops, then 500 more
  } cases[] = {
      {"19200", "19200", false, 100},
      {"38400", "2400 ", false, 5000},
      {"19200", "19201", false, 5000},
      {"38400", "Local", true, 100},
  };
  for (const auto& c : cases) {
    SetUp();
    board::caller_info().put_field(co::kPortSpeed, 5, c.port_speed);
    board::caller_info().put_field(co::kConnectSpeed, 5, c.connect_speed);
    board::session().local_caller = c.local;
    serial_state().xoff_held = true;
    const std::uint64_t start = now_ms();
    drop_carrier();
    const std::uint64_t spent = now_ms() - start;
    EXPECT_GE(spent, c.wait_ms + 500) << c.connect_speed;
    // The spans allowed are 600 to 699 ms and 5500 to 5599 ms, so leaving out or doubling the half
    // second after the drop fails too.
    EXPECT_LT(spent, c.wait_ms + 500 + 100) << c.connect_speed;
    // Stops the test here if there is no write, since the next lines index the first one.
    ASSERT_EQ(line.mcr_writes.size(), 1u) << c.connect_speed;
    EXPECT_EQ(line.mcr_writes[0] & 0x01, 0) << "DTR low, " << c.connect_speed;
    EXPECT_EQ(line.mcr_writes[0] & 0x02, 0x02) << "RTS stays, " << c.connect_speed;
    EXPECT_FALSE(serial_state().xoff_held) << "queued output is released first";
    EXPECT_EQ(screen_row(1), "Drop Carrier ....") << c.connect_speed;
    EXPECT_EQ(line.sent, "") << "the trace never reaches the caller";
  }
}

// ---------------------------------------------------------------------------------------
// modem_off_hook and read_modem_reply

// A modem on the fake line: quiet after a bare CR, then its echo and an answer to a command.
void answer_commands(platform::FakeBiosSerial& modem, std::string answer, int* commands) {
  // The answer is copied into the hook, but the counter is held by pointer: the caller's int must
  // outlive the last send.
  modem.on_send = [answer, commands](platform::FakeBiosSerial& m, std::string_view sent) {
    if (sent == "\r") return;
    ++*commands;
    m.inject("ATH1\r\n" + answer);
  };
}

TEST_F(CarrierTest, EchoThenOkEndsAfterTheFirstAttempt) {
  // With the carrier still up, modem_off_hook would stop after the pulse and send no command.
  line.drop_carrier();
  int commands = 0;
  answer_commands(line, "OK\r\n", &commands);
  modem_off_hook();
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(line.sent, "\rATH1\r");
  EXPECT_EQ(modem_reply(), "OK");
  // The question mark is the silence after the bare CR, ATH1 the echo and OK the answer, while
  // modem_reply keeps just the last of them.
  EXPECT_EQ(screen_row(1), "Going Off-Hook ... ? ATH1 OK") << "every reply line is traced";
  EXPECT_EQ(local_where_y(), 2) << "a line end after the sequence";
  EXPECT_EQ(line.mcr_writes.back() & 0x03, 0x03) << "DTR back up after the pulse";
}

TEST_F(CarrierTest, AnyOtherAnswerRepeatsUpToSixAttempts) {
  line.drop_carrier();
  int commands = 0;
  answer_commands(line, "ERROR\r\n", &commands);
  modem_off_hook();
  EXPECT_EQ(commands, 6);
  EXPECT_EQ(modem_reply(), "ERROR");
  // raise_dtr, then one lower and raise per attempt.
  EXPECT_EQ(line.mcr_writes.size(), 1u + 2u * 6u);
}

TEST_F(CarrierTest, SilentModemEndsTheSequenceAtItsTimeOut) {
  line.drop_carrier();
  const std::uint64_t start = now_ms();
  modem_off_hook();
  // The command goes out once: silence ends the sequence, whereas a wrong answer such as ERROR is
  // tried again.
  EXPECT_EQ(line.sent, "\rATH1\r");
  EXPECT_EQ(modem_reply(), "?");
  // The pulse (1.2 s) and two quiet five-second reads.
  EXPECT_GE(now_ms() - start, 1200u + 2u * 5000u);
  // A second attempt, with its pulse and at least one more silent read, would pass this limit of
  // 15.2 s.
  EXPECT_LT(now_ms() - start, 1200u + 2u * 7000u);
}

TEST_F(CarrierTest, ConnectionAfterThePulseIsLeftAlone) {
  modem_off_hook();  // the fake line still has its carrier
  // Not even the bare CR is sent, so nothing of the sequence lands in the live connection.
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(screen_row(1), "Going Off-Hook ...");
  EXPECT_EQ(local_where_y(), 1) << "no line end when it stops early";
}

TEST_F(CarrierTest, OffHookDoesNothingWithoutAPortOrForALocalCaller) {
  line.drop_carrier();
  board::session().local_caller = true;
  modem_off_hook();
  board::session().local_caller = false;
  // The caller is remote again by now, so each call has one reason of its own to do nothing, and
  // the checks below cover both.
  board::board_config().comm_port = 0;
  modem_off_hook();
  EXPECT_EQ(line.sent, "");
  EXPECT_TRUE(line.mcr_writes.empty());
  EXPECT_EQ(screen_row(1), "");
}

TEST_F(CarrierTest, WhatTheModemSaysFirstIsSwallowed) {
  line.drop_carrier();
  line.inject("RING\r\n");
  int commands = 0;
  answer_commands(line, "OK\r\n", &commands);
  modem_off_hook();
  // Lines are read after the bare CR until one read times out, so RING is used up before the
  // command goes out and cannot pass for its answer.
  EXPECT_EQ(screen_row(1), "Going Off-Hook ... RING ? ATH1 OK");
}

TEST_F(CarrierTest, ReplyLinesOfOneCharacterAreIgnored) {
  // The first read passes over "0", the empty line and "x", and a bare LF ends a line too, or "x"
  // would run into CONNECT. What follows the accepted line stays for the next read.
  line.inject("0\r\n\r\nx\nCONNECT\x01 2400\r\nOK\r\n");
  read_modem_reply();
  EXPECT_EQ(modem_reply(), "CONNECT 2400") << "control bytes inside a line are dropped";
  read_modem_reply();
  EXPECT_EQ(modem_reply(), "OK");
  const std::uint64_t start = now_ms();
  read_modem_reply();
  // The time-out replaces the earlier OK, so an old answer is not mistaken for a new one.
  EXPECT_EQ(modem_reply(), "?");
  EXPECT_GE(now_ms() - start, 5000u);
  EXPECT_LT(now_ms() - start, 7000u);
}

TEST_F(CarrierTest, ReplyTimeOutEndsAtMidnight) {
  // Midnight is two seconds away, so the limit of three seconds tells a wait cut off there from
  // the full five.
  clock.set_time_of_day(23, 59, 58);
  const std::uint64_t start = now_ms();
  read_modem_reply();
  EXPECT_EQ(modem_reply(), "?");
  EXPECT_LT(now_ms() - start, 3000u);
}

}  // namespace
}  // namespace line
