#include "common/FormatSettings.h"

namespace norvista {

TFormatSettings TFormatSettings::Regional() {
  TFormatSettings fs;
  fs.shortDateFormat = "dd.MM.yyyy";
  fs.longDateFormat = "d MMMM yyyy 'г.'";
  fs.shortTimeFormat = "H:mm";
  fs.longTimeFormat = "H:mm:ss";
  fs.dateSeparator = '.';
  fs.timeSeparator = ':';
  fs.decimalSeparator = ',';
  fs.shortMonthNames = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
  // Russian dates put the month in the genitive: "5 марта 2024 г.".
  fs.longMonthNames = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                       "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
  fs.shortDayNames = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
  fs.longDayNames = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};
  return fs;
}

TFormatSettings TFormatSettings::Fixed() {
  // The names are never written by the fixed forms; they stay as they are.
  TFormatSettings fs = Regional();
  fs.shortDateFormat = "dd.mm.yyyy";
  fs.longDateFormat = "dd.mm.yyyy";
  fs.shortTimeFormat = "hh:nn:ss.zzzz";
  fs.longTimeFormat = "hh:nn:ss.zzzz";
  fs.dateSeparator = '.';
  fs.timeSeparator = ':';
  fs.decimalSeparator = '.';
  return fs;
}

}  // namespace norvista
