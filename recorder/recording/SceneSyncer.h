// Puts the open scenes of the process on the disk: every period, each scene
// written since the last round has its data file synced (fdatasync, twice:
// the bulk first, then what came meanwhile) and then its index file, on a
// thread of its own, so a slow disk never holds up a
// camera's frame thread. A new scene's folder and the folders made for it are
// synced once, so its files are found after a power cut.
//
// Never an index record ahead of its data: from the moment a round starts the
// second sync of a scene's data until its index is synced, the scene keeps the index
// records of the frames it writes in memory (TSceneSyncState::pending) and
// the round writes them after the index sync. So the index as synced only
// points at frames that were on the disk before it, and a power cut loses at
// most the frames written since the last round, never an index record
// pointing past the data. A killed process keeps what the page cache holds
// (everything but records still waiting, for the length of two short syncs).
//
// The recording controls register scenes (thread-safe); the syncer's thread
// is its own. Owns that thread and a share of each registered scene's state
// (and duplicates of its descriptors) until the scene has closed and its
// last bytes are synced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ThreadAnnotations.h"
#include "common/UniqueFd.h"

namespace norvista {

// What a scene and the syncer share. The descriptors, paths and folders are
// set before the scene is registered and never change; the rest is under
// `mutex`, which neither side holds while syncing.
struct TSceneSyncState {
  TUniqueFd dataFd;  // duplicates of the scene's own
  TUniqueFd indexFd;
  std::string dataFile;
  std::string indexFile;
  // Synced once, in order, before the scene's files: its folder (the files'
  // entries) and each folder above it whose entry may be new.
  std::vector<std::string> folders;
  bool foldersSynced = false;  // the syncer's thread only

  TMutex mutex;
  // A round is syncing the scene: index records wait in `pending`.
  bool holding GUARDED_BY(mutex) = false;
  // Records written by the scene but not yet into the index file, in order,
  // and the data offset of the first one's frame.
  std::string pending GUARDED_BY(mutex);
  std::int64_t pendingFrom GUARDED_BY(mutex) = 0;
  // The bytes of the index file that hold records.
  std::int64_t indexWritten GUARDED_BY(mutex) = 0;
  // Written since the round last synced it.
  bool dirty GUARDED_BY(mutex) = false;
  // The scene has closed: the syncer writes what waits, syncs once more and
  // lets go.
  bool closed GUARDED_BY(mutex) = false;
};

// Writes `records` (whole records, in order) after the index's records,
// through `fd`, a descriptor of the index; true when all of them are in
// the file, then counted in indexWritten. On false the index holds exactly
// what it held before, as far as the disk lets a cut through.
bool AppendIndexRecords(TSceneSyncState& state, int fd, const std::string& records) REQUIRES(state.mutex);

class TSceneSyncer {
 public:
  // A period of zero or less starts no thread: rounds run only by SyncNow
  // (tests). Otherwise a round starts every period.
  explicit TSceneSyncer(std::chrono::milliseconds period);
  // Stops the thread after a last round, so a clean end leaves every scene
  // closed before it on the disk.
  ~TSceneSyncer();
  TSceneSyncer(const TSceneSyncer&) = delete;
  TSceneSyncer& operator=(const TSceneSyncer&) = delete;

  std::chrono::milliseconds Period() const { return m_period; }
  void Add(std::shared_ptr<TSceneSyncState> scene);
  // One round on the calling thread (tests; also the last round).
  void SyncNow();
  // Rounds run so far.
  std::int64_t Rounds() const;

 private:
  void Run();
  static void SyncScene(TSceneSyncState& scene);

  const std::chrono::milliseconds m_period;
  mutable TMutex m_mutex;
  std::condition_variable_any m_wake;
  bool m_stop GUARDED_BY(m_mutex) = false;
  std::vector<std::shared_ptr<TSceneSyncState>> m_scenes GUARDED_BY(m_mutex);
  std::int64_t m_rounds GUARDED_BY(m_mutex) = 0;
  // One round at a time, the thread's or a caller's.
  TMutex m_roundMutex;
  std::thread m_thread;
};

}  // namespace norvista
