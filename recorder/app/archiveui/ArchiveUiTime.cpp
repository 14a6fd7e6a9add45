/*
 * Converts the archive's TDateTime values to and from QDateTime by splitting them into calendar
 * and clock parts, keeping the same wall-clock time to the millisecond. It also builds a date-time
 * edit's display pattern from the regional formats.
 */
#include "recorder/app/archiveui/ArchiveUiTime.h"

namespace norvista {

QDateTime ToQDateTime(TDateTime value) {
  const TDateParts date = DecodeDate(value);
  const TTimeParts time = DecodeTime(value);
  return QDateTime(QDate(date.year, date.month, date.day), QTime(time.hour, time.minute, time.second, time.msec));
}

TDateTime FromQDateTime(const QDateTime& value) {
  const QDate date = value.date();
  const QTime time = value.time();
  // Milliseconds are carried across, so a round trip through Qt keeps the value unchanged.
  return EncodeDateTime({date.year(), date.month(), date.day()},
                        {time.hour(), time.minute(), time.second(), time.msec()});
}

QString DateTimeEditFormat(const TFormatSettings& fs) {
  // The pattern letters of both are Qt's own (dd.MM.yyyy, H:mm:ss).
  return QString::fromStdString(fs.shortDateFormat + " " + fs.longTimeFormat);
}

}  // namespace norvista
