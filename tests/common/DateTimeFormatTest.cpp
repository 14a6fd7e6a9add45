// Text forms of date-times and numbers: the pattern letters of captions,
// file names and log lines, the readers of stored dates and times, and the
// shortest number form of settings files.
#include "common/DateTimeFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace norvista {
namespace {

// Every test compares against these two settings. The expectations show their differences:
// regional writes a comma decimal separator and an unpadded hour with no milliseconds ("9:05:07"),
// while fixed pads the hour, adds milliseconds and writes a dot ("09:05:07.042", "2.75").
const TFormatSettings kRegional = TFormatSettings::Regional();
const TFormatSettings kFixed = TFormatSettings::Fixed();

// The time parts default to zero, so At(y, m, d) is midnight. Because 1899-12-30 encodes to a
// whole part of 0, At(1899, 12, 30, h, ...) is a bare time of day.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0) {
  return EncodeDateTime({year, month, day}, {hour, minute, second, msec});
}

// Tuesday 2024-03-05 09:05:07.042.
const TDateTime kSample = At(2024, 3, 5, 9, 5, 7, 42);

// Pairs a format pattern with the text it must give for kSample under kRegional.
struct TPatternCase {
  const char* pattern;
  const char* expected;
};

TEST(FormatDateTimeTest, PatternLetters) {
  // Several rules are visible here: pattern letters ignore case; "zzzz" still gives three digits;
  // a single "y" gives two digits; an empty pattern acts like "c"; "mm" right after an hour stays
  // minutes even across quoted text ("hh 'x' mm"); "mm" before any hour is the month ("mm/dd hh").
  const TPatternCase cases[] = {
      {"yyyy-mm-dd", "2024-03-05"},
      {"hh-mm-ss (zzz)", "09-05-07 (042)"},
      {"ddmmyyyyhhnnsszzz", "05032024090507042"},
      {"dd.mm.yyyy", "05.03.2024"},
      {"hh:nn:ss.zzzz", "09:05:07.042"},
      {"d.m.yy h:n:s z", "5.3.24 9:5:7 42"},
      {"y yyy", "24 2024"},
      {"YYYY-MM-DD HH:NN", "2024-03-05 09:05"},
      {"hhmm", "0905"},
      // Minutes only straight after the hour; after the seconds "mm" is the month again.
      {"hh:mm:ss mm", "09:05:07 03"},
      {"hh 'x' mm", "09 x 05"},
      {"mm/dd hh", "03/05 09"},
      {"mmm mmmm ddd dddd", "мар марта Вт вторник"},
      {"ddddd|dddddd", "05.03.2024|5 марта 2024 г."},
      {"t|tt", "9:05|9:05:07"},
      {"c", "05.03.2024 9:05:07"},
      {"", "05.03.2024 9:05:07"},
      // Quoted text and letters without a meaning are copied as they are.
      {"'yyyy' \"hh:nn\" yyyy", "yyyy hh:nn 2024"},
      {"'open", "open"},
      {"Kw #1 @ bq!", "Kw #1 @ bq!"},
      {"Камера: hh", "Камера: 09"},
  };
  for (const TPatternCase& c : cases) {
    // The pattern is printed in quotes so a failure names its case, including the empty one.
    EXPECT_EQ(FormatDateTime(c.pattern, kSample, kRegional), c.expected) << '"' << c.pattern << '"';
  }
}

TEST(FormatDateTimeTest, WholeFormsWithAndWithoutTimeOfDay) {
  EXPECT_EQ(DateTimeToStr(kSample, kRegional), "05.03.2024 9:05:07");
  EXPECT_EQ(DateTimeToStr(kSample, kFixed), "05.03.2024 09:05:07.042");
  // Milliseconds alone do not bring the time in.
  EXPECT_EQ(DateTimeToStr(At(2024, 3, 5, 0, 0, 0, 500), kRegional), "05.03.2024");
  // Fixed settings also drop the time at exact midnight, even though their time form carries
  // milliseconds.
  EXPECT_EQ(DateTimeToStr(At(2024, 3, 5), kFixed), "05.03.2024");
  EXPECT_EQ(DateToStr(kSample, kRegional), "05.03.2024");
  EXPECT_EQ(TimeToStr(0, kRegional), "0:00:00");
  // 23:59:59.999 on the zero day is not rounded up into the next day. Regional cuts the .999 off
  // instead of rounding to 24:00:00, while fixed keeps it.
  EXPECT_EQ(TimeToStr(At(1899, 12, 30, 23, 59, 59, 999), kRegional), "23:59:59");
  EXPECT_EQ(TimeToStr(At(1899, 12, 30, 23, 59, 59, 999), kFixed), "23:59:59.999");
  EXPECT_EQ(FormatDateTime("dddddd", At(9999, 12, 31), kRegional), "31 декабря 9999 г.");
}

// The short date contains "c", and "c" expands back through the short date and "tt". The only
// requirement is that formatting ends with some text, not any particular text.
TEST(FormatDateTimeTest, FormatsThatNameThemselvesStillEnd) {
  TFormatSettings fs = kRegional;
  fs.shortDateFormat = "ddddd c";
  fs.longTimeFormat = "tt";
  fs.shortTimeFormat = "";
  const std::string text = FormatDateTime("c t", kSample, fs);
  EXPECT_FALSE(text.empty());
}

TEST(ParseDateTimeTest, ReadsBackWhatIsWritten) {
  // At(1, 1, 1) and 9999-12-31 23:59:59.999 are the two ends of the range. Each value must survive
  // writing and reading as a whole date-time, as a date alone and as a time alone.
  const TDateTime values[] = {At(2024, 3, 5, 9, 5, 7, 42),       At(2024, 2, 29),
                              At(2000, 1, 1, 12, 0, 0, 1),       At(1950, 6, 30, 0, 0, 1),
                              At(9999, 12, 31, 23, 59, 59, 999), At(1, 1, 1)};
  for (const TDateTime v : values) {
    SCOPED_TRACE(DateTimeToStr(v, kFixed));
    TDateTime back = -1;
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(v, kFixed), kFixed, back));
    EXPECT_EQ(DateTimeToMSecs(back), DateTimeToMSecs(v));
    ASSERT_TRUE(TryStrToDate(DateToStr(v, kFixed), kFixed, back));
    EXPECT_EQ(back, DateOf(v));
    ASSERT_TRUE(TryStrToTime(TimeToStr(v, kFixed), kFixed, back));
    EXPECT_EQ(DateTimeToMSecs(back), DateTimeToMSecs(TimeOf(v)));

    // The regional long time has no milliseconds.
    const std::int64_t wholeSeconds = DateTimeToMSecs(v) / 1000 * 1000;
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(v, kRegional), kRegional, back));
    EXPECT_EQ(DateTimeToMSecs(back), wholeSeconds);
  }
}

struct TParseCase {
  const char* text;
  TDateTime expected;
};

TEST(ParseDateTimeTest, AcceptedForms) {
  // Two-digit years pivot between 49 and 50: "49" reads as 2049 and "50" as 1950. Surrounding
  // whitespace and unpadded day and month are accepted.
  const TParseCase dates[] = {
      {"05.03.2024", At(2024, 3, 5)},  {"5.3.2024", At(2024, 3, 5)}, {" 05.03.2024\t", At(2024, 3, 5)},
      {"05.03.24", At(2024, 3, 5)},    {"05.03.49", At(2049, 3, 5)}, {"05.03.50", At(1950, 3, 5)},
      {"29.02.2000", At(2000, 2, 29)}, {"1.1.0001", At(1, 1, 1)},
  };
  for (const TParseCase& c : dates) {
    TDateTime out = -1;
    EXPECT_TRUE(TryStrToDate(c.text, kRegional, out)) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
  // Under regional settings both ',' and '.' introduce milliseconds. "12 am" is midnight, "1:30
  // PM" adds twelve hours, "12:15PM" stays 12. The suffix may follow with or without a space.
  const TParseCase times[] = {
      {"9:05:07", At(1899, 12, 30, 9, 5, 7)},
      {"09:05:07.123", At(1899, 12, 30, 9, 5, 7, 123)},
      {"09:05:07,123", At(1899, 12, 30, 9, 5, 7, 123)},
      {"9:5", At(1899, 12, 30, 9, 5)},
      {"9", At(1899, 12, 30, 9)},
      {"0:00:00", 0},
      {"12:00 am", 0},
      {"1:30 PM", At(1899, 12, 30, 13, 30)},
      {"12:15PM", At(1899, 12, 30, 12, 15)},
  };
  for (const TParseCase& c : times) {
    TDateTime out = -1;
    EXPECT_TRUE(TryStrToTime(c.text, kRegional, out)) << c.text;
    EXPECT_EQ(DateTimeToMSecs(out), DateTimeToMSecs(c.expected)) << c.text;
  }
  TDateTime out = -1;
  // Several spaces between the date and the time, plus a trailing space, are still accepted.
  ASSERT_TRUE(TryStrToDateTime("05.03.2024   23:59:59,999 ", kRegional, out));
  EXPECT_EQ(DateTimeToMSecs(out), DateTimeToMSecs(At(2024, 3, 5, 23, 59, 59, 999)));
  ASSERT_TRUE(TryStrToDateTime("29.12.1899 06:00:00.000", kFixed, out));
  // A plain equality works here because the value is exact in binary: day -1 with 0.25 for 06:00.
  EXPECT_EQ(out, -1.25);
}

TEST(ParseDateTimeTest, PartsFollowTheOrderOfTheShortDateFormat) {
  TFormatSettings fs = kRegional;
  // The parts are taken in the order of the y, M and d letters in the short date, and the quoted
  // "day" is not expected in the input, so "2024-03-05" reads year first.
  fs.shortDateFormat = "'day' yyyy-MM-dd";
  fs.dateSeparator = '-';
  TDateTime out = -1;
  ASSERT_TRUE(TryStrToDate("2024-03-05", fs, out));
  EXPECT_EQ(out, At(2024, 3, 5));
  fs.shortDateFormat = "M/d/yy";
  fs.dateSeparator = '/';
  ASSERT_TRUE(TryStrToDate("3/5/24", fs, out));
  EXPECT_EQ(out, At(2024, 3, 5));
  // In M/d order the 13 lands on the month, which is out of range.
  EXPECT_FALSE(TryStrToDate("13/5/24", fs, out));
}

TEST(ParseDateTimeTest, RejectsGarbageAndLeavesTheOutputAlone) {
  // Among the refusals: the wrong separator, year 0, a five-digit year, a three-digit day,
  // trailing time text on a date-only read, and a non-ASCII digit.
  const char* dates[] = {"",
                         " ",
                         "05.03",
                         "05.03.",
                         "05.03.2024x",
                         "05.03.2024.",
                         "32.01.2024",
                         "29.02.2023",
                         "00.01.2024",
                         "05.13.2024",
                         "05-03-2024",
                         "5..2024",
                         "05.03.0000",
                         "05.03.12024",
                         "005.03.2024",
                         "-5.03.2024",
                         "05 .03.2024",
                         "0x5.03.2024",
                         "05.03.2024 9:00",
                         "٥.03.2024"};
  for (const char* text : dates) {
    // 7.5 acts as a sentinel: after each refusal it must still be there, which shows a failed
    // parse writes nothing.
    TDateTime out = 7.5;
    EXPECT_FALSE(TryStrToDate(text, kRegional, out)) << '"' << text << '"';
    EXPECT_EQ(out, 7.5);
  }
  // These use kFixed, so "9:05:07,5" fails on the comma, which regional settings accept. Also
  // refused: four-digit milliseconds, an hour over 12 with PM, and an unknown suffix.
  const char* times[] = {"",          ":",     "24:00:00", "9:60",      "9:05:60",  "9:05:07.1000",
                         "9:05:07.",  "9::05", "9:05:",    "13:00 PM",  "9:05 XM",  "009:05",
                         "9:05:07 1", "9.5",   "+9:05",    "9:05:07,5", "1 0:00:00"};
  for (const char* text : times) {
    TDateTime out = 7.5;
    EXPECT_FALSE(TryStrToTime(text, kFixed, out)) << '"' << text << '"';
    EXPECT_EQ(out, 7.5);
  }
  // A date-time needs both parts: a time alone fails, and so does a date with its time run
  // straight into the year.
  const char* dateTimes[] = {"05.03.2024 25:00", "05.03.20249:05", "05.03.2024 9:05 x", "05.03.2024 .", "9:05:07"};
  for (const char* text : dateTimes) {
    TDateTime out = 7.5;
    EXPECT_FALSE(TryStrToDateTime(text, kRegional, out)) << '"' << text << '"';
    EXPECT_EQ(out, 7.5);
  }
}

// Every prefix of the longest accepted form is parsed, down to the empty one. The results are
// ignored: the only check is that no call reads past its text.
TEST(ParseDateTimeTest, NeverReadsPastTheText) {
  const std::string full = "31.12.9999 23:59:59.999 PM";
  TDateTime out = 0;
  for (std::size_t length = 0; length <= full.size(); ++length) {
    // A copy of exactly that length, so a sanitizer sees any overrun.
    const std::string prefix = full.substr(0, length);
    TryStrToDateTime(prefix, kFixed, out);
    TryStrToDate(prefix, kFixed, out);
    // Offset 11 is where the time begins in full. Clamping to the prefix length keeps substr's
    // start within the string.
    TryStrToTime(prefix.substr(std::min<std::size_t>(length, 11)), kFixed, out);
  }
  SUCCEED();
}

struct TFloatCase {
  double value;
  const char* regional;
};

TEST(FloatToStrTest, ShortestGeneralForm) {
  // Up to 15 significant digits are kept, which is why 0.1 + 0.2 shows "0,3" and 1/3 shows fifteen
  // threes. Plain form covers 0.0001 up to 999999999999999. The exponent form starts at 1e-5 and
  // at 1e15, with its mantissa rounded to 15 digits. -0 prints as "0".
  const TFloatCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-42.0, "-42"},
      {0.1, "0,1"},
      {0.1 + 0.2, "0,3"},
      {1.0 / 3, "0,333333333333333"},
      {123456.789, "123456,789"},
      {0.0001, "0,0001"},
      {1e-5, "1E-5"},
      {-1.5e-7, "-1,5E-7"},
      {1e14, "100000000000000"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {123456789012345678.0, "1,23456789012346E17"},
      {2.5e-300, "2,5E-300"},
      {std::numeric_limits<double>::max(), "1,79769313486232E308"},
  };
  for (const TFloatCase& c : cases) {
    EXPECT_EQ(FloatToStr(c.value, kRegional), c.regional) << c.value;
  }
  EXPECT_EQ(FloatToStr(-1.5e-7, kFixed), "-1.5E-7");
  EXPECT_EQ(FloatToStr(2.75, kFixed), "2.75");
}

TEST(FloatToStrTest, ReadsBackWhatIsWritten) {
  // 4.9e-324 is the smallest subnormal double. Its tolerance fabs(v) * 1e-14 underflows to zero,
  // so it must come back exactly.
  const double values[] = {0.1, -2.75, 1e-5, 1e20, 123456789012345678.0, 29.97, 1.0 / 3, -1.5e-7, 4.9e-324};
  for (const TFormatSettings* fs : {&kRegional, &kFixed}) {
    for (const double v : values) {
      const std::string text = FloatToStr(v, *fs);
      double back = 0;
      ASSERT_TRUE(TryStrToFloat(text, *fs, back)) << text;
      // Writing the parsed value again must give the same text, not just a close number.
      EXPECT_EQ(FloatToStr(back, *fs), text);
      EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << text;
    }
  }
}

TEST(TryStrToFloatTest, AcceptedForms) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"0", 0},      {" -1,5 ", -1.5}, {"+2", 2},         {",5", 0.5}, {"5,", 5},
      {"1E3", 1000}, {"1e-3", 0.001},  {"-2,5e+2", -250}, {"007", 7},  {"1e-400", 0},
  };
  for (const auto& c : cases) {
    double out = -1;
    EXPECT_TRUE(TryStrToFloat(c.text, kRegional, out)) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
  double out = 0;
  ASSERT_TRUE(TryStrToFloat("1.25", kFixed, out));
  EXPECT_EQ(out, 1.25);
}

TEST(TryStrToFloatTest, RejectsAnythingElse) {
  // Under regional settings the dot is refused, as are digit grouping, hex, inf and nan words,
  // doubled signs, a space before the exponent and a non-ASCII digit.
  const char* regional[] = {"",      " ",     ",",   "-",      "1.5",      "1,2,3", "1e",  "1e+",
                            "e5",    "1,5x",  "inf", "nan",    "0x10",     "1 000", "--1", "+-1",
                            "1e400", "1e5,5", "١",   "1,5 e3", "infinity", "-INF",  "1_0"};
  for (const char* text : regional) {
    double out = 3.5;
    EXPECT_FALSE(TryStrToFloat(text, kRegional, out)) << '"' << text << '"';
    EXPECT_EQ(out, 3.5);
  }
  double out = 3.5;
  // Fixed settings accept only the dot, so a regional-style comma fails.
  EXPECT_FALSE(TryStrToFloat("1,5", kFixed, out));
  EXPECT_EQ(out, 3.5);
}

TEST(FloatToStrRoundedTest, RoundsHalfAwayFromZeroThenDropsZeros) {
  const struct {
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {513.0 / 1024, 2, "0,5"}, {1.0, 2, "1"},     {1.005, 2, "1,01"},    {2.675, 2, "2,68"},
      {-2.5, 0, "-3"},          {2.5, 0, "3"},     {0.004, 2, "0"},       {-0.004, 2, "0"},
      {9.999, 2, "10"},         {0.6, 0, "1"},     {123.456, 1, "123,5"}, {1e-7, 2, "0"},
      {1234.5, -2, "1200"},     {1e20, 2, "1E20"}, {0.125, 5, "0,125"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrRounded(c.value, c.decimals, kRegional), c.expected) << c.value << " / " << c.decimals;
  }
}

}  // namespace
}  // namespace norvista
