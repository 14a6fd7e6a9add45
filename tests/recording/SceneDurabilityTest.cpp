// What a power cut leaves of a scene. The writes, cuts and syncs of a scene
// are logged in the order they happen; a power cut right after any sync
// leaves each file as it was at its own last sync (later writes may or may
// not have reached the disk, and the worst case is that none did). Every such
// state must verify, and each round must leave every frame written before it
// on the disk. Also: a slow disk holds up no frame, a new scene's folders are
// synced, and a settings file is synced before its rename and its folder
// after (a staging file once, when committed).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/DiskWriteLog.h"
#include "common/FileReplacement.h"
#include "common/FilesUtils.h"
#include "common/IniFile.h"
#include "recorder/recording/CameraLog.h"
#include "recorder/recording/RecordingControl.h"
#include "recorder/recording/Scene.h"
#include "recorder/recording/SceneSyncer.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tools/scene/SceneTool.h"

namespace norvista {
namespace {

using TOp = TDiskWriteLog::TOp;
using TEntry = TDiskWriteLog::TEntry;
using testing::TTempHome;

bool IsSync(TOp op) { return op == TOp::SyncData || op == TOp::SyncFile || op == TOp::SyncFolder; }

// The files as the log has them: now, and as each one was at its last sync.
struct TReplay {
  std::map<std::string, std::string> now;
  std::map<std::string, std::string> synced;

  void Apply(const TEntry& e) {
    std::string& file = now[e.path];
    switch (e.op) {
      case TOp::Write:
        if (file.size() < static_cast<std::size_t>(e.offset) + e.bytes.size())
          file.resize(static_cast<std::size_t>(e.offset) + e.bytes.size());
        file.replace(static_cast<std::size_t>(e.offset), e.bytes.size(), e.bytes);
        break;
      case TOp::Cut:
        file.resize(static_cast<std::size_t>(e.offset));
        break;
      case TOp::SyncData:
      case TOp::SyncFile:
        synced[e.path] = file;
        break;
      default:
        break;
    }
  }
};

// The scene a power cut leaves, written out as cut.dat and cut.idx in the
// home and verified.
scenetool::TVerifyReport VerifyCut(const TReplay& replay, const std::string& dataFile, const std::string& indexFile,
                                   const TTempHome& home) {
  const auto synced = [&](const std::string& path) {
    const auto it = replay.synced.find(path);
    return it == replay.synced.end() ? std::string() : it->second;
  };
  home.WriteFile("cut.dat", synced(dataFile));
  home.WriteFile("cut.idx", synced(indexFile));
  return scenetool::VerifyScene(archive::TScenePair{home / "cut.dat", home / "cut.idx", "cut"});
}

class SceneDurability : public ::testing::Test {
 protected:
  std::string DataFile() const { return home / "rec/Cam/2023-03-15/12-00-00 (000).dat"; }
  std::string IndexFile() const { return home / "rec/Cam/2023-03-15/12-00-00 (000).idx"; }

  std::unique_ptr<TScene> Open(TSceneSyncer& syncer) {
    ForceFolders(home / "rec/Cam/2023-03-15");
    auto scene = std::make_unique<TScene>(DataFile(), IndexFile(), clock);
    scene->SetSyncer(syncer, home / "rec");
    return scene;
  }

  void WriteFrames(TScene& scene, int count) {
    for (int i = 0; i < count; ++i) {
      clock.Advance(40);
      const std::string jpeg =
          testing::FakeJpeg(300 + 17 * static_cast<std::size_t>(written % 7), static_cast<char>(written));
      ASSERT_TRUE(scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                   static_cast<std::int32_t>(jpeg.size()), clock.Now()));
      ++written;
    }
  }

  TTempHome home;
  TManualClock clock;
  int written = 0;
};

// Frames are written before, during each step of, and between rounds, and
// the scene closes in the middle of one; a cut after any sync verifies, and
// the frames of the rounds before are all there.
TEST_F(SceneDurability, EveryCutAtASyncLeavesASceneThatVerifies) {
  TDiskWriteLog log;
  TSceneSyncer syncer(std::chrono::milliseconds(0));
  std::unique_ptr<TScene> scene = Open(syncer);
  // What the next sync of each kind does, as a frame thread would meanwhile.
  std::function<void(const TEntry&)> duringSync;
  log.OnSync = [&](const TEntry& e) {
    if (duringSync) duringSync(e);
  };
  // The frames each round must have put on the disk: those written before
  // it began.
  std::vector<std::pair<std::size_t, int>> roundEnds;  // log size, frames before the round
  const auto round = [&] {
    const int before = written;
    syncer.SyncNow();
    roundEnds.emplace_back(log.Entries().size(), before);
  };

  WriteFrames(*scene, 3);
  round();
  duringSync = [&](const TEntry& e) {
    if (e.path == DataFile()) WriteFrames(*scene, 2);
    if (e.path == IndexFile()) WriteFrames(*scene, 1);
  };
  round();
  duringSync = nullptr;
  WriteFrames(*scene, 4);
  round();
  round();  // nothing new: nothing synced
  WriteFrames(*scene, 2);
  // The scene closes while its records wait (after the second data sync).
  int dataSyncs = 0;
  duringSync = [&](const TEntry& e) {
    if (e.path != DataFile() || !scene || ++dataSyncs < 2) return;
    WriteFrames(*scene, 2);
    scene.reset();
  };
  round();
  duringSync = nullptr;
  round();
  const int total = written;

  const std::vector<TEntry> entries = log.Entries();
  TReplay replay;
  int cuts = 0;
  std::size_t nextRound = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    replay.Apply(entries[i]);
    if (IsSync(entries[i].op)) {
      SCOPED_TRACE("a power cut after entry " + std::to_string(i));
      const auto report = VerifyCut(replay, DataFile(), IndexFile(), home);
      EXPECT_TRUE(report.Ok()) << report.problems.front();
      ++cuts;
    }
    while (nextRound < roundEnds.size() && roundEnds[nextRound].first == i + 1) {
      const auto report = VerifyCut(replay, DataFile(), IndexFile(), home);
      EXPECT_GE(report.frames, roundEnds[nextRound].second) << "round " << nextRound + 1 << " left frames behind";
      ++nextRound;
    }
  }
  EXPECT_GE(cuts, 10);
  // In the end the disk holds the whole scene, and the files are as written.
  const auto report = VerifyCut(replay, DataFile(), IndexFile(), home);
  EXPECT_TRUE(report.Ok());
  EXPECT_EQ(report.frames, total);
  EXPECT_EQ(replay.synced[DataFile()], testing::ReadWholeFile(DataFile()));
  EXPECT_EQ(replay.synced[IndexFile()], testing::ReadWholeFile(IndexFile()));
  EXPECT_EQ(FileSize64(IndexFile()), 16U * static_cast<std::uint64_t>(total));
}

// The syncer's thread is stuck in a sync that does not end (a slow disk):
// the camera's frames go on being written meanwhile, without waiting for it,
// and the scene ends whole on the disk once the disk answers.
TEST_F(SceneDurability, ASlowDiskHoldsUpNoFrame) {
  TDiskWriteLog log;
  std::mutex mutex;
  std::condition_variable changed;
  bool stuck = false;
  bool released = false;
  int dataSyncs = 0;
  log.OnSync = [&](const TEntry& e) {
    // The second sync of the data: the one during which records wait.
    if (e.path != DataFile() || ++dataSyncs < 2) return;
    std::unique_lock lock(mutex);
    if (released) return;
    stuck = true;
    changed.notify_all();
    // Bounded, so that a scene that does wait for the sync fails the test
    // instead of hanging it.
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
  };
  {
    TSceneSyncer syncer(std::chrono::milliseconds(1));
    std::unique_ptr<TScene> scene = Open(syncer);
    WriteFrames(*scene, 1);
    ASSERT_TRUE(testing::WaitFor([&] {
      std::lock_guard lock(mutex);
      return stuck;
    }));
    const auto start = std::chrono::steady_clock::now();
    WriteFrames(*scene, 200);
    const auto took = std::chrono::steady_clock::now() - start;
    // Their records wait for the index sync.
    EXPECT_LE(FileSize64(IndexFile()), 16U);
    EXPECT_EQ(scene->IndexSize(), 16 * written);
    {
      std::lock_guard lock(mutex);
      EXPECT_FALSE(released) << "the frames waited for the sync";
      released = true;
    }
    changed.notify_all();
    EXPECT_LT(took, std::chrono::seconds(10));
    scene.reset();
  }  // the syncer's last rounds
  TReplay replay;
  for (const TEntry& e : log.Entries()) replay.Apply(e);
  const auto report = VerifyCut(replay, DataFile(), IndexFile(), home);
  EXPECT_TRUE(report.Ok());
  EXPECT_EQ(report.frames, written);
}

// A new scene in new folders: the folders' entries go on the disk (the scene's
// folder, each one made above it and the one holding the recording folder)
// before the files are synced, data (twice, see SceneSyncer.h) before index.
TEST_F(SceneDurability, ANewScenesFoldersAreSyncedBeforeItsFiles) {
  TDiskWriteLog log;
  TSceneSyncer syncer(std::chrono::milliseconds(0));
  TCameraLog cameraLog(home.Path(), clock);
  TRecordingControl control(home.Path(), clock, cameraLog);
  control.SetCamName("Cam");
  control.SetRecordDir(home / "rec");
  control.SetFreeSpaceSource([](const std::string&) { return 100'000'000'000ULL; });
  control.SetSceneSyncer(&syncer);
  control.SetEnableRecording(true);
  const std::string jpeg = testing::FakeJpeg(500, 'x');
  control.Step(reinterpret_cast<const std::uint8_t*>(jpeg.data()), static_cast<std::int32_t>(jpeg.size()), false, 1,
               false, 0);
  ASSERT_NE(control.Scene(), nullptr);
  const std::string dataFile = control.Scene()->DataFile();
  const std::string indexFile = control.Scene()->IndexFile();
  syncer.SyncNow();

  std::vector<std::string> synced;
  for (const TEntry& e : log.Entries())
    if (IsSync(e.op)) synced.push_back(e.path);
  const std::string day = dataFile.substr(0, dataFile.rfind('/'));
  const std::vector<std::string> expected{day,      home / "rec/Cam", home / "rec", home.Path(),
                                          dataFile, dataFile,         indexFile};
  EXPECT_EQ(synced, expected);
  control.StopRecording();
}

// A settings file, written either way the program writes one: the new file
// is synced before it takes the name, and its folder after, so a power cut
// leaves either the old file or the whole new one under the name.
TEST(SettingsDurability, SyncedBeforeTheRenameAndTheFolderAfter) {
  TTempHome home;
  const std::string path = home / "cfg/a.ini";
  ForceFolders(home / "cfg");
  const std::vector<std::pair<const char*, std::function<bool()>>> writers{
      {"profile write", [&] { return TIniFile(path).WriteString("main", "Key", "значение"); }},
      {"staged replacement",
       [&] {
         // Key by key into the staging file, as a camera is saved.
         TFileReplacement replacement(path);
         return replacement.Begin().ok() && TIniFile(replacement.StagingPath()).WriteString("main", "A", "1") &&
                TIniFile(replacement.StagingPath()).WriteString("main", "B", "2") && replacement.Commit().ok();
       }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    TDiskWriteLog log;
    ASSERT_TRUE(write());
    std::optional<std::size_t> fileSync, rename, folderSync;
    std::string staged;
    const std::vector<TEntry> entries = log.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TEntry& e = entries[i];
      if (e.op == TOp::Rename && e.target == path) {
        rename = i;
        staged = e.path;
      }
    }
    ASSERT_TRUE(rename.has_value());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].op == TOp::SyncFile && entries[i].path == staged) fileSync = i;
      if (entries[i].op == TOp::SyncFolder && entries[i].path == home / "cfg") folderSync = i;
    }
    // Once: the writes into a staging file are left to its commit.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const TEntry& e) { return e.op == TOp::SyncFile; }), 1);
    ASSERT_TRUE(fileSync.has_value()) << "the new file was not synced";
    ASSERT_TRUE(folderSync.has_value()) << "the folder was not synced";
    EXPECT_LT(*fileSync, *rename);
    EXPECT_GT(*folderSync, *rename);
  }
}

}  // namespace
}  // namespace norvista
