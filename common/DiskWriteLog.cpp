/*
 * Records file operations in the one live log and wraps the program's syncs so each successful one
 * notes itself. The constructor publishes the log through a static atomic pointer and the
 * destructor clears it. Note reads that pointer, appends under the log's mutex, and for sync kinds
 * calls OnSync.
 */
#include "common/DiskWriteLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/UniqueFd.h"

namespace norvista {

std::atomic<TDiskWriteLog*> TDiskWriteLog::s_active{nullptr};

TDiskWriteLog::TDiskWriteLog() { s_active.store(this, std::memory_order_release); }

TDiskWriteLog::~TDiskWriteLog() { s_active.store(nullptr, std::memory_order_release); }

std::vector<TDiskWriteLog::TEntry> TDiskWriteLog::Entries() const {
  std::lock_guard lock(m_mutex);
  return m_entries;
}

void TDiskWriteLog::Note(TOp op, std::string path, std::int64_t offset, std::string bytes, std::string target) {
  TDiskWriteLog* log = s_active.load(std::memory_order_acquire);
  if (log == nullptr) return;
  TEntry entry;
  entry.op = op;
  entry.path = std::move(path);
  entry.offset = offset;
  entry.bytes = std::move(bytes);
  entry.target = std::move(target);
  const bool sync = entry.op == TOp::SyncData || entry.op == TOp::SyncFile || entry.op == TOp::SyncFolder;
  {
    std::lock_guard lock(log->m_mutex);
    log->m_entries.push_back(entry);
  }
  // OnSync runs after the mutex is released, so a callback may call Entries or trigger further
  // notes without deadlocking on the non-recursive mutex.
  if (sync && log->OnSync) log->OnSync(entry);
}

namespace {

bool Synced(int result, TDiskWriteLog::TOp op, const std::string& path) {
  if (result != 0) return false;
  // Checking Active first avoids copying the path into a string when no log lives.
  if (TDiskWriteLog::Active()) TDiskWriteLog::Note(op, path);
  return true;
}

// Repeats the call only while it fails with EINTR; any other error is returned for errno to
// report.
int Retried(int (*call)(int), int fd) {
  int result = 0;
  do {
    result = call(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

bool SyncFileData(int fd, const std::string& path) {
  return Synced(Retried(::fdatasync, fd), TDiskWriteLog::TOp::SyncData, path);
}

bool SyncWholeFile(int fd, const std::string& path) {
  return Synced(Retried(::fsync, fd), TDiskWriteLog::TOp::SyncFile, path);
}

bool SyncFolder(const std::string& folder) {
  // An empty folder means the current one; O_DIRECTORY makes the open fail for anything that is
  // not a folder.
  const TUniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  return Synced(Retried(::fsync, fd.Get()), TDiskWriteLog::TOp::SyncFolder, folder);
}

}  // namespace norvista
