// The watchdog's daily log: program folder/WatchdogLog/<short date>.log (the
// regional short date, so "15.03.2023.log"), one line per message: the time
// in the regional long time format, " - ", the message, CR LF, as
// Windows-1251 bytes. The file is opened, appended to and closed for each
// line; the folder is made when missing. A line that cannot be written (a
// folder that cannot be made, a short date that is no file name) is lost
// without notice.
//
// Owned by the main window; used on the user-interface thread only. Borrows
// the clock, which must outlive it.
#pragma once

#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/FormatSettings.h"

namespace norvista {

class TWatchdogLog {
 public:
  TWatchdogLog(std::string programFolder, const TClock& clock, TFormatSettings fs = TFormatSettings::Regional());

  void SetLogging(bool on) { m_logging = on; }
  bool Logging() const { return m_logging; }

  // Appends one line when logging is on; never fails.
  void WriteLog(std::string_view text);
  // The folder of the log files.
  std::string Folder() const;
  // The file a line written at `now` goes to; empty when the short date of
  // `now` cannot be a file name.
  std::string FileName(TDateTime now) const;

 private:
  std::string m_programFolder;
  const TClock& m_clock;
  TFormatSettings m_fs;
  bool m_logging = true;
};

}  // namespace norvista
