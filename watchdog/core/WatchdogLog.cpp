/*
 * Appends timestamped lines to a log file per day, named from the regional short date. Each
 * WriteLog reads the clock once, derives the file from that instant, makes the folder when
 * missing, converts the line to Windows-1251 bytes and appends them.
 */
#include "watchdog/core/WatchdogLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"
#include "common/UniqueFd.h"

namespace norvista {

TWatchdogLog::TWatchdogLog(std::string programFolder, const TClock& clock, TFormatSettings fs)
    : m_programFolder(std::move(programFolder)), m_clock(clock), m_fs(std::move(fs)) {}

std::string TWatchdogLog::Folder() const { return m_programFolder + "/WatchdogLog"; }

// Returns an empty name for dates such as "." or "..", or any date that holds a slash.
std::string TWatchdogLog::FileName(TDateTime now) const {
  const std::string date = DateToStr(now, m_fs);
  // A short date written with "/" would name folders, not a file.
  if (date.empty() || date == "." || date == ".." || date.find('/') != std::string::npos) return {};
  return Folder() + "/" + date + ".log";
}

void TWatchdogLog::WriteLog(std::string_view text) {
  if (!m_logging) return;
  // One clock reading names the file and stamps the line, so a line written around midnight goes
  // to the file of its own date.
  const TDateTime now = m_clock.Now();
  const std::string file = FileName(now);
  if (file.empty() || !ForceFolders(Folder())) return;

  std::string line = TimeToStr(now, m_fs);
  line += " - ";
  line += text;
  line += "\r\n";
  const std::string bytes = Utf8ToCp1251(line);
  // Appended in one write, so a viewer never sees half a line.
  const TUniqueFd log(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!log.Valid()) return;
  [[maybe_unused]] const ssize_t written = ::write(log.Get(), bytes.data(), bytes.size());
}

}  // namespace norvista
