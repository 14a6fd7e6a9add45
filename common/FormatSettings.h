// The regional formats that captions, log lines, scene metadata and the
// numbers stored in settings files are written with: one value object, passed
// to whoever formats or parses. `Regional()` gives the Russian defaults the
// stored files were written with; `Fixed()` gives the locale-independent forms
// of the locked settings file.
//
// Plain value type: copy it freely, any thread.
#pragma once

#include <array>
#include <string>

namespace norvista {

struct TFormatSettings {
  std::string shortDateFormat;  // "dd.MM.yyyy"
  std::string longDateFormat;   // "d MMMM yyyy 'г.'"
  std::string shortTimeFormat;  // "H:mm"
  std::string longTimeFormat;   // "H:mm:ss"
  char dateSeparator = '.';
  char timeSeparator = ':';
  char decimalSeparator = ',';
  // Index 0 is January / Sunday.
  std::array<std::string, 12> shortMonthNames;
  std::array<std::string, 12> longMonthNames;
  std::array<std::string, 7> shortDayNames;
  std::array<std::string, 7> longDayNames;

  // The user's regional formats: Russian defaults.
  static TFormatSettings Regional();
  // dd.mm.yyyy, hh:nn:ss.zzzz, "." and ":" separators, "." decimal point.
  static TFormatSettings Fixed();
};

}  // namespace norvista
