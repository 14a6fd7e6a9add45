#include "recorder/recording/CameraLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"

namespace norvista {

namespace {

// Closes the log file when the line has been written (or not).
class TLogFile {
 public:
  explicit TLogFile(int fd) : m_fd(fd) {}
  ~TLogFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

TCameraLog::TCameraLog(std::string programFolder, const TClock& clock, TFormatSettings fs)
    : m_programFolder(std::move(programFolder)), m_clock(clock), m_fs(std::move(fs)) {}

std::string TCameraLog::FileName(TDateTime now) const {
  return m_programFolder + "/Log/" + m_camName + "/" + FormatDateTime("yyyy-mm-dd", now, m_fs) + ".log";
}

void TCameraLog::WriteLog(std::string_view text) {
  // Held to the end of the write, so the lines reach the file in the order
  // their writers came.
  std::lock_guard guard(m_mutex);
  if (!m_logging) return;
  const TDateTime now = m_clock.Now();
  std::string line = TimeToStr(now, m_fs);
  line += " - ";
  line += text;
  line += "\r\n";
  const std::string bytes = Utf8ToCp1251(line);

  const std::string file = FileName(now);
  if (!ForceFolders(file.substr(0, file.rfind('/')))) return;
  // Write-through, and appended in one write so that a viewer (or a second
  // writer) never sees half a line.
  TLogFile log(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_DSYNC | O_CLOEXEC, 0644));
  if (log.Get() < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(log.Get(), bytes.data(), bytes.size());
}

}  // namespace norvista
