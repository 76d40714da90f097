// The caller's time: minutes used and left, the scheduled event, the disconnect warning,
// the time status shown in prompts, and the time charge of activities.
#pragma once

#include <array>
#include <cstdint>

namespace board {

// Activities are the characters '0' to '[', each with its charge factor.
constexpr char kFirstActivity = '0';
constexpr int kActivityCount = 44;
using ChargeTable = std::array<double, kActivityCount>;
constexpr ChargeTable full_charge() {
  ChargeTable t{};
  for (double& f : t) f = 1.0;
  return t;
}

struct TimeState {
  bool event_notice_pending = true;
  std::int16_t last_warning = 99;
  bool time_frozen = false;
  std::int32_t activity_clock = 0;  // seconds since midnight of the last settlement
  char activity = '0';
  double charge_factor = 1.0;
  std::int16_t last_credit = 0;
  bool in_check_time_limit = false;
  bool in_add_time_credit = false;
  ChargeTable charge_table = full_charge();  // 1.0: the activity's time counts in full
};
TimeState& time_state();
void reset_time_limits();  // starts the activity clock now

std::int16_t minutes_used();
std::int16_t minutes_left();
std::int16_t minutes_to_event();
bool check_event(bool notify);
void check_time_limit();
void disconnect_warning();
void show_time_status(bool full);
void add_time_credit(std::int32_t seconds);
void charge_time();
void set_activity(char activity);

}  // namespace board
