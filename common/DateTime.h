// Date-time values as the settings files, scene metadata and plans store them:
// local time as days since 1899-12-30, the time of day as the fraction.
//
// Free functions, callable from any thread. Spans between two values are taken
// in whole units, truncated, computed on whole milliseconds so that a value
// that is one tick short of a unit boundary through floating-point noise still
// counts right.
#pragma once

#include <cstdint>
#include <ctime>

namespace norvista {

using TDateTime = double;

inline constexpr std::int64_t kMSecsPerDay = 86'400'000;
inline constexpr std::int64_t kSecsPerDay = 86'400;
// 1970-01-01 as a date-time value.
inline constexpr double kUnixDateDelta = 25569.0;

struct TDateParts {
  int year = 1899;
  int month = 12;
  int day = 30;
};

struct TTimeParts {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int msec = 0;
};

bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int msec);
int DaysInMonth(int year, int month);
bool IsLeapYear(int year);

// False when the parts are out of range; `out` is then untouched.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
TDateTime EncodeDateTime(const TDateParts& date, const TTimeParts& time);

// Splits a value; negative values keep the time of day as the absolute
// fraction, as the stored form has always done.
TDateParts DecodeDate(TDateTime value);
TTimeParts DecodeTime(TDateTime value);
// Day of the week, 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// Whole milliseconds since 1899-12-30 00:00:00.000, rounded to the nearest.
std::int64_t DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(std::int64_t msecs);

// Whole units between two values, truncated towards zero, never negative.
std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
std::int64_t SecondsBetween(TDateTime a, TDateTime b);
std::int64_t MinutesBetween(TDateTime a, TDateTime b);
std::int64_t HoursBetween(TDateTime a, TDateTime b);
std::int64_t DaysBetween(TDateTime a, TDateTime b);

TDateTime IncMilliSecond(TDateTime value, std::int64_t count);
TDateTime IncSecond(TDateTime value, std::int64_t count);
TDateTime IncDay(TDateTime value, std::int64_t count);

// Whole date and time of day parts of a value.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Local time of a moment of the system clock, and back.
TDateTime LocalDateTimeFromUnix(std::time_t seconds, long nanoseconds = 0);
TDateTime LocalDateTimeFromTimespec(const std::timespec& ts);
// Seconds since the epoch for a local date-time (mktime rules for
// ambiguous or missing local times); nanoseconds go to `nanoseconds`.
std::time_t UnixFromLocalDateTime(TDateTime value, long* nanoseconds = nullptr);

}  // namespace norvista
