// A record of what reached the files of the process and in which order: the
// writes and cuts of scene files, and the syncs and renames of scene and
// settings files and their folders. What a power cut leaves is what was
// synced, so a test that holds the order can rebuild the files as any
// moment's cut would leave them.
//
// While one lives, those operations note themselves in it, from any thread,
// in the order they complete. One at a time, made and dropped by a test while
// nothing writes; the program never makes one, and without one a note costs
// one atomic load.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace norvista {

class TDiskWriteLog {
 public:
  enum class TOp {
    Write,       // `bytes` at `offset` of `path`
    Cut,         // `path` cut to `offset` bytes
    SyncData,    // `path`'s bytes and size are on the disk (fdatasync)
    SyncFile,    // the same with every attribute (fsync)
    SyncFolder,  // the entries of the folder `path` are on the disk
    Rename,      // `path` now goes by the name `target`
  };
  struct TEntry {
    TOp op = TOp::Write;
    std::string path;
    std::int64_t offset = 0;
    std::string bytes;
    std::string target;
  };

  TDiskWriteLog();
  ~TDiskWriteLog();
  TDiskWriteLog(const TDiskWriteLog&) = delete;
  TDiskWriteLog& operator=(const TDiskWriteLog&) = delete;

  std::vector<TEntry> Entries() const;

  // Called after each sync is noted, on the thread that synced and outside
  // any lock of the file's writer: a test may write there, so that its
  // writes land in the middle of a round of syncs, or wait there, to be a
  // slow disk. Set before the syncs start.
  std::function<void(const TEntry&)> OnSync;

  // True while a log lives.
  static bool Active() { return s_active.load(std::memory_order_acquire) != nullptr; }
  static void Note(TOp op, std::string path, std::int64_t offset = 0, std::string bytes = {}, std::string target = {});

 private:
  static std::atomic<TDiskWriteLog*> s_active;
  mutable std::mutex m_mutex;
  std::vector<TEntry> m_entries;
};

// The syncs of the program, each noted in the log. False (errno set) when
// the disk refused.
bool SyncFileData(int fd, const std::string& path);   // fdatasync
bool SyncWholeFile(int fd, const std::string& path);  // fsync
// Syncs the folder's own entries (new files, renames, new subfolders).
bool SyncFolder(const std::string& folder);

}  // namespace norvista
