// Tests of the caller's time: every computation with its midnight crossing, the event and
// its shortening, the time limit and its warnings, credits and the time charge.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include "board/time_limits.h"

#include <string>

#include "board/board_config.h"
#include "board/board_fixture.h"
#include "board/caller_info.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "console/console_state.h"
#include "line/local_screen.h"
#include "line/serial.h"

namespace board {
namespace {

using namespace caller_offset;

class TimeLimitsTest : public BoardLineTest {
 protected:
  void SetUp() override {
    BoardLineTest::SetUp();
    console::reset_console_state();
    line::reset_serial();
    line::reset_local_screen();
    sysop_hooks() = SysopHooks{};
    caller_info().put_field(kDisplay, 2, "-1");
    clock_.set_time_of_day(1, 30);
    reset_time_limits();
    session().session_mode = '-';
  }
  void TearDown() override { sysop_hooks() = SysopHooks{}; }

  void logon(int h, int m, std::int16_t allowed = 60) {
    caller_info().put_i16(kLogonMinute, static_cast<std::int16_t>(h * 60 + m));
    caller_info().put_i16(kTimeAllowed, allowed);
  }
  void event(const std::string& at, std::int16_t margin = 0, bool slides = false) {
    BoardConfig& bc = board_config();
    bc.event_active = true;
    bc.event_time = at;
    bc.event_margin = margin;
    bc.event_slides = slides;
  }
  std::int16_t field(int offset) { return caller_info().get_i16(offset); }

  // What the local screen was given since the last look, and how often text occurs in it.
  std::string shown() {
    std::string s = video_.passed_through;
    video_.passed_through.clear();
    return s;
  }
};

struct UsedCase {
  int logon_h, logon_m, now_h, now_m;
  std::int16_t used;
};

TEST_F(TimeLimitsTest, MinutesUsedAllowsOneMidnightCrossing) {
  const UsedCase cases[] = {
      {23, 50, 0, 10, 20}, {1, 0, 1, 30, 30}, {12, 0, 12, 0, 0}, {0, 0, 23, 59, 1439}};
  for (const UsedCase& c : cases) {
    logon(c.logon_h, c.logon_m);
    clock_.set_time_of_day(c.now_h, c.now_m);
    EXPECT_EQ(minutes_used(), c.used) << c.logon_h << ":" << c.logon_m;
  }
}

TEST_F(TimeLimitsTest, MinutesLeftSumsTheCallerFileAndStoresIt) {
  logon(1, 0, 60);
  caller_info().put_i16(kConfAddTime, 5);
  caller_info().put_i16(kCreditMinutes, 3);
  caller_info().put_i16(kTimeAdjust, -2);
  EXPECT_EQ(minutes_left(), 36);
  EXPECT_EQ(field(kMinutesLeft), 36);

  // Past the allowance the time left is negative, and stored as it is.
  clock_.set_time_of_day(2, 30);
  EXPECT_EQ(minutes_left(), -24);
  EXPECT_EQ(field(kMinutesLeft), -24);
}

struct EventCase {
  const char* at;
  std::int16_t margin;
  int logon_h, logon_m, now_h, now_m;
  std::int16_t expected;
};

TEST_F(TimeLimitsTest, MinutesToEventCountsFromNowAcrossMidnight) {
  const EventCase cases[] = {
      {"02:00", 0, 1, 0, 1, 30, 30},
      {"01:20", 0, 1, 0, 1, 30, 0},      // passed: clipped to 0 by the margin
      {"01:20", -15, 1, 0, 1, 30, -10},  // not below the margin: kept as it is
      {"01:33", 5, 1, 0, 1, 30, 0},      // inside a positive margin
      {"02:00", 0, 23, 0, 23, 30, 150},  // the event is tomorrow
      {"02:00", 0, 23, 0, 0, 30, 90},    // ... and the caller is past midnight
      {"xx:15", 0, 0, 0, 0, 5, 10},      // a field that is not a number counts as 0
      {"02:yy", 0, 1, 0, 1, 30, 30},
  };
  for (const EventCase& c : cases) {
    event(c.at, c.margin);
    logon(c.logon_h, c.logon_m);
    clock_.set_time_of_day(c.now_h, c.now_m);
    EXPECT_EQ(minutes_to_event(), c.expected) << c.at << " margin " << c.margin;
  }
}

TEST_F(TimeLimitsTest, NoEventMeansNoLimitFromIt) {
  logon(1, 0, 60);
  EXPECT_EQ(minutes_to_event(), 9999);
  EXPECT_FALSE(check_event(true));
  EXPECT_FALSE(check_event(false));
  EXPECT_EQ(field(kConfAddTime), 0);
  EXPECT_TRUE(time_state().event_notice_pending);
}

TEST_F(TimeLimitsTest, SlidingEventLeavesTheTimeAlone) {
  // Logged on at 01:00 with 90 minutes, door at 01:30: 60 left, the event in 30.
  logon(1, 0, 90);
  event("02:00", 0, true);
  EXPECT_TRUE(check_event(true));  // the time left reaches past the event
  EXPECT_EQ(minutes_left(), 60);
  EXPECT_EQ(field(kConfAddTime), 0);
  EXPECT_TRUE(time_state().event_notice_pending);
}

struct DueCase {
  std::int16_t margin;
  int now_h, now_m;
  bool due;
};

TEST_F(TimeLimitsTest, EventIsDueAtLogoffWithinTheMargin) {
  const DueCase cases[] = {
      {0, 2, 0, true},    {0, 1, 59, false}, {0, 2, 10, true},  {-5, 1, 55, true},
      {-5, 1, 54, false}, {5, 2, 0, false},  {5, 2, 30, false}, {5, 1, 58, false},
  };
  logon(1, 0, 300);
  for (const DueCase& c : cases) {
    // Sliding, so the decision is not mixed with the shortening.
    event("02:00", c.margin, true);
    clock_.set_time_of_day(c.now_h, c.now_m);
    EXPECT_EQ(check_event(false), c.due)
        << "margin " << c.margin << " at " << c.now_h << ":" << c.now_m;
  }
}

TEST_F(TimeLimitsTest, CreditsAreWholeMinutesTowardZero) {
  const struct {
    std::int32_t seconds;
    std::int16_t minutes;
  } cases[] = {{59, 0}, {150, 2}, {-300, -5}, {-59, 0}, {60, 1}};
  for (const auto& c : cases) {
    caller_info().put_i16(kCreditMinutes, 10);
    add_time_credit(c.seconds);
    EXPECT_EQ(time_state().last_credit, c.minutes) << c.seconds;
    EXPECT_EQ(field(kCreditMinutes), 10 + c.minutes) << c.seconds;
  }
}

TEST_F(TimeLimitsTest, ChargeCreditsTheUnchargedShareOfTheTime) {
  // Factor 1.0 (every activity by default): nothing credited, the clock moves on.
  clock_.set_time_of_day(1, 32);
  charge_time();
  EXPECT_EQ(field(kCreditMinutes), 0);
  EXPECT_EQ(time_state().activity_clock, 1 * 3600 + 32 * 60);

  // Half charge for 2 minutes: 60 seconds back, across midnight as well.
  time_state().charge_factor = 0.5;
  clock_.set_time_of_day(1, 34);
  charge_time();
  EXPECT_EQ(field(kCreditMinutes), 1);
  time_state().activity_clock = 23 * 3600 + 59 * 60;
  clock_.set_time_of_day(0, 1);
  charge_time();
  EXPECT_EQ(field(kCreditMinutes), 2);
  EXPECT_EQ(time_state().activity_clock, 60);
}

TEST_F(TimeLimitsTest, MinutesLeftSettlesTheActivityTimeAfterAMinute) {
  logon(1, 0, 60);
  time_state().charge_factor = 0.0;  // nothing is charged: every second comes back
  std::int32_t start = time_state().activity_clock;
  clock_.advance_ms(60'000);
  minutes_left();
  EXPECT_EQ(time_state().activity_clock, start);  // exactly 60 seconds: not yet
  clock_.advance_ms(60'000);
  EXPECT_EQ(minutes_left(), 30);  // 32 minutes used of 60, two of them credited back
  EXPECT_EQ(time_state().activity_clock, start + 120);
}

int node_refreshes = 0;
void count_refresh() { ++node_refreshes; }

TEST_F(TimeLimitsTest, SetActivitySettlesUnderTheOldFactorAndTakesTheNew) {
  node_refreshes = 0;
  sysop_hooks().refresh_node_status = count_refresh;
  time_state().charge_table['7' - kFirstActivity] = 0.0;

  set_activity('0');  // already current: nothing at all
  EXPECT_EQ(node_refreshes, 0);

  set_activity('7');
  EXPECT_EQ(time_state().activity, '7');
  EXPECT_EQ(time_state().charge_factor, 0.0);
  EXPECT_EQ(node_refreshes, 1);

  // Three minutes of chat at factor 0 come back when the activity changes again.
  clock_.advance_ms(180'000);
  set_activity('0');
  EXPECT_EQ(field(kCreditMinutes), 3);
  EXPECT_EQ(time_state().charge_factor, 1.0);
  EXPECT_EQ(node_refreshes, 2);
}

TEST_F(TimeLimitsTest, TimeLimitIsNotEnforcedOutsideModesDashAndN) {
  logon(1, 0, 10);  // 20 minutes over
  for (char mode : {'K', 'R', 'G', 'L'}) {
    session().session_mode = mode;
    check_time_limit();
    EXPECT_FALSE(session().logoff_pending) << mode;
  }
  session().session_mode = '-';
  time_state().time_frozen = true;  // sysop chat
  check_time_limit();
  EXPECT_FALSE(session().logoff_pending);
}

TEST_F(TimeLimitsTest, NoDisconnectWarningOutsideModeDash) {
  logon(1, 0, 33);  // 3 left
  session().session_mode = 'N';
  disconnect_warning();
  EXPECT_EQ(time_state().last_warning, 99);
  // Five or more minutes left: remembered, nothing shown.
  session().session_mode = '-';
  logon(1, 0, 35);
  disconnect_warning();
  EXPECT_EQ(time_state().last_warning, 5);
}

TEST_F(TimeLimitsTest, CallerArrivingHalfAnHourBeforeTheEventIsShortened) {
  // Logged on at 01:00 with 60 minutes left at 01:30; the event at 02:00.
  logon(1, 0, 90);
  event("02:00");
  EXPECT_TRUE(check_event(true));
  EXPECT_EQ(shown(),
            "Time limit reduced from (60) because an event is scheduled in 30 minutes.\r\n");
  EXPECT_EQ(minutes_left(), 30);
  EXPECT_FALSE(time_state().event_notice_pending);

  // A later credit is taken back at once, without a second notice.
  add_time_credit(600);
  EXPECT_EQ(field(kCreditMinutes), 10);
  EXPECT_EQ(minutes_left(), 30);
  EXPECT_EQ(shown(), "");
}

TEST_F(TimeLimitsTest, NoticeDuringAChoiceStartsAtColumnOne) {
  logon(1, 0, 90);
  event("02:00");
  console::console_state().sysop_keys_enabled = false;  // a choice widget is waiting
  check_event(true);
  EXPECT_EQ(shown().substr(0, 20), "\rTime limit reduced ");
}

TEST_F(TimeLimitsTest, EventAlreadyPassedEndsTheCallAtTheNextCheck) {
  logon(1, 0, 90);
  event("01:20");
  board_config().caller_log_path = "CALLER";
  check_event(true);
  EXPECT_EQ(minutes_left(), 0);
  shown();
  check_time_limit();
  EXPECT_TRUE(session().logoff_pending);
  EXPECT_EQ(shown(), "\r\nTime Limit Exceeded!\r\n");
  std::string logged = "      Time Limit Exceeded!";
  logged.resize(62, ' ');
  EXPECT_EQ(files_.read_file("CALLER"), logged + "\r\n");

  // Once: the call is already ending.
  check_time_limit();
  EXPECT_EQ(shown(), "");
}

TEST_F(TimeLimitsTest, ModeNEnforcesTheLimitToo) {
  logon(1, 0, 30);  // nothing left
  session().session_mode = 'N';
  check_time_limit();
  EXPECT_TRUE(session().logoff_pending);
}

TEST_F(TimeLimitsTest, OneWarningForEachOfTheLastMinutes) {
  // Minutes left 6, 5, 4, 4, 3, then 1, 0 and below.
  const struct {
    std::int16_t left;
    const char* warning;
  } steps[] = {
      {6, ""},
      {5, ""},
      {4, "Warning: Automatic disconnect in (4) minutes! "},
      {4, ""},
      {3, "Warning: Automatic disconnect in (3) minutes! "},
      {1, "Warning: Automatic disconnect in (1) minute! "},
      {0, "Warning: Automatic disconnect in (0) minutes! "},
      {-2, "Warning: Automatic disconnect in (0) minutes! "},
  };
  for (const auto& step : steps) {
    logon(1, 0, static_cast<std::int16_t>(30 + step.left));
    disconnect_warning();
    std::string screen = shown();
    if (*step.warning == 0) {
      EXPECT_EQ(screen, "") << step.left;
      continue;
    }
    // The line is wiped first (no graphics: CR, blanks, CR), then the warning and a bell.
    std::size_t at = screen.find("Warning");
    ASSERT_NE(at, std::string::npos) << step.left;
    EXPECT_EQ(screen.front(), '\r');
    EXPECT_EQ(screen.substr(at), std::string(step.warning) + "\r\n\a") << step.left;
    EXPECT_EQ(console::console_state().line_counter, console::kDisplayAbandoned);
    console::console_state().line_counter = 0;
  }
}

TEST_F(TimeLimitsTest, TimeStatusInPrompts) {
  logon(1, 0, 90);
  minutes_left();  // the time left shown is the one last computed
  show_time_status(true);
  EXPECT_EQ(shown(), "(30 used, 60 left) ");
  show_time_status(false);
  EXPECT_EQ(shown(), "(60 left) ");
}

}  // namespace
}  // namespace board
