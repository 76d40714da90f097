// The caller's time: minutes used and left from the caller file, the scheduled event and
// the shortening it brings, the time limit and its warnings, credits and the time charge.
// Owns the time state; every time of day is minutes (or seconds) since midnight.
#include "board/time_limits.h"

#include <string_view>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/logoff.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "console/console_state.h"
#include "console/output.h"
#include "console/paging.h"
#include "console/strings.h"
#include "platform/clock.h"

namespace board {
namespace {

constexpr std::int16_t kMinutesPerDay = 1440;
constexpr std::int32_t kSecondsPerDay = 86400;
constexpr std::int16_t kNoEvent = 9999;
// The activity time is settled when minutes_left runs this long after the last settlement.
constexpr std::int32_t kSettleSeconds = 60;
constexpr std::int16_t kWarningMinutes = 5;

std::int16_t session_start() { return caller_info().get_i16(caller_offset::kLogonMinute); }

// Seconds since the activity clock, allowing for one midnight crossing.
std::int32_t seconds_since_settlement(std::int32_t now) {
  std::int32_t elapsed = now - time_state().activity_clock;
  if (elapsed < 0) elapsed += kSecondsPerDay;
  return elapsed;
}

// A two-character field of the event time; anything that is not a number counts as 0.
int event_field(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Minutes since the logon minute at minute-of-day `now`, allowing for one midnight crossing.
std::int16_t minutes_used_at(std::int16_t now) {
  const std::int16_t start = session_start();
  if (now < start) now = static_cast<std::int16_t>(now + kMinutesPerDay);
  return static_cast<std::int16_t>(now - start);
}

bool time_enforced() {
  char mode = session().session_mode;
  return mode == '-' || mode == 'N';
}

}  // namespace

TimeState& time_state() {
  static TimeState state;
  return state;
}

void reset_time_limits() {
  time_state() = TimeState{};
  time_state().activity_clock = console::seconds_of_day();
}

std::int16_t minutes_used() { return minutes_used_at(console::minutes_of_day()); }

std::int16_t minutes_left() {
  // The output path asks at every line: one look at the clock serves both questions, unless
  // the settlement between them took time.
  platform::LocalTime t = platform::clock().now();
  if (seconds_since_settlement(t.hour * 3600 + t.minute * 60 + t.second) > kSettleSeconds) {
    charge_time();
    t = platform::clock().now();
  }
  const CallerInfo& ci = caller_info();
  const auto used = minutes_used_at(static_cast<std::int16_t>(t.hour * 60 + t.minute));
  // 16-bit arithmetic, as the caller file holds it.
  auto left = static_cast<std::int16_t>(
      ci.get_i16(caller_offset::kTimeAllowed) - used + ci.get_i16(caller_offset::kConfAddTime) +
      ci.get_i16(caller_offset::kCreditMinutes) + ci.get_i16(caller_offset::kTimeAdjust));
  caller_info().put_i16(caller_offset::kMinutesLeft, left);
  return left;
}

std::int16_t minutes_to_event() {
  const BoardConfig& bc = board_config();
  if (!bc.event_active) return kNoEvent;
  std::string_view at = bc.event_time;
  std::string_view hours = at.substr(0, 2);
  std::string_view minutes = at.size() > 3 ? at.substr(3, 2) : std::string_view();
  std::int16_t start = session_start();
  auto event = static_cast<std::int16_t>(60 * event_field(hours) + event_field(minutes));
  if (event < start) event = static_cast<std::int16_t>(event + kMinutesPerDay);
  std::int16_t now = console::minutes_of_day();
  if (now < start) now = static_cast<std::int16_t>(now + kMinutesPerDay);
  auto diff = static_cast<std::int16_t>(event - now);
  if (diff < bc.event_margin) diff = 0;
  return diff;
}

bool check_event(bool notify) {
  const BoardConfig& bc = board_config();
  if (!bc.event_active) return false;
  if (!bc.event_slides) {
    std::int16_t to_event = minutes_to_event();
    if (to_event < minutes_left()) {
      TimeState& ts = time_state();
      if (ts.event_notice_pending) {
        // A choice widget is running exactly while the sysop keys are held back; its
        // choice sits on the current line, so the notice starts at that line's column 1.
        if (!console::console_state().sysop_keys_enabled) console::display_char('\r');
        console::console_state().param5 = static_cast<std::uint16_t>(to_event);
        // $TIME$ still shows the time left before the shortening.
        console::display_line(
            "$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ "
            "minutes.");
        ts.event_notice_pending = false;
      }
      CallerInfo& ci = caller_info();
      ci.put_i16(caller_offset::kConfAddTime,
                 static_cast<std::int16_t>(ci.get_i16(caller_offset::kConfAddTime) + to_event -
                                           ci.get_i16(caller_offset::kMinutesLeft)));
    }
  }
  if (notify) return minutes_left() >= minutes_to_event();
  return minutes_to_event() + bc.event_margin < 1;
}

void check_time_limit() {
  TimeState& ts = time_state();
  // Reached again from the output path it uses.
  if (ts.in_check_time_limit) return;
  ts.in_check_time_limit = true;
  if (time_enforced() && !ts.time_frozen && minutes_left() <= 0 && !session().logoff_pending) {
    session().logoff_pending = true;
    console::new_line();
    report_line("Time Limit Exceeded!", true);
  }
  ts.in_check_time_limit = false;
}

void disconnect_warning() {
  TimeState& ts = time_state();
  std::int16_t left = minutes_left();
  if (left == ts.last_warning || session().session_mode != '-') return;
  ts.last_warning = left;
  if (left >= kWarningMinutes) return;
  console::erase_line(0);
  console::console_state().param5 = static_cast<std::uint16_t>(left < 0 ? 0 : left);
  console::display_text("$RED$Warning: Automatic disconnect in ($5W$) minute");
  console::display_plain_line(left == 1 ? "! " : "s! ");
  console::beep();
  console::abandon_display();
}

void show_time_status(bool full) {
  console::display_text(full ? "$YELLOW$($GREEN$@TIMEUSED@ used, $RED$@TIMELEFT@ left$YELLOW$) "
                             : "$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

void add_time_credit(std::int32_t seconds) {
  TimeState& ts = time_state();
  // Reached again through check_event and the output path it uses.
  if (ts.in_add_time_credit) return;
  ts.in_add_time_credit = true;
  // Whole minutes, truncated toward zero; leftover seconds are dropped.
  auto minutes = static_cast<std::int16_t>(seconds / 60);
  ts.last_credit = minutes;
  CallerInfo& ci = caller_info();
  ci.put_i16(caller_offset::kCreditMinutes,
             static_cast<std::int16_t>(ci.get_i16(caller_offset::kCreditMinutes) + minutes));
  // A credit never carries the call past the event.
  if (minutes > 0) check_event(true);
  ts.in_add_time_credit = false;
}

void charge_time() {
  TimeState& ts = time_state();
  std::int32_t now = console::seconds_of_day();
  std::int32_t elapsed = seconds_since_settlement(now);
  // The clock moves first: the credit below computes the time left, which settles again.
  ts.activity_clock = now;
  if (ts.charge_factor != 1.0)
    add_time_credit(static_cast<std::int32_t>(elapsed * (1.0 - ts.charge_factor)));
}

void set_activity(char activity) {
  TimeState& ts = time_state();
  if (activity == ts.activity) return;
  charge_time();
  ts.activity = activity;
  int index = activity - kFirstActivity;
  ts.charge_factor = index >= 0 && index < kActivityCount ? ts.charge_table[index] : 1.0;
  refresh_node_status();
}

}  // namespace board
