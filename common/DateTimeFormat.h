// Turning date-times and floating-point numbers into text and back, with the
// pattern letters that captions, file names and log lines use.
//
// Pattern letters (case does not matter; a run of the same letter counts):
//   y, yy -> two-digit year; yyy and more -> four-digit year
//   m, mm -> month (1 or 2 digits); minutes instead when the last pattern
//   letter before them (quoted text and other characters do not count) was
//   h or hh
//   mmm / mmmm -> short / long month name
//   d, dd -> day; ddd / dddd -> short / long day name; ddddd -> short date;
//   dddddd -> long date
//   h, hh -> hour; n, nn -> minute; s, ss -> second
//   z -> milliseconds without padding; zz and more -> three digits
//   c -> short date, a blank and the long time; the time is left out when
//   hours, minutes and seconds are all zero
//   t / tt -> short / long time
//   'text' or "text" -> the text as it is
// Every other character is copied, so a caption pattern typed by a user with
// letters this list does not know still formats. An empty pattern is "c".
// Formats named from a pattern ("c", "t", "ddddd") are followed two levels
// deep, so a format that names itself still ends.
//
// Free functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "common/FormatSettings.h"

namespace norvista {

std::string FormatDateTime(std::string_view pattern, TDateTime value, const TFormatSettings& fs);

// Short date, long time, and both ("c" without the time of day when it is 0).
std::string DateToStr(TDateTime value, const TFormatSettings& fs);
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);

// Parsers for the forms the settings files hold. The date follows the order
// of day, month and year in the short date format, separated by the date
// separator; all three parts are needed. Day and month have one or two
// digits, the year one to four; one- and two-digit years are 2000-2049 for
// 00-49 and 1950-1999 for 50-99.
// The time is hours, optional minutes and seconds (one or two digits each)
// separated by the time separator, then optionally the decimal separator (or
// ".") and one to three digits counting milliseconds, and an optional AM/PM.
// Blanks (space, tab) around the text are allowed, none inside a date or a
// time. False leaves `out` unchanged.
bool TryStrToDate(std::string_view text, const TFormatSettings& fs, TDateTime& out);
bool TryStrToTime(std::string_view text, const TFormatSettings& fs, TDateTime& out);
// A date, then optionally blanks and a time. A time of day is added away
// from zero, so dates before 1899-12-30 keep it as their fraction.
bool TryStrToDateTime(std::string_view text, const TFormatSettings& fs, TDateTime& out);

// The shortest general form of a double with up to 15 significant digits:
// no trailing zeros, no separator for whole numbers, an exponent ("1E20",
// "1E-5", "-1.5E-7") when the number is too large or too small for the plain
// form, which holds 1E-4 up to 15 digits before the separator. Negative zero
// is "0"; infinities and NaN are "INF", "-INF" and "NAN".
std::string FloatToStr(double value, const TFormatSettings& fs);
// Optional blanks, sign, digits with the decimal separator, optional
// exponent; nothing else. No thousands separators, no "." in place of a ","
// separator, no INF/NAN. Too large is refused; too small reads as zero.
bool TryStrToFloat(std::string_view text, const TFormatSettings& fs, double& out);
// Rounded half away from zero to `decimals` places (of the number as written
// with 15 significant digits, so 1.005 gives 1.01) and written in the
// shortest form.
std::string FloatToStrRounded(double value, int decimals, const TFormatSettings& fs);

}  // namespace norvista
