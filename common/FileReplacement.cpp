#include "common/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "common/FilesUtils.h"
#include "common/UniqueFd.h"

namespace norvista {

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the rest of `from` into `to`; false with errno on failure.
bool CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer, static_cast<size_t>(n))) return false;
  }
}

}  // namespace

TFileReplacement::TFileReplacement(std::string path, mode_t newFileMode)
    : m_path(std::move(path)), m_target(m_path), m_newFileMode(newFileMode) {}

TFileReplacement::~TFileReplacement() {
  if (m_pending) ::unlink(m_staging.c_str());
}

TStatus TFileReplacement::Fail(int error, const std::string& what) {
  if (m_pending) ::unlink(m_staging.c_str());
  m_pending = false;
  return TStatus::Error(TErrorKind::System, std::system_category().message(error) + " -> " + what + " " + m_target);
}

TStatus TFileReplacement::Begin() {
  // A link is rewritten at the file it names, as an in-place write would.
  struct stat link {};
  if (::lstat(m_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(m_path.c_str(), resolved) != nullptr) m_target = resolved;
  }
  const size_t slash = m_target.rfind('/');
  m_staging = FolderOfFile(m_target) + "/." + m_target.substr(slash == std::string::npos ? 0 : slash + 1) + ".saving";

  // O_NONBLOCK: a pipe under the name must not hang the save.
  TUniqueFd old(::open(m_target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!old.Valid() && errno != ENOENT) return Fail(errno, "Unable to read");
  struct stat st {};
  if (old.Valid() && ::fstat(old.Get(), &st) != 0) return Fail(errno, "Unable to read");
  // Only a plain file is ever replaced.
  if (old.Valid() && !S_ISREG(st.st_mode)) return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "Unable to write to");

  // A staging file left by an interrupted save is overwritten; never through
  // a link someone put in its place.
  TUniqueFd staging(::open(m_staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!staging.Valid()) return Fail(errno, "Unable to write to");
  m_pending = true;
  // The mode is the new file's before any content is in it.
  if (old.Valid()) {
    ::fchmod(staging.Get(), st.st_mode & 07777);
    if (::fchown(staging.Get(), st.st_uid, st.st_gid) != 0) {
      // Another user's file that we may write: it becomes ours, which only
      // root could avoid.
    }
    if (!CopyAll(old.Get(), staging.Get())) return Fail(errno, "Unable to write to");
  } else {
    ::fchmod(staging.Get(), m_newFileMode);
  }
  if (::close(staging.Release()) != 0) return Fail(errno, "Unable to write to");
  return TStatus::Ok();
}

TStatus TFileReplacement::Commit() {
  if (!m_pending) return TStatus::Error(TErrorKind::System, "Unable to write to " + m_target);
  {
    // On the disk before the name points at it: a crash right after the
    // rename must not leave an empty file under the name.
    TUniqueFd staging(::open(m_staging.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!staging.Valid()) return Fail(errno, "Unable to write to");
    if (::fsync(staging.Get()) != 0) return Fail(errno, "Unable to write to");
  }
  if (::rename(m_staging.c_str(), m_target.c_str()) != 0) return Fail(errno, "Unable to write to");
  m_pending = false;
  TUniqueFd folder(::open(FolderOfFile(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid()) ::fsync(folder.Get());
  return TStatus::Ok();
}

}  // namespace norvista
