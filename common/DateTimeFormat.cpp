/*
 * Formats date-time values by pattern letters, reads dates and times laid out as the settings
 * describe, and writes and reads floating-point numbers with the settings' decimal separator.
 * Formatting splits a value once into parts (SplitValue) and walks the pattern in AppendFormat,
 * which recurses through AppendNested for named formats up to kMaxNesting. Reading runs a TScanner
 * cursor through ScanDate and ScanTime and leaves range checks to TryEncodeDate and TryEncodeTime;
 * each Try function writes `out` only on success. Numbers pass through TDecimal: ToDecimal takes
 * 15 significant digits, RoundDecimal cuts them, and WriteDecimal lays them out.
 */
#include "common/DateTimeFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace norvista {

namespace {

// ---------------------------------------------------------------------------
// Formatting date-times

// A pattern may name another format ("c", "t", "ddddd"); those formats may in
// turn name others. Two levels are enough for any sane setting and stop a
// format that names itself.
constexpr int kMaxNesting = 2;

char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPatternLetter(char upper) {
  switch (upper) {
    case 'Y':
    case 'M':
    case 'D':
    case 'H':
    case 'N':
    case 'S':
    case 'Z':
    case 'C':
    case 'T':
      return true;
    default:
      return false;
  }
}

// `value` in decimal, zero-padded to `width` digits.
void AppendNumber(std::string& out, int value, int width) {
  // A width at or below the digit count adds no zeros: 7 with width 2 gives "07", and 2023 with
  // width 2 stays "2023".
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  const auto length = static_cast<int>(end - buf);
  if (ec != std::errc{}) return;
  for (int i = length; i < width; ++i) out += '0';
  out.append(buf, end);
}

struct TParts {
  TDateParts date;
  TTimeParts time;
  int dayOfWeek = 1;  // 1 = Sunday
};

void AppendFormat(std::string& out, std::string_view pattern, const TParts& parts, const TFormatSettings& fs,
                  int depth);

void AppendNested(std::string& out, std::string_view pattern, const TParts& parts, const TFormatSettings& fs,
                  int depth) {
  // Named formats expand at most two levels deep; a name met at the second level writes nothing,
  // which ends a format that names itself.
  if (depth < kMaxNesting) AppendFormat(out, pattern, parts, fs, depth + 1);
}

void AppendFormat(std::string& out, std::string_view pattern, const TParts& parts, const TFormatSettings& fs,
                  int depth) {
  const TDateParts& d = parts.date;
  const TTimeParts& t = parts.time;
  // The last pattern letter handled: "m" right after an hour is a minute.
  char lastToken = 0;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    // Quoted text is copied without its quotes, and an unclosed quote copies the rest of the
    // pattern, so in "dd 'of' mmmm" the word of is written as it stands.
    if (c == '\'' || c == '"') {
      const std::size_t close = pattern.find(c, i + 1);
      const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? pattern.size() : close + 1;
      continue;
    }
    char token = ToUpperAscii(c);
    if (!IsPatternLetter(token)) {
      out += c;
      ++i;
      continue;
    }
    int count = 0;
    // A run of the same letter in any case is one token, so "yyyy" has count 4 and "Hh" count 2.
    while (i < pattern.size() && ToUpperAscii(pattern[i]) == token) {
      ++count;
      ++i;
    }
    // Only pattern letters set lastToken, so in "hh:mm" the colon leaves it at H and "mm" writes
    // minutes, while "mmm" after an hour stays a month name.
    if (token == 'M' && count <= 2 && lastToken == 'H') token = 'N';
    lastToken = token;

    switch (token) {
      case 'Y':
        // One or two letters give the year's last two digits, three or more the full year: 2023
        // with "yy" is 23, and with "yyy" it is 2023.
        if (count <= 2)
          AppendNumber(out, d.year % 100, 2);
        else
          AppendNumber(out, d.year, 4);
        break;
      case 'M':
        // Month numbers pad to the count, so "m" writes 3 and "mm" writes 03; month names index
        // the settings' arrays from 0.
        if (count <= 2)
          AppendNumber(out, d.month, count);
        else if (count == 3)
          out += fs.shortMonthNames[static_cast<std::size_t>(d.month - 1)];
        else
          out += fs.longMonthNames[static_cast<std::size_t>(d.month - 1)];
        break;
      case 'D':
        // Five letters write the short date format, six or more the long one.
        if (count <= 2)
          AppendNumber(out, d.day, count);
        else if (count == 3)
          out += fs.shortDayNames[static_cast<std::size_t>(parts.dayOfWeek - 1)];
        else if (count == 4)
          out += fs.longDayNames[static_cast<std::size_t>(parts.dayOfWeek - 1)];
        else if (count == 5)
          AppendNested(out, fs.shortDateFormat, parts, fs, depth);
        else
          AppendNested(out, fs.longDateFormat, parts, fs, depth);
        break;
      case 'H':
        // Any count but 1 writes two digits, so "hhh" is the same as "hh".
        AppendNumber(out, t.hour, count == 1 ? 1 : 2);
        break;
      case 'N':
        AppendNumber(out, t.minute, count == 1 ? 1 : 2);
        break;
      case 'S':
        AppendNumber(out, t.second, count == 1 ? 1 : 2);
        break;
      case 'Z':
        // Milliseconds have one unpadded form and a three-digit form for any longer run.
        AppendNumber(out, t.msec, count == 1 ? 1 : 3);
        break;
      case 'T':
        AppendNested(out, count == 1 ? fs.shortTimeFormat : fs.longTimeFormat, parts, fs, depth);
        break;
      case 'C':
        AppendNested(out, fs.shortDateFormat, parts, fs, depth);
        // Milliseconds alone do not make a time of day worth writing.
        if (t.hour != 0 || t.minute != 0 || t.second != 0) {
          out += ' ';
          AppendNested(out, fs.longTimeFormat, parts, fs, depth);
        }
        break;
      default:
        break;
    }
  }
}

TParts SplitValue(TDateTime value) {
  TParts parts;
  parts.date = DecodeDate(value);
  parts.time = DecodeTime(value);
  // The parts are decoded once per call, so the nested formats all see the same rounded value.
  parts.dayOfWeek = DayOfWeek(value);
  return parts;
}

std::string FormatParts(std::string_view pattern, TDateTime value, const TFormatSettings& fs) {
  std::string out;
  AppendFormat(out, pattern, SplitValue(value), fs, 0);
  return out;
}

// ---------------------------------------------------------------------------
// Reading dates and times

enum class TDateOrder { kDayMonthYear, kMonthDayYear, kYearMonthDay };

// The order of the first day, month or year letter of the short date format
// decides the order of the parts; quoted text does not count.
TDateOrder DateOrderOf(std::string_view format) {
  // An unclosed quote ends the search, and a format with no such letter, such as an empty one,
  // reads as day, month, year.
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = format.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    switch (ToUpperAscii(c)) {
      case 'D':
        return TDateOrder::kDayMonthYear;
      case 'M':
        return TDateOrder::kMonthDayYear;
      case 'Y':
        return TDateOrder::kYearMonthDay;
      default:
        break;
    }
  }
  return TDateOrder::kDayMonthYear;
}

class TScanner {
 public:
  explicit TScanner(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_pos >= m_text.size(); }

  // True when at least one blank was skipped.
  bool SkipBlanks() {
    const std::size_t start = m_pos;
    while (!AtEnd() && IsBlank(m_text[m_pos])) ++m_pos;
    return m_pos != start;
  }

  bool Take(char c) {
    if (AtEnd() || m_text[m_pos] != c) return false;
    ++m_pos;
    return true;
  }

  // One to `maxDigits` decimal digits; `digits` gets how many there were.
  bool Number(int maxDigits, int& value, int& digits) {
    value = 0;
    digits = 0;
    while (!AtEnd() && IsDigit(m_text[m_pos])) {
      // More digits than allowed fail the whole number rather than stopping, so "123" is no
      // two-digit hour.
      if (digits == maxDigits) return false;
      value = value * 10 + (m_text[m_pos] - '0');
      ++digits;
      ++m_pos;
    }
    return digits > 0;
  }

  bool Number(int maxDigits, int& value) {
    int digits = 0;
    return Number(maxDigits, value, digits);
  }

  // Case-insensitive ASCII word.
  bool TakeWord(std::string_view word) {
    // `word` must be given in upper case, since only the text side is folded.
    if (m_text.size() - m_pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (ToUpperAscii(m_text[m_pos + i]) != word[i]) return false;
    }
    m_pos += word.size();
    return true;
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

// Two-digit years: 00-49 are 2000-2049, 50-99 are 1950-1999.
int ExpandYear(int year, int digits) {
  // `digits` counts what was typed, so "0023" stays year 23 while "23" is 2023.
  if (digits > 2) return year;
  return year < 50 ? 2000 + year : 1900 + year;
}

bool ScanDate(TScanner& scan, const TFormatSettings& fs, TDateTime& out) {
  int n[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  const TDateOrder order = DateOrderOf(fs.shortDateFormat);
  // Position of the year among the three numbers.
  const int yearAt = order == TDateOrder::kYearMonthDay ? 0 : 2;
  for (int k = 0; k < 3; ++k) {
    if (k > 0 && !scan.Take(fs.dateSeparator)) return false;
    if (!scan.Number(k == yearAt ? 4 : 2, n[k], digits[k])) return false;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  switch (order) {
    case TDateOrder::kDayMonthYear:
      day = n[0];
      month = n[1];
      year = n[2];
      break;
    case TDateOrder::kMonthDayYear:
      month = n[0];
      day = n[1];
      year = n[2];
      break;
    case TDateOrder::kYearMonthDay:
      year = n[0];
      month = n[1];
      day = n[2];
      break;
  }
  return TryEncodeDate(ExpandYear(year, digits[yearAt]), month, day, out);
}

bool ScanTime(TScanner& scan, const TFormatSettings& fs, TDateTime& out) {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int msec = 0;
  if (!scan.Number(2, hour)) return false;
  // Minutes, seconds and milliseconds are each optional, but only in that order; the fraction
  // follows either the decimal separator or a dot.
  if (scan.Take(fs.timeSeparator)) {
    if (!scan.Number(2, minute)) return false;
    if (scan.Take(fs.timeSeparator)) {
      if (!scan.Number(2, second)) return false;
      if (scan.Take(fs.decimalSeparator) || scan.Take('.')) {
        if (!scan.Number(3, msec)) return false;
      }
    }
  }
  scan.SkipBlanks();
  const bool am = scan.TakeWord("AM");
  const bool pm = !am && scan.TakeWord("PM");
  if (am || pm) {
    // e.g. "12 AM" is 0, "12 PM" is 12 and "1 PM" is 13, while "13 PM" fails; a blank before the
    // suffix is optional.
    if (hour > 12) return false;
    if (hour == 12) hour = 0;
    if (pm) hour += 12;
  }
  return TryEncodeTime(hour, minute, second, msec, out);
}

// A value's time of day follows the sign of its date.
TDateTime Combine(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

// ---------------------------------------------------------------------------
// Numbers

// A finite, non-negative number as significant digits d1 d2 ... (no trailing
// zeros; none at all for zero) and the power of ten of d1.
struct TDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

constexpr int kSignificantDigits = 15;

TDecimal ToDecimal(double value) {
  TDecimal dec;
  if (value == 0) return dec;  // also -0: written as "0"
  dec.negative = std::signbit(value);
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, kSignificantDigits - 1);
  if (ec != std::errc{}) return dec;
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (IsDigit(text[i])) dec.digits += text[i];
  }
  std::string_view expText = text.substr(e + 1);
  // from_chars does not accept a leading '+', so it is dropped.
  if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), dec.exponent);
  while (!dec.digits.empty() && dec.digits.back() == '0') dec.digits.pop_back();
  return dec;
}

// Plain form for powers of ten from -5 (exclusive) to 15 (exclusive), as the
// general format with 15 digits has it; otherwise "d.dddE-x".
std::string WriteDecimal(const TDecimal& dec, char separator) {
  if (dec.digits.empty()) return "0";
  std::string out;
  if (dec.negative) out += '-';
  const std::string& digits = dec.digits;
  const int exponent = dec.exponent;
  // e.g. 1e-5 writes "1E-5" and 1e15 writes "1E15"; a positive exponent carries no sign.
  if (exponent < -4 || exponent >= kSignificantDigits) {
    out += digits[0];
    if (digits.size() > 1) {
      out += separator;
      out.append(digits, 1);
    }
    out += 'E';
    AppendNumber(out, exponent, 1);
    return out;
  }
  if (exponent < 0) {
    out += '0';
    out += separator;
    // e.g. 0.00012 (exponent -4) writes three zeros after the separator, then "12".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const auto intDigits = static_cast<std::size_t>(exponent) + 1;
  // Fewer digits than integer places are padded: 1500 is the digits "15" with exponent 3, so it
  // writes "1500", while 12.5 becomes "12", the separator, then "5".
  if (digits.size() <= intDigits) {
    out += digits;
    out.append(intDigits - digits.size(), '0');
  } else {
    out.append(digits, 0, intDigits);
    out += separator;
    out.append(digits, intDigits);
  }
  return out;
}

std::string WriteSpecial(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// Keeps the digits down to 10^-decimals, the first dropped digit rounding
// the magnitude half away from zero.
void RoundDecimal(TDecimal& dec, int decimals) {
  if (dec.digits.empty()) return;
  // keep is how many significant digits reach down to 10^-decimals: 2.675 to two decimals has the
  // digits "2675" and exponent 0, so keep is 3, and the dropped '5' rounds up to 2.68.
  const long keep = static_cast<long>(dec.exponent) + decimals + 1;
  if (keep >= static_cast<long>(dec.digits.size())) return;
  // When every digit lies below the kept position the value becomes zero; with keep 0 the first
  // digit alone decides, so 0.6 to no decimals becomes 1 and 0.4 becomes 0.
  if (keep < 0) {
    dec = TDecimal{};
    return;
  }
  const bool up = dec.digits[static_cast<std::size_t>(keep)] >= '5';
  dec.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    std::size_t i = dec.digits.size();
    while (i > 0 && dec.digits[i - 1] == '9') {
      dec.digits[i - 1] = '0';
      --i;
    }
    // A carry through all nines adds a digit: 9.96 to one decimal gives "99", then "00" with a
    // leading 1 and exponent 1, trimmed to 10.
    if (i == 0) {
      dec.digits.insert(dec.digits.begin(), '1');
      ++dec.exponent;
    } else {
      ++dec.digits[i - 1];
    }
  }
  while (!dec.digits.empty() && dec.digits.back() == '0') dec.digits.pop_back();
  // Resetting also clears the sign, so -0.4 rounded to no decimals writes "0", not "-0".
  if (dec.digits.empty()) dec = TDecimal{};
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime value, const TFormatSettings& fs) {
  // An empty pattern acts as "c": the date and, when it is not midnight, the long time.
  return FormatParts(pattern.empty() ? std::string_view("c") : pattern, value, fs);
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) { return FormatParts(fs.shortDateFormat, value, fs); }

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatParts(fs.longTimeFormat, value, fs); }

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatParts("c", value, fs); }

bool TryStrToDate(std::string_view text, const TFormatSettings& fs, TDateTime& out) {
  TScanner scan(text);
  scan.SkipBlanks();
  TDateTime date = 0;
  if (!ScanDate(scan, fs, date)) return false;
  scan.SkipBlanks();
  // Only blanks may surround the date; anything else after it fails.
  if (!scan.AtEnd()) return false;
  out = date;
  return true;
}

bool TryStrToTime(std::string_view text, const TFormatSettings& fs, TDateTime& out) {
  TScanner scan(text);
  scan.SkipBlanks();
  TDateTime time = 0;
  if (!ScanTime(scan, fs, time)) return false;
  scan.SkipBlanks();
  if (!scan.AtEnd()) return false;
  out = time;
  return true;
}

bool TryStrToDateTime(std::string_view text, const TFormatSettings& fs, TDateTime& out) {
  TScanner scan(text);
  scan.SkipBlanks();
  TDateTime date = 0;
  if (!ScanDate(scan, fs, date)) return false;
  TDateTime time = 0;
  // A time must be separated from the date by at least one blank, so "15.03.2023 12:30" reads
  // both, and a date alone reads as midnight.
  if (scan.SkipBlanks() && !scan.AtEnd()) {
    if (!ScanTime(scan, fs, time)) return false;
    scan.SkipBlanks();
  }
  if (!scan.AtEnd()) return false;
  out = Combine(date, time);
  return true;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return WriteSpecial(value);
  return WriteDecimal(ToDecimal(value), fs.decimalSeparator);
}

bool TryStrToFloat(std::string_view text, const TFormatSettings& fs, double& out) {
  std::size_t i = 0;
  std::size_t end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;

  // The number rewritten for from_chars: "-", digits, ".", digits, "e", exponent.
  std::string normal;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (negative) normal += '-';
  int mantissaDigits = 0;
  // Power of ten of the first non-zero digit, before the exponent, to tell
  // an underflow from an overflow.
  long magnitude = 0;
  bool seenNonZero = false;
  bool seenSeparator = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      normal += c;
      ++mantissaDigits;
      // e.g. "123" gives magnitude 2 and "0.00123" gives -3: leading zeros before the separator
      // count nothing, and zeros after it count down until the first non-zero digit.
      if (!seenSeparator) {
        if (seenNonZero) ++magnitude;
      } else if (!seenNonZero) {
        --magnitude;
      }
      if (c != '0') seenNonZero = true;
    } else if (c == fs.decimalSeparator && !seenSeparator) {
      normal += '.';
      seenSeparator = true;
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    normal += 'e';
    ++i;
    bool expNegative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      if (expNegative) normal += '-';
      ++i;
    }
    long exponent = 0;
    int expDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i) {
      normal += text[i];
      ++expDigits;
      // Growth stops once 100000 is reached, which is far beyond any double's range and keeps the
      // sum from overflowing.
      if (exponent < 100'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (expDigits == 0) return false;
    magnitude += expNegative ? -exponent : exponent;
  }
  if (i != end) return false;

  double value = 0;
  const char* first = normal.data();
  const char* last = normal.data() + normal.size();
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero; too large is not a number here.
    if (!seenNonZero || magnitude >= 0) return false;
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc{} || ptr != last) {
    return false;
  }
  out = value;
  return true;
}

std::string FloatToStrRounded(double value, int decimals, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return WriteSpecial(value);
  TDecimal dec = ToDecimal(value);
  // Rounding works on the 15 significant digits, not the binary value, so 2.675 rounds up.
  RoundDecimal(dec, decimals);
  return WriteDecimal(dec, fs.decimalSeparator);
}

}  // namespace norvista
