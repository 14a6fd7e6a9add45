// The per-camera worker that keeps the camera's recording folder within its
// limits. Over and over it walks the folder tree (depth first, in listing
// order, 20 ms of pause owed per entry, taken ten at a time), removes the folders it finds
// empty, tells the camera how many bytes the camera uses, and, while active,
// deletes scenes that are too old, then the oldest scene when the volume runs
// short of free space or the camera uses more than its share. Every deletion,
// done or failed, is reported to the camera, which writes it to its log.
//
// It never leaves the camera folder: symbolic links are neither walked,
// counted nor deleted, folders are only removed at or below the camera folder
// and files only in folders whose resolved path lies inside it. A file that
// is being written is not deleted: a scene this process records (known to the
// list of open scene files, OpenSceneFiles.h, on every file system) or a file
// any process has open for writing (seen through a read lease, where the file
// system offers leases). The deletion is reported as failed and tried again
// in later passes.
//
// The camera's caption index (recorder/archive/CaptionIndex.h) lives outside
// the camera folder, one file per day: while active, each pass also removes
// the day files of days no scene of the camera holds frames of any longer
// (after the scene deletions of the pass, so a day's index goes in the pass
// that deletes its last scene). Yesterday's and today's files, later ones,
// and a file being written, stay.
//
// Read-only files (no write permission for anyone, as "chmod a-w" leaves
// them) are the user's protected scenes: neither they nor the other file of
// their scene are ever deleted, also when the program runs as root. They
// count in the used space; they are never the oldest candidate, so the space
// rules go on with the other scenes; the age rule's failure on each is
// reported once per file for the life of the program (counted once the
// report is queued for an owner).
//
// The remover never waits for its owner. Each pass's used space goes to the
// owner's used-space sink, called on the remover's thread between the walk
// and the rules. Deletion reports are queued here, owned, and one posted
// kWmSceneDeleted tells the owner that the queue is no longer empty; the
// owner takes them all with TakeReports and handles them in order. A busy
// or blocked owner delays only the reading of the reports, never the walk
// or a deletion.
//
// Threads: the owner (the camera, on the user-interface thread) constructs
// it, sets the folder, the limits, the notifier and the used-space sink, sets
// it active and calls Start; every setter and getter but SetUsedSpaceSink,
// and TakeReports, may be called from any thread while it runs. Stop (or
// destruction) from the owner.
//
// Owns its thread and its queued reports. The clock, the notifier and the
// free-space source belong to the owner and must outlive the remover.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/Clock.h"
#include "common/Notifier.h"
#include "common/ThreadAnnotations.h"
#include "common/UniqueFd.h"

namespace norvista {

// TScenesDeleted (kWmSceneDeleted, 1145) is posted when a deletion report is
// queued into an empty queue: the owner takes every queued report with
// TSceneRemover::TakeReports.

// Why a scene was deleted.
inline constexpr std::uint8_t kDeletionReasonCameraLimit = 0;
inline constexpr std::uint8_t kDeletionReasonFreeSpace = 1;
inline constexpr std::uint8_t kDeletionReasonAge = 2;

// One deletion, done or failed, as the owner takes it.
struct TSceneDeletionReport {
  std::string path;          // the listed file whose scene was deleted
  std::uint8_t reason = 0;   // kDeletionReason...
  std::uint8_t deleted = 0;  // 1 when the data or the index file went
};

// The camera log's line for a report (UTF-8): "Сцена <path> [не ]удалена.
// Причина удаления: <reason text>".
std::string SceneDeletionLogLine(const TSceneDeletionReport& report);

// Takes a read lease on `name` in the folder `dirFd`; the lease lasts while
// the descriptor is open. The kernel tells the holder of a lease that someone
// opens the file for writing with a signal; the lease is set to use one the
// kernel throws away (SIGIO, the default, would end the process), and none is
// taken while some part of the program handles that signal. Invalid, with
// `error` set (EAGAIN: the file is open for writing; EINVAL, ENOLCK, EACCES
// and the like: no lease to be had here), when no lease was taken.
TUniqueFd TakeReadLease(int dirFd, const std::string& name, int& error);

// Whether anyone has the file open for writing, as far as a read lease tells.
enum class TWriters { None, Some, Unknown };
TWriters FindWriters(int dirFd, const std::string& name);

class TSceneRemover {
 public:
  // Free bytes of the volume holding a path.
  using TFreeSpaceSource = std::function<std::uint64_t(const std::string& path)>;
  // Takes the bytes one pass counted; called on the remover's thread after
  // the pass's walk and before its rules, so what it does with them lands
  // before the pass deletes anything. Must not wait for the owner's thread.
  using TUsedSpaceSink = std::function<void(std::uint64_t bytes)>;

  static constexpr std::int64_t kPauseMs = 20;
  // The pauses are owed per entry and taken together once they add up to
  // this: a pass takes as long as with a wait per entry, but the thread
  // wakes a tenth as often.
  static constexpr std::int64_t kPauseBatchMs = 200;
  // The free-space rule deletes this far above the minimum, before recording
  // itself stops at the minimum.
  static constexpr std::int64_t kFreeSpaceReserve = 10'485'760;
  // Folders deeper than this below the camera folder are not walked.
  static constexpr int kMaxDepth = 64;

  // `clock` gives "now" for the age rule and times the pauses; `freeSpace`
  // measures volumes (DiskFreeSpace when empty).
  explicit TSceneRemover(const TClock& clock, TFreeSpaceSource freeSpace = {});
  ~TSceneRemover();
  TSceneRemover(const TSceneRemover&) = delete;
  TSceneRemover& operator=(const TSceneRemover&) = delete;

  // The camera folder; a "/" is added when missing. Empty: nothing to walk.
  // With it, the folder of the camera's caption index files (empty: none):
  // both change together, so a pass never matches one camera's scenes with
  // another's caption index.
  void SetFolder(std::string folder, std::string captionFolder = {});
  std::string Folder() const;
  std::string CaptionFolder() const;
  // Where the wake for queued reports goes. Null: reports are dropped, not
  // queued, until an owner is there (the next pass reports again).
  void SetNotifyWindow(TNotifier* notifier);
  TNotifier* NotifyWindow() const;
  // Deletes only while active; inactive, it still measures and removes empty
  // folders.
  void SetActive(bool on);
  bool Active() const;
  void SetUseMaxSceneAge(bool on);
  bool UseMaxSceneAge() const;
  void SetMaxSceneAge(int days);
  int MaxSceneAge() const;
  void SetUseMinDiskFreeSpace(bool on);
  bool UseMinDiskFreeSpace() const;
  void SetMinDiskFreeSpace(std::int64_t bytes);
  std::int64_t MinDiskFreeSpace() const;
  void SetUseMaxCameraUsedDiskSpace(bool on);
  bool UseMaxCameraUsedDiskSpace() const;
  void SetMaxCameraUsedDiskSpace(std::int64_t bytes);
  std::int64_t MaxCameraUsedDiskSpace() const;
  // The lock the camera also holds while it makes a scene's folder and opens
  // its files: removing an empty folder takes it, so a folder is never
  // removed between being made and receiving its scene. Null: no lock. Must
  // outlive the remover.
  void SetFolderLock(std::mutex* lock);
  std::mutex* FolderLock() const;

  // Before Start; empty: the used space goes nowhere.
  void SetUsedSpaceSink(TUsedSpaceSink sink);

  // Every report queued so far, oldest first, leaving the queue empty. Any
  // thread; the owner calls it on each kWmSceneDeleted, and once more after
  // Stop for the reports queued meanwhile (they stay until taken or the
  // remover goes).
  std::vector<TSceneDeletionReport> TakeReports();

  // The pauses of one run of the thread (see kPauseBatchMs).
  class TPauses {
   public:
    TPauses(const TClock& clock, std::stop_token stop) : m_clock(clock), m_stop(std::move(stop)) {}
    // One entry's pause, taken once kPauseBatchMs are owed; false when told
    // to stop.
    bool Add();

   private:
    const TClock& m_clock;
    std::stop_token m_stop;
    std::int64_t m_owedMs = 0;
  };

  void Start();
  // Asks the thread to stop (ending a pause) and joins it.
  void Stop();
  bool Running() const { return m_thread.joinable(); }

 private:
  struct TSettings {
    std::string folder;
    std::string captionFolder;
    TNotifier* notifier = nullptr;
    bool active = false;
    bool useMaxSceneAge = false;
    int maxSceneAge = 180;
    bool useMinDiskFreeSpace = false;
    std::int64_t minDiskFreeSpace = 10'485'760;
    bool useMaxCameraUsedDiskSpace = false;
    std::int64_t maxCameraUsedDiskSpace = 524'288'000;
    std::mutex* folderLock = nullptr;
  };

  void Run(std::stop_token stop);

  void Pass(std::stop_token stop, TPauses& pauses);
  void ApplyRules(const std::string& root, const std::vector<std::string>& files, std::uint64_t total,
                  std::stop_token stop, TPauses& pauses);
  // Queues one deletion report and wakes the owner when the queue was empty;
  // false when there is no owner to tell and the report was dropped.
  bool Report(const std::string& path, std::uint8_t reason, bool deleted);
  TSettings Settings() const;

  const TClock& m_clock;
  TFreeSpaceSource m_freeSpace;
  mutable TMutex m_mutex;
  TSettings m_settings GUARDED_BY(m_mutex);
  TUsedSpaceSink m_usedSpaceSink;  // set before Start, then read by the thread

  TMutex m_reportsMutex;
  std::vector<TSceneDeletionReport> m_reports GUARDED_BY(m_reportsMutex);

  std::jthread m_thread;
};

}  // namespace norvista
