#include "recorder/recording/SceneSyncer.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/DiskWriteLog.h"

namespace norvista {

namespace {

// Every byte of `bytes` at `offset`, going on after short writes.
bool WriteAt(int fd, const std::string& bytes, std::int64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

void CutTo(int fd, const std::string& path, std::int64_t size) {
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0 && errno == EINTR) {
  }
  if (TDiskWriteLog::Active()) TDiskWriteLog::Note(TDiskWriteLog::TOp::Cut, path, size);
}

}  // namespace

bool AppendIndexRecords(TSceneSyncState& state, int fd, const std::string& records) {
  if (records.empty()) return true;
  if (!WriteAt(fd, records, state.indexWritten)) {
    // Part of a record left behind would be read as a frame: it goes.
    CutTo(fd, state.indexFile, state.indexWritten);
    return false;
  }
  if (TDiskWriteLog::Active())
    TDiskWriteLog::Note(TDiskWriteLog::TOp::Write, state.indexFile, state.indexWritten, records);
  state.indexWritten += static_cast<std::int64_t>(records.size());
  return true;
}

TSceneSyncer::TSceneSyncer(std::chrono::milliseconds period) : m_period(period) {
  if (m_period.count() > 0) m_thread = std::thread([this] { Run(); });
}

TSceneSyncer::~TSceneSyncer() {
  {
    TMutexLock lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  // The records that waited during the first round are written at its end
  // and synced by the second.
  SyncNow();
  SyncNow();
}

void TSceneSyncer::Add(std::shared_ptr<TSceneSyncState> scene) {
  TMutexLock lock(m_mutex);
  m_scenes.push_back(std::move(scene));
}

std::int64_t TSceneSyncer::Rounds() const {
  TMutexLock lock(m_mutex);
  return m_rounds;
}

void TSceneSyncer::Run() {
  try {
    TUniqueLock lock(m_mutex);
    while (!m_stop) {
      m_wake.wait_for(lock, m_period, [this] {
        m_mutex.AssertHeld();
        return m_stop;
      });
      if (m_stop) break;
      lock.unlock();
      SyncNow();
      lock.lock();
    }
  } catch (...) {
    // Nothing is synced any more; the scenes go on being written.
  }
}

void TSceneSyncer::SyncNow() {
  TMutexLock round(m_roundMutex);
  std::vector<std::shared_ptr<TSceneSyncState>> scenes;
  {
    TMutexLock lock(m_mutex);
    scenes = m_scenes;
  }
  for (const auto& scene : scenes) SyncScene(*scene);

  TMutexLock lock(m_mutex);
  std::erase_if(m_scenes, [](const std::shared_ptr<TSceneSyncState>& scene) {
    TMutexLock sceneLock(scene->mutex);
    return scene->closed && !scene->dirty && scene->pending.empty();
  });
  ++m_rounds;
}

void TSceneSyncer::SyncScene(TSceneSyncState& scene) {
  if (!scene.foldersSynced) {
    // A file is found after a power cut only once its folder's entry for it
    // is on the disk, and that folder only once its parent's is.
    for (const std::string& folder : scene.folders) SyncFolder(folder);
    scene.foldersSynced = true;
  }
  {
    TMutexLock lock(scene.mutex);
    if (!scene.dirty) return;
    scene.dirty = false;
  }
  // The bulk of the data goes to the disk while records still go straight
  // into the index, so that the time they wait below is short: a kill then
  // loses only the records that wait.
  SyncFileData(scene.dataFd.Get(), scene.dataFile);
  {
    TMutexLock lock(scene.mutex);
    scene.holding = true;
  }
  // The data first: the index as synced below must point at nothing that is
  // not on the disk already. Frames written meanwhile keep their records
  // back (see the header). A data sync that fails leaves the index as it
  // was on the disk; both are tried again next round.
  bool synced = SyncFileData(scene.dataFd.Get(), scene.dataFile);
  if (synced) synced = SyncFileData(scene.indexFd.Get(), scene.indexFile);

  TMutexLock lock(scene.mutex);
  scene.holding = false;
  if (!synced) scene.dirty = true;
  if (scene.pending.empty()) return;
  if (AppendIndexRecords(scene, scene.indexFd.Get(), scene.pending)) {
    scene.pending.clear();
    scene.dirty = true;
  } else if (scene.closed) {
    // No frame of the scene comes to try again: the frames that lost their
    // records go too, so the scene does not end in frames it never indexed.
    CutTo(scene.dataFd.Get(), scene.dataFile, scene.pendingFrom);
    scene.pending.clear();
    scene.dirty = true;
  }
  // Else the scene's next frame writes them before its own record.
}

}  // namespace norvista
