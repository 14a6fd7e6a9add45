// A camera's daily text log: program folder/Log/<camera name>/yyyy-mm-dd.log,
// one line per message: the time in the regional long time format, " - ",
// the message, CR LF, as Windows-1251 bytes. Nothing stays open between
// lines; a line that cannot be written is lost without notice.
//
// Owned by the camera; written from the user-interface thread and the
// camera's frame thread: each line is written whole, in the order the
// writers take its lock.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/FormatSettings.h"

namespace norvista {

class TCameraLog {
 public:
  TCameraLog(std::string programFolder, const TClock& clock, TFormatSettings fs = TFormatSettings::Regional());

  // Setters on the user-interface thread, which alone reads the getters.
  void SetCamName(std::string name) {
    std::lock_guard guard(m_mutex);
    m_camName = std::move(name);
  }
  const std::string& CamName() const { return m_camName; }
  void SetLogging(bool on) {
    std::lock_guard guard(m_mutex);
    m_logging = on;
  }
  bool Logging() const { return m_logging; }

  // Appends one line when logging is on; never fails.
  void WriteLog(std::string_view text);
  // The file a line written at `now` goes to.
  std::string FileName(TDateTime now) const;

 private:
  std::mutex m_mutex;
  std::string m_programFolder;
  const TClock& m_clock;
  TFormatSettings m_fs;
  std::string m_camName;
  bool m_logging = false;
};

}  // namespace norvista
