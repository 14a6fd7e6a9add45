// Date-time values: calendar encode/decode, rounding at unit boundaries,
// values before 1899-12-30, truncated spans and the system clock bridge.
#include "common/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvista {
namespace {

// serial counts whole days from 1899-12-30, which is 0, and goes negative before it.
struct TDateCase {
  int year;
  int month;
  int day;
  double serial;
  int dayOfWeek;  // 1 = Sunday
};

TEST(DateTimeTest, DatesEncodeAndDecodeAcrossTheCalendar) {
  // 1900-03-01 at 61 shows that 1900 is not a leap year: 1900-01-01 is 2, and 31 + 28 days later
  // gives 61. 25569 is 1970-01-01, the Unix epoch.
  const TDateCase cases[] = {
      {1899, 12, 30, 0, 7},       {1899, 12, 29, -1, 6},   {1900, 1, 1, 2, 2},      {1900, 3, 1, 61, 5},
      {1970, 1, 1, 25569, 5},     {2000, 2, 29, 36585, 3}, {2024, 2, 29, 45351, 5}, {2024, 3, 5, 45356, 3},
      {9999, 12, 31, 2958465, 6}, {1, 1, 1, -693593, 2},
  };
  for (const TDateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    // The start value is far from every case, so an output that was never written fails the
    // equality.
    TDateTime value = -1e9;
    ASSERT_TRUE(TryEncodeDate(c.year, c.month, c.day, value));
    EXPECT_EQ(value, c.serial);
    const TDateParts parts = DecodeDate(value);
    EXPECT_EQ(parts.year, c.year);
    EXPECT_EQ(parts.month, c.month);
    EXPECT_EQ(parts.day, c.day);
    EXPECT_EQ(DayOfWeek(value), c.dayOfWeek);
  }
}

// The expected month and day advance through DaysInMonth, so decoding must produce 2000-02-29,
// since 2000 divides by 400, and then roll over into 2001 at day 366.
TEST(DateTimeTest, EveryDayOfALeapYearRoundTrips) {
  TDateTime first = 0;
  ASSERT_TRUE(TryEncodeDate(2000, 1, 1, first));
  int month = 1;
  int day = 1;
  for (int i = 0; i < 366; ++i) {
    const TDateParts parts = DecodeDate(first + i);
    ASSERT_EQ(parts.year, 2000);
    ASSERT_EQ(parts.month, month);
    ASSERT_EQ(parts.day, day);
    if (++day > DaysInMonth(2000, month)) {
      day = 1;
      ++month;
    }
  }
  EXPECT_EQ(DecodeDate(first + 366).year, 2001);
}

TEST(DateTimeTest, OutOfRangePartsAreRefusedAndLeaveTheOutputAlone) {
  // 1900-02-29 is refused because 1900 is a century not divisible by 400. Years 0 and 10000 are
  // outside 1..9999.
  const int badDates[][3] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
                             {2024, 0, 1},  {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const auto& d : badDates) {
    TDateTime value = 123.5;
    EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], value)) << d[0] << "-" << d[1] << "-" << d[2];
    EXPECT_EQ(value, 123.5);
  }
  const int badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& t : badTimes) {
    TDateTime value = 0.25;
    EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], value));
    EXPECT_EQ(value, 0.25);
  }
}

TEST(DateTimeTest, TimeOfDayRoundTripsToTheMillisecond) {
  const TTimeParts times[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {9, 5, 7, 42}, {12, 0, 0, 0}, {23, 59, 59, 999}};
  for (const TTimeParts& t : times) {
    const TDateTime value = EncodeDateTime({9999, 12, 31}, t);
    const TTimeParts back = DecodeTime(value);
    EXPECT_EQ(back.hour, t.hour);
    EXPECT_EQ(back.minute, t.minute);
    EXPECT_EQ(back.second, t.second);
    EXPECT_EQ(back.msec, t.msec);
    EXPECT_EQ(DecodeDate(value).day, 31);
  }
}

TEST(DateTimeTest, AValueATickShortOfMidnightIsTheNextDay) {
  TDateTime day = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 28, day));
  // 1e-10 of a day is about 0.0086 ms, under half a millisecond. Decoding rounds up to 2024-02-29
  // 00:00:00.000, and DayOfWeek 5 (Thursday) follows the rounded date.
  const TDateTime almost = day + 1 - 1e-10;
  const TDateParts date = DecodeDate(almost);
  const TTimeParts time = DecodeTime(almost);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 29);
  EXPECT_EQ(time.hour, 0);
  EXPECT_EQ(time.msec, 0);
  EXPECT_EQ(DayOfWeek(almost), 5);
}

// Before 1899-12-30 the whole part counts down while the fraction is still
// the time of day: -1.25 is 1899-12-29 06:00.
TEST(DateTimeTest, ValuesBeforeTheEpochKeepTheirTimeOfDay) {
  const TDateTime value = EncodeDateTime({1899, 12, 29}, {6, 0, 0, 0});
  EXPECT_EQ(value, -1.25);
  EXPECT_EQ(DecodeTime(value).hour, 6);

  // 3,600,000 ms is one hour, so 06:00 becomes 07:00 on the same day.
  const TDateTime later = IncMilliSecond(value, 3'600'000);
  EXPECT_EQ(DecodeDate(later).day, 29);
  EXPECT_EQ(DecodeTime(later).hour, 7);
  // 1899-12-29 06:00 to 1899-12-30 06:00 (value 0.25) is one day.
  EXPECT_EQ(HoursBetween(value, 0.25), 24);
  EXPECT_EQ(IncDay(0.25, -1), value);
  EXPECT_EQ(IncDay(value, 1), 0.25);

  // Rounding up into the next day goes forward in the calendar.
  const TDateTime almost = -1 - (1 - 1e-10);
  EXPECT_EQ(DecodeDate(almost).day, 30);
  EXPECT_EQ(DecodeTime(almost).hour, 0);
  EXPECT_EQ(DateTimeToMSecs(almost), 0);
}

TEST(DateTimeTest, MillisecondCountsRoundTrip) {
  // The counts -1 and -kMSecsPerDay - 1 lie before 1899-12-30, so the conversions are checked on
  // negative counts too.
  for (const std::int64_t ms : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, kMSecsPerDay - 1, -kMSecsPerDay - 1,
                                std::int64_t{3'918'775'507'042}}) {
    EXPECT_EQ(DateTimeToMSecs(MSecsToDateTime(ms)), ms) << ms;
  }
}

struct TSpanCase {
  std::int64_t ms;
  std::int64_t seconds;
  std::int64_t minutes;
  std::int64_t hours;
  std::int64_t days;
};

TEST(DateTimeTest, SpansAreTruncatedWholeUnitsEitherWay) {
  TDateTime start = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 5, start));
  // Adding 0.4 of a day means start + span is not exact in binary. Each span is checked in both
  // orders: results are absolute and truncated, so 59,999 ms is 59 s but 0 min, and kMSecsPerDay -
  // 1 is 23 h but 0 days.
  start += 0.4;
  const TSpanCase cases[] = {
      {0, 0, 0, 0, 0},
      {999, 0, 0, 0, 0},
      {59'999, 59, 0, 0, 0},
      {60'000, 60, 1, 0, 0},
      {3'599'999, 3599, 59, 0, 0},
      {kMSecsPerDay - 1, 86'399, 1439, 23, 0},
      {kMSecsPerDay, 86'400, 1440, 24, 1},
  };
  for (const TSpanCase& c : cases) {
    SCOPED_TRACE(c.ms);
    // The end as the arithmetic of callers produces it, with its noise.
    const TDateTime end = start + static_cast<double>(c.ms) / kMSecsPerDay;
    EXPECT_EQ(MilliSecondsBetween(start, end), c.ms);
    EXPECT_EQ(MilliSecondsBetween(end, start), c.ms);
    EXPECT_EQ(SecondsBetween(start, end), c.seconds);
    EXPECT_EQ(MinutesBetween(end, start), c.minutes);
    EXPECT_EQ(HoursBetween(start, end), c.hours);
    EXPECT_EQ(DaysBetween(end, start), c.days);
  }
}

TEST(DateTimeTest, SystemClockMomentsRoundTripThroughLocalTime) {
  // 2024-03-05 10:00:00.042 UTC: far from any daylight-saving change.
  const std::time_t moment = 1'709'632'800;
  // The second argument is nanoseconds, so 42,000,000 gives 42 ms.
  const TDateTime local = LocalDateTimeFromUnix(moment, 42'000'000);
  EXPECT_EQ(DecodeTime(local).msec, 42);
  long nanoseconds = -1;
  EXPECT_EQ(UnixFromLocalDateTime(local, &nanoseconds), moment);
  EXPECT_EQ(nanoseconds, 42'000'000);
  // Nanoseconds outside one second carry into the seconds: moment - 1 with 1,042,000,000 and
  // moment + 1 with -958,000,000 both land on moment + 42 ms.
  EXPECT_EQ(DateTimeToMSecs(LocalDateTimeFromUnix(moment - 1, 1'042'000'000)), DateTimeToMSecs(local));
  EXPECT_EQ(DateTimeToMSecs(LocalDateTimeFromUnix(moment + 1, -958'000'000)), DateTimeToMSecs(local));
  const std::timespec ts{moment, 0};
  EXPECT_EQ(LocalDateTimeFromTimespec(ts), LocalDateTimeFromUnix(moment));
}

}  // namespace
}  // namespace norvista
