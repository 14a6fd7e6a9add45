/*
 * Keeps, per volume, a running total of bytes ever claimed and of bytes claimed but not yet done,
 * all under one mutex. A camera takes Mark, measures free space, and then Claim checks that figure
 * less Since under the same lock before adding its bytes. Done lowers only the pending count, so
 * Since keeps counting a finished write through the claimed total.
 */
#include "recorder/recording/DiskWriteLedger.h"

#include <sys/stat.h>

#include <cerrno>

namespace norvista {

TDiskWriteLedger::TVolume TDiskWriteLedger::VolumeOf(const std::string& path) {
  std::string p = path.empty() ? std::string(".") : path;
  // Each round drops one part of the path, so this ends.
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return static_cast<TVolume>(st.st_dev);
    if ((errno != ENOENT && errno != ENOTDIR) || p == "/" || p == ".") return 0;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    // Walks up one part at a time: "a/b" becomes "a" and then ".", and "/a/" becomes "/".
    p = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : p.substr(0, slash);
  }
}

TDiskWriteLedger::TMark TDiskWriteLedger::Mark(TVolume volume) const {
  TMutexLock lock(m_mutex);
  const auto it = m_volumes.find(volume);
  if (it == m_volumes.end()) return {};
  return {it->second.claimed, it->second.pending};
}

std::int64_t TDiskWriteLedger::SinceLocked(TVolume volume, const TMark& mark) const {
  const auto it = m_volumes.find(volume);
  const std::int64_t claimed = it == m_volumes.end() ? 0 : it->second.claimed;
  // Mark {100, 30} with 250 claimed now gives 150 claimed since, plus 30 pending, so 180.
  return claimed - mark.claimed + mark.pending;
}

std::int64_t TDiskWriteLedger::Since(TVolume volume, const TMark& mark) const {
  TMutexLock lock(m_mutex);
  return SinceLocked(volume, mark);
}

bool TDiskWriteLedger::Claim(TVolume volume, const TMark& mark, std::int64_t freeAtMark, std::int64_t bytes,
                             const std::function<bool(std::int64_t freeBytes)>& fits) {
  TMutexLock lock(m_mutex);
  if (!fits(freeAtMark - SinceLocked(volume, mark))) return false;
  TCount& count = m_volumes[volume];
  count.claimed += bytes;
  count.pending += bytes;
  return true;
}

void TDiskWriteLedger::Done(TVolume volume, std::int64_t bytes) {
  TMutexLock lock(m_mutex);
  m_volumes[volume].pending -= bytes;
}

}  // namespace norvista
