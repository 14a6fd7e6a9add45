/*
 * Converts between the day-count-with-fraction value and calendar parts, whole milliseconds and
 * Unix seconds. Decoding and the millisecond conversion go through SplitMSecs, which rounds a
 * value to a calendar day and a millisecond of that day, so decoding, spans and increments agree
 * on rounding. Whole-millisecond counts are the common ground for spans and increments, including
 * values below 1899-12-30, where the day counts down but the time of day stays an absolute
 * fraction.
 */
#include "common/DateTime.h"

#include <cmath>
#include <cstdlib>

namespace norvista {

namespace {

constexpr int kDaysBeforeMonth[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                         {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Days from 0001-01-01 to 1899-12-30.
constexpr std::int64_t kDateDelta = 693593;

// Days in all whole years before `year`, with their leap days, plus the days before the month and
// within it; for 0001-01-01 this is 0.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] + day - 1;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int msec) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && msec >= 0 && msec < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (!IsValidDate(year, month, day)) return false;
  out = static_cast<double>(DaysFromCivil(year, month, day) - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (!IsValidTime(hour, minute, second, msec)) return false;
  out = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMSecsPerDay;
  return true;
}

// A part that fails validation stays zero, so an invalid date alone yields just the time of day;
// for a negative date the time is subtracted, keeping the sign convention.
TDateTime EncodeDateTime(const TDateParts& date, const TTimeParts& time) {
  TDateTime d = 0;
  TDateTime t = 0;
  TryEncodeDate(date.year, date.month, date.day, d);
  TryEncodeTime(time.hour, time.minute, time.second, time.msec, t);
  return d >= 0 ? d + t : d - t;
}

namespace {

// The calendar day (days since 1899-12-30) and the millisecond of that day,
// whatever the sign: the time of day is the absolute fraction. A time of day
// that rounds up to midnight is the start of the following calendar day,
// which is one more for negative values too.
void SplitMSecs(TDateTime value, std::int64_t& days, std::int64_t& msOfDay) {
  double whole = std::trunc(value);
  std::int64_t ms = std::llround(std::fabs(value - whole) * kMSecsPerDay);
  // e.g. 1.9999999999 rounds to 86 400 000 ms and becomes day 2 at 00:00:00.000.
  if (ms >= kMSecsPerDay) {
    ms -= kMSecsPerDay;
    whole += 1;
  }
  days = static_cast<std::int64_t>(whole);
  msOfDay = ms;
}

}  // namespace

std::int64_t DateTimeToMSecs(TDateTime value) {
  std::int64_t days = 0;
  std::int64_t ms = 0;
  SplitMSecs(value, days, ms);
  // e.g. -1.75 (day -1, 18:00) gives -86 400 000 + 64 800 000 = -21 600 000.
  return days * kMSecsPerDay + ms;
}

TDateTime MSecsToDateTime(std::int64_t msecs) {
  // Floor division: the day of a moment before 1899-12-30 counts down, the
  // time of day within it still counts up.
  std::int64_t days = msecs / kMSecsPerDay;
  std::int64_t rest = msecs % kMSecsPerDay;
  // Continuing the example, -21 600 000 gives days 0 and rest -21 600 000, corrected to day -1 and
  // 64 800 000, so the fraction 0.75 is subtracted and the result is -1.75 again.
  if (rest < 0) {
    rest += kMSecsPerDay;
    --days;
  }
  const double fraction = static_cast<double>(rest) / kMSecsPerDay;
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

TDateParts DecodeDate(TDateTime value) {
  std::int64_t days = 0;
  std::int64_t ms = 0;
  SplitMSecs(value, days, ms);
  std::int64_t n = days + kDateDelta;  // days since 0001-01-01
  TDateParts parts;
  // A day before 0001-01-01 returns the default parts, 1899-12-30.
  if (n < 0) return parts;
  // 400/100/4/1 year cycles.
  std::int64_t y = 1;
  y += (n / 146097) * 400;
  n %= 146097;
  std::int64_t c = n / 36524;
  // n = 146096, the last day of a 400-year cycle, gives 4; clamped to 3 it stays in the final
  // century, where the steps below end it as day 366 of year 400.
  if (c == 4) c = 3;
  y += c * 100;
  n -= c * 36524;
  y += (n / 1461) * 4;
  n %= 1461;
  std::int64_t i = n / 365;
  // The same holds for the last day of a 4-year cycle: n = 1460 gives 4, and clamped to 3 it
  // leaves n = 365, day 366 of the leap year.
  if (i == 4) i = 3;
  y += i;
  n -= i * 365;
  const int leap = IsLeapYear(static_cast<int>(y)) ? 1 : 0;
  int month = 12;
  while (month > 1 && kDaysBeforeMonth[leap][month] > n) --month;
  parts.year = static_cast<int>(y);
  parts.month = month;
  parts.day = static_cast<int>(n - kDaysBeforeMonth[leap][month] + 1);
  return parts;
}

TTimeParts DecodeTime(TDateTime value) {
  std::int64_t days = 0;
  std::int64_t ms = 0;
  SplitMSecs(value, days, ms);
  TTimeParts parts;
  parts.msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  parts.second = static_cast<int>(ms % 60);
  ms /= 60;
  parts.minute = static_cast<int>(ms % 60);
  parts.hour = static_cast<int>(ms / 60);
  return parts;
}

int DayOfWeek(TDateTime value) {
  std::int64_t days = 0;
  std::int64_t ms = 0;
  // Day 0 gives (6 % 7 + 7) % 7 + 1 = 7, Saturday, and day -1 gives 6; the extra + 7 keeps
  // negative remainders in range.
  SplitMSecs(value, days, ms);
  // 1899-12-30 was a Saturday.
  return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
  // Both ends are rounded to whole milliseconds before subtracting, and the larger units truncate
  // that span, so 59 999 ms is 0 minutes.
  return std::llabs(DateTimeToMSecs(a) - DateTimeToMSecs(b));
}
std::int64_t SecondsBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / 1000; }
std::int64_t MinutesBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / 60'000; }
std::int64_t HoursBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / 3'600'000; }
std::int64_t DaysBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / kMSecsPerDay; }

TDateTime IncMilliSecond(TDateTime value, std::int64_t count) {
  return MSecsToDateTime(DateTimeToMSecs(value) + count);
}
TDateTime IncSecond(TDateTime value, std::int64_t count) { return IncMilliSecond(value, count * 1000); }
TDateTime IncDay(TDateTime value, std::int64_t count) {
  const TDateTime sum = value + static_cast<double>(count);
  // Below 1899-12-30 adding to the value would run the time of day backwards.
  if (value >= 0 && sum >= 0) return sum;
  return MSecsToDateTime(DateTimeToMSecs(value) + count * kMSecsPerDay);
}

TDateTime DateOf(TDateTime value) { return std::trunc(value); }
// The fraction is taken as an absolute value, matching the negative convention: -1.25 gives 0.25.
TDateTime TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

TDateTime LocalDateTimeFromUnix(std::time_t seconds, long nanoseconds) {
  // Whole seconds in the nanoseconds move to the seconds, so the milliseconds
  // stay within their range and the time of day is not lost.
  seconds += nanoseconds / 1'000'000'000;
  // e.g. 1 s and -1 ns becomes 0 s and 999 999 999 ns.
  nanoseconds %= 1'000'000'000;
  if (nanoseconds < 0) {
    nanoseconds += 1'000'000'000;
    --seconds;
  }
  std::tm tm{};
  // A moment localtime_r cannot represent yields 0.
  if (localtime_r(&seconds, &tm) == nullptr) return 0;
  TDateTime d = 0;
  TDateTime t = 0;
  TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d);
  // A leap second (tm_sec 60) is written as 59, and the milliseconds are truncated from the
  // nanoseconds.
  TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec < 60 ? tm.tm_sec : 59, static_cast<int>(nanoseconds / 1'000'000), t);
  return d + t;
}

TDateTime LocalDateTimeFromTimespec(const std::timespec& ts) { return LocalDateTimeFromUnix(ts.tv_sec, ts.tv_nsec); }

std::time_t UnixFromLocalDateTime(TDateTime value, long* nanoseconds) {
  const TDateParts d = DecodeDate(value);
  const TTimeParts t = DecodeTime(value);
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // -1 lets mktime decide whether daylight saving applies.
  tm.tm_isdst = -1;
  // Only millisecond precision survives, as whole milliseconds times 1 000 000.
  if (nanoseconds != nullptr) *nanoseconds = t.msec * 1'000'000L;
  return std::mktime(&tm);
}

}  // namespace norvista
