#include "recorder/recording/CaptionIndexWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/FilesUtils.h"
#include "recorder/archive/CaptionIndex.h"

namespace norvista {

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A line cut short by a crash is cut off, so the next line starts on its own.
bool CutTornEnd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const auto size = static_cast<std::int64_t>(st.st_size);
  if (size == 0) return true;
  constexpr std::int64_t kLook = 65536;
  const std::int64_t from = std::max<std::int64_t>(0, size - kLook);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  if (::pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return false;
  if (tail.back() == '\n') return true;
  const std::size_t lastEnd = tail.rfind('\n');
  const std::int64_t keep = lastEnd == std::string::npos ? from : from + static_cast<std::int64_t>(lastEnd) + 1;
  return ::ftruncate(fd, static_cast<off_t>(keep)) == 0;
}

}  // namespace

void MoveCaptionIndex(const std::string& programFolder, const std::string& oldName, const std::string& newName) {
  if (oldName == newName) return;
  const std::string from = archive::CaptionIndexFolder(programFolder, oldName);
  const std::string to = archive::CaptionIndexFolder(programFolder, newName);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // Mostly the new name has no folder yet: one rename moves every file.
  if (::lstat(to.c_str(), &st) != 0 && errno == ENOENT && ::rename(from.c_str(), to.c_str()) == 0) return;
  if (!ForceFolders(to)) return;
  DIR* dir = ::opendir(from.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string source = from + "/" + name;
    const std::string target = to + "/" + name;
    if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::lstat(target.c_str(), &st) == 0)
      ::unlink(source.c_str());
    else
      ::rename(source.c_str(), target.c_str());
  }
  ::rmdir(from.c_str());
}

void TCaptionIndexWriter::SetCamera(const std::string& programFolder, const std::string& camName) {
  const std::string folder = archive::CaptionIndexFolder(programFolder, camName);
  if (folder == m_folder) return;
  m_folder = folder;
  m_fd.Reset();
  m_dayMs = INT64_MIN;
}

void TCaptionIndexWriter::FrameWriting(TDateTime time, bool captionRecorded, std::string_view cp1251Caption) {
  if (m_folder.empty()) return;
  const std::int64_t ms = DateTimeToMSecs(time);
  const std::int64_t day = archive::CaptionDayMs(ms);
  if (day != m_dayMs) {
    m_fd.Reset();
    m_dayMs = day;
    m_dayLooked = false;
    m_noted = false;
    m_failed = false;
  }
  if (m_noted && cp1251Caption == m_last && (m_fd.Valid() || m_failed || !captionRecorded)) return;
  if (!m_fd.Valid()) {
    // Without titles no file is begun; one begun earlier today (by an
    // earlier run) is kept up to date. The file is looked for once a day.
    const bool look = !m_dayLooked;
    m_dayLooked = true;
    m_path = archive::CaptionIndexFile(m_folder, MSecsToDateTime(day));
    struct stat st {};
    if (!captionRecorded && (!look || ::stat(m_path.c_str(), &st) != 0)) {
      m_noted = true;
      m_last = cp1251Caption;
      return;
    }
    if (!OpenDay()) {
      Fail(std::strerror(errno));
      m_noted = true;
      m_last = cp1251Caption;
      return;
    }
  }
  if (!WriteAll(m_fd.Get(), archive::EncodeCaptionChange(ms, cp1251Caption))) {
    Fail(std::strerror(errno));
  } else {
    m_failed = false;
    m_errorLogged = false;
  }
  m_noted = true;
  m_last = cp1251Caption;
}

bool TCaptionIndexWriter::OpenDay() {
  ForceFolders(m_folder);
  m_fd = TUniqueFd(::open(m_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!m_fd.Valid() || !CutTornEnd(m_fd.Get())) {
    m_fd.Reset();
    return false;
  }
  return true;
}

void TCaptionIndexWriter::Fail(const std::string& why) {
  // A file that missed a change would mislead a search: it goes, and a
  // search reads the day's frames instead, up to the next file's first line.
  m_fd.Reset();
  ::unlink(m_path.c_str());
  m_failed = true;
  if (m_errorLogged || !m_log) return;
  m_errorLogged = true;
  m_log("Ошибка записи указателя титров " + m_path + ": " + why);
}

}  // namespace norvista
