#include "common/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/DiskWriteLog.h"
#include "common/FilesUtils.h"
#include "common/UniqueFd.h"

namespace norvista {

namespace {

// The budget of a test's filling disk; none in the program.
std::atomic<TSettingsDiskBudget*> g_diskBudget{nullptr};

// Copies the rest of `from` into `to`; false with errno on failure.
bool CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteSettingsBytes(to, buffer, static_cast<size_t>(n))) return false;
  }
}

}  // namespace

bool WriteSettingsBytes(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    TSettingsDiskBudget* budget = g_diskBudget.load(std::memory_order_acquire);
    const size_t chunk = budget != nullptr ? budget->Take(size) : size;
    if (chunk == 0) {
      errno = ENOSPC;
      return false;
    }
    const ssize_t n = ::write(fd, bytes, chunk);
    const int error = errno;
    if (budget != nullptr) budget->Settle(chunk, n > 0 ? static_cast<size_t>(n) : 0);
    errno = error;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

TSettingsDiskBudget::TSettingsDiskBudget(std::int64_t bytes) : m_left(std::max<std::int64_t>(bytes, 0)) {
  g_diskBudget.store(this, std::memory_order_release);
}

TSettingsDiskBudget::~TSettingsDiskBudget() {
  TSettingsDiskBudget* self = this;
  g_diskBudget.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

std::int64_t TSettingsDiskBudget::Written() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_written;
}

size_t TSettingsDiskBudget::Take(size_t wanted) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const size_t granted = static_cast<size_t>(std::min<std::int64_t>(m_left, static_cast<std::int64_t>(wanted)));
  m_left -= static_cast<std::int64_t>(granted);
  return granted;
}

void TSettingsDiskBudget::Settle(size_t taken, size_t written) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_left += static_cast<std::int64_t>(taken - std::min(taken, written));
  m_written += static_cast<std::int64_t>(written);
}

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

namespace {

constexpr std::string_view kStagingSuffix = ".saving";

}  // namespace

bool IsStagingFile(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return name.size() > kStagingSuffix.size() + 1 && name.front() == '.' && name.ends_with(kStagingSuffix);
}

TStatus TFileReplacement::Begin() {
  // A link is rewritten at the file it names, as an in-place write would.
  struct stat link {};
  if (::lstat(m_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(m_path.c_str(), resolved) != nullptr) m_target = resolved;
  }
  const size_t slash = m_target.rfind('/');
  m_staging = FolderOfFile(m_target) + "/." + m_target.substr(slash == std::string::npos ? 0 : slash + 1) +
              std::string(kStagingSuffix);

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
    if (!SyncWholeFile(staging.Get(), m_staging)) return Fail(errno, "Unable to write to");
  }
  if (::rename(m_staging.c_str(), m_target.c_str()) != 0) return Fail(errno, "Unable to write to");
  m_pending = false;
  if (TDiskWriteLog::Active()) TDiskWriteLog::Note(TDiskWriteLog::TOp::Rename, m_staging, 0, {}, m_target);
  // The rename lasts only once the folder's entries are on the disk.
  SyncFolder(FolderOfFile(m_target));
  return TStatus::Ok();
}

}  // namespace norvista
