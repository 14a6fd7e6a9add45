// A file rewritten as a whole: the new content is built in a staging file
// beside it, which starts as a copy of the old file (with its mode and
// owner) or, for a new file, empty with the mode given; only a staging file
// written whole and flushed to the disk is renamed over the old one. Until
// then the old file stays as it was, and a staging file that is not committed
// is deleted, so no empty or half-written file ever replaces or stands beside
// a good one. A path that is a symbolic link is rewritten at its target.
//
// One object per rewrite, on one thread. Not a lock: callers that share the
// file with other writers hold their own lock around Begin ... Commit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/Status.h"

namespace norvista {

class TFileReplacement {
 public:
  // `newFileMode`: the mode of a file that did not exist before.
  explicit TFileReplacement(std::string path, mode_t newFileMode = 0600);
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // Makes the staging file. Fails (and nothing is left) when the old file
  // exists but cannot be read, or the staging file cannot be written.
  TStatus Begin();
  // Where the new content goes between Begin and Commit.
  const std::string& StagingPath() const { return m_staging; }
  // Flushes the staging file and moves it over the file.
  TStatus Commit();

 private:
  TStatus Fail(int error, const std::string& what);

  std::string m_path;
  std::string m_target;
  std::string m_staging;
  mode_t m_newFileMode;
  bool m_pending = false;
};

// Whether `path` is the staging file of a replacement: its writes need no
// sync of their own, since the commit syncs it once.
bool IsStagingFile(const std::string& path);

// Puts all of `size` bytes into `fd`, going on after an interrupted or short
// write; false with errno set when the disk refuses. Every byte of a settings
// file goes through here: the staging copy above and TIniDocument's
// rewrites.
bool WriteSettingsBytes(int fd, const void* data, size_t size);

// A disk that fills up, for tests of what a full disk does to a save: while
// one lives, the settings writes of the whole process may put `bytes` more
// bytes on the disk; the write that would go past them puts what is left and
// then fails with ENOSPC, as a full disk does, and so does every later one.
// No root and no small file system needed. One at a time, made and dropped
// while no settings file is being written. The program never makes one: its
// writes go straight to the disk.
class TSettingsDiskBudget {
 public:
  explicit TSettingsDiskBudget(std::int64_t bytes);
  ~TSettingsDiskBudget();
  TSettingsDiskBudget(const TSettingsDiskBudget&) = delete;
  TSettingsDiskBudget& operator=(const TSettingsDiskBudget&) = delete;

  // The bytes written while it lived.
  std::int64_t Written() const;

 private:
  friend bool WriteSettingsBytes(int fd, const void* data, size_t size);
  // Takes as much of `wanted` from the budget as it still holds.
  size_t Take(size_t wanted);
  // `taken` was granted and `written` of it reached the disk.
  void Settle(size_t taken, size_t written);

  mutable std::mutex m_mutex;
  std::int64_t m_left;
  std::int64_t m_written = 0;
};

}  // namespace norvista
