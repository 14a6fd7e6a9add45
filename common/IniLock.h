// The lock that serialises every access to one settings file across threads
// and processes, also of other users.
//
// Each file gets a lock file in a shared folder, named after the file's path
// (lower-cased, doubled separators collapsed, the characters that cannot
// stand in a name replaced by "_"), so every spelling of one path that
// differs only in case or doubled separators meets the same lock. Processes
// exclude one another with an advisory lock (flock) on that file; threads of
// one process wait for one another here, and the thread that holds the lock
// may take it again (it is counted). The lock file is opened without following
// symbolic links and only when it is a plain file, so another user's link or
// pipe cannot redirect or hang it; when it cannot be had, the settings file is
// used without the cross-process lock.
//
// An object may be used by one thread at a time; any number of objects, in
// any threads, may name the same file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace norvista {

class TIniLock {
 public:
  // `lockFolder` empty: DefaultFolder().
  explicit TIniLock(std::string_view filePath, std::string lockFolder = {});
  ~TIniLock();
  TIniLock(const TIniLock&) = delete;
  TIniLock& operator=(const TIniLock&) = delete;

  // Waits without a time-out. Re-entrant for the calling thread.
  void Lock();
  void Unlock();

  // True when the cross-process lock file is held open.
  bool HasLockFile() const;
  const std::string& Name() const;

  // "ini file lock mutex" and the path, in the form described above.
  static std::string LockName(std::string_view filePath);
  // $NORVISTA_LOCK_DIR, else /tmp/norvista-locks (made with the sticky,
  // world-writable mode of /tmp so every user can add locks).
  static std::string DefaultFolder();

  struct TShared;

 private:
  std::shared_ptr<TShared> m_shared;
};

// Holds a lock for a scope.
class TIniLockGuard {
 public:
  explicit TIniLockGuard(TIniLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~TIniLockGuard() { m_lock.Unlock(); }
  TIniLockGuard(const TIniLockGuard&) = delete;
  TIniLockGuard& operator=(const TIniLockGuard&) = delete;

 private:
  TIniLock& m_lock;
};

}  // namespace norvista
