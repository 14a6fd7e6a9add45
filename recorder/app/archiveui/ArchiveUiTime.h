// Date-times of the archive (days since 1899-12-30, local time) in the
// archive's windows: to and from Qt's date-times, and the display format of
// a date-time edit in the regional formats.
//
// Free functions, Qt user-interface thread.
#pragma once

#include <QDateTime>
#include <QString>

#include "common/DateTime.h"
#include "common/FormatSettings.h"

namespace norvista {

QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDateTime(const QDateTime& value);
// The short date and the long time, as a date-time edit's display format.
QString DateTimeEditFormat(const TFormatSettings& fs);

}  // namespace norvista
