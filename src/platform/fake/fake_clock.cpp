// The test clock: a civil date and a time of day kept in milliseconds, moved only by the
// test and by sleeps.
#include "platform/fake/fake_clock.h"

namespace platform {

namespace {

// Holds wall time as a day number plus milliseconds of the day, with a separate monotonic counter.
// Setting a date converts it to the day number, and now() converts it back. A sleep goes through
// advance_ms, which moves wall time and counter together.
constexpr std::int64_t kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so the leap day comes last; January and February belong to the year
  // before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1992-01-01: y 1991, era 4, yoe 391, doy 306, doe 143115, which gives day 8035.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The last term keeps day 146096, the end of an era, in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

}  // namespace

FakeClock::FakeClock() { set_time(LocalTime{}); }

LocalTime FakeClock::now() {
  LocalTime t;
  civil_from_days(day_, t.year, t.month, t.day);
  std::int64_t ms = ms_of_day_;
  t.hour = static_cast<int>(ms / 3'600'000);
  t.minute = static_cast<int>(ms / 60'000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.hundredths = static_cast<int>(ms % 1000 / 10);
  return t;
}

void FakeClock::sleep_ms(std::uint32_t ms) {
  slept_ += ms;
  ++sleeps_;
  advance_ms(ms);
}

void FakeClock::set_time(const LocalTime& t) {
  set_date(t.year, t.month, t.day);
  set_time_of_day(t.hour, t.minute, t.second, t.hundredths);
}

void FakeClock::set_date(int year, int month, int day) {
  day_ = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

void FakeClock::set_time_of_day(int hour, int minute, int second, int hundredths) {
  // monotonic_ is left alone, so setting the time back does not turn the counter back.
  ms_of_day_ =
      ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + hundredths * 10;
}

void FakeClock::advance_ms(std::uint64_t ms) {
  monotonic_ += ms;
  std::int64_t total = ms_of_day_ + static_cast<std::int64_t>(ms);
  // Sleeping 15000 from 86399990 (23:59:59.99) totals 86414990: one more day and 14990 left,
  // 00:00:14.99.
  day_ += total / kMsPerDay;
  ms_of_day_ = total % kMsPerDay;
}

}  // namespace platform
