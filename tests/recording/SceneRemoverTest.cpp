// The scene remover on real folders: the age rule, the two space rules with
// their oldest candidate, empty folders, files it must never touch, stopping
// while it waits for the camera, and folder removal racing scene opening.
#include "recorder/recording/SceneRemover.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "common/FilesUtils.h"
#include "recorder/archive/CaptionIndex.h"
#include "recorder/recording/Scene.h"
#include "tests/recording/SceneRemoverProbe.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"

namespace norvista {
namespace {

using testing::TRemoverProbe;
using testing::TReportSeen;
using testing::TTempHome;

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;

// Exists as anything, a link included (not followed).
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A clock standing at the real "now" moved by `ms`: file creation dates are
// real and cannot be set, so the clock moves instead.
TManualClock ClockFromNow(std::int64_t ms = 0) { return TManualClock(IncMilliSecond(TSystemClock().Now(), ms)); }

std::set<std::string> Paths(const std::vector<TReportSeen>& reports) {
  std::set<std::string> paths;
  for (const auto& r : reports) paths.insert(r.path);
  return paths;
}

// One scene below storage/Yard: a data file of 1000 bytes and an index file
// of 16.
struct TSceneFixture {
  TTempHome home;
  std::string camera = home / "storage/Yard";
  std::string dat = camera + "/2025-03-03/14-05-09 (042).dat";
  std::string idx = camera + "/2025-03-03/14-05-09 (042).idx";

  TSceneFixture() {
    home.WriteFile("storage/Yard/2025-03-03/14-05-09 (042).dat", std::string(1000, 'd'));
    home.WriteFile("storage/Yard/2025-03-03/14-05-09 (042).idx", std::string(16, 'i'));
  }
};

// A day's caption index goes in the pass that deletes the day's last scene;
// a day file without any scene goes too. A day some scene still holds frames
// of stays (also one the scene only reaches past midnight), as do yesterday's
// and today's files, a file being written and anything that is no day file.
TEST(SceneRemoverTest, ACaptionDayFileGoesWithItsLastScene) {
  TTempHome home;
  const std::string camera = home / "storage/Yard";
  const std::string captions = home / "captions/Yard";
  TManualClock sceneClock;
  const std::string frame = testing::MakeJpeg(16, 16);
  const auto at = [](int day, int hour, int minute) {
    TDateTime date = 0;
    TDateTime time = 0;
    EXPECT_TRUE(TryEncodeDate(2025, 3, day, date));
    EXPECT_TRUE(TryEncodeTime(hour, minute, 0, 0, time));
    return date + time;
  };
  const auto record = [&](const std::string& base, std::initializer_list<TDateTime> times) {
    TScene scene(base + ".dat", base + ".idx", sceneClock);
    for (const TDateTime t : times) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
      ASSERT_TRUE(scene.WriteFrame(bytes, static_cast<std::int32_t>(frame.size()), t));
    }
  };
  // Made first: the oldest scene, the one the camera's limit deletes.
  record(camera + "/2025-03-01/10-00-00 (000)", {at(1, 10, 0), at(1, 10, 1)});
  record(camera + "/2025-03-02/23-50-00 (000)", {at(2, 23, 50), at(3, 0, 10)});
  struct stat kept {};
  ASSERT_EQ(stat((camera + "/2025-03-02/23-50-00 (000).dat").c_str(), &kept), 0);
  const std::int64_t keptScene = kept.st_size + 32;

  TManualClock clock = ClockFromNow();
  const std::string today = archive::CaptionIndexFile(captions, clock.Now());
  const std::string yesterday = archive::CaptionIndexFile(captions, clock.Now() - 1);
  for (const std::string name :
       {"2025-02-27.txt", "2025-03-01.txt", "2025-03-02.txt", "2025-03-03.txt", "2025-02-20.txt", "notes.txt"})
    home.WriteFile("captions/Yard/" + name, "1\tx\n");
  for (const std::string& path : {today, yesterday})
    home.WriteFile("captions/Yard/" + path.substr(captions.size() + 1), "1\tx\n");
  // An old day's file someone still writes to.
  const TUniqueFd writer(open((captions + "/2025-02-20.txt").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(writer.Valid());
  const bool writerSeen = FindWriters(AT_FDCWD, captions + "/2025-02-20.txt") == TWriters::Some;

  TRemoverProbe probe(clock);
  probe.remover.SetFolder(camera, captions);
  probe.remover.SetUseMaxCameraUsedDiskSpace(true);
  probe.remover.SetMaxCameraUsedDiskSpace(keptScene);
  probe.remover.Start();
  EXPECT_TRUE(testing::WaitFor([&] { return !Exists(captions + "/2025-03-01.txt"); }, std::chrono::seconds(20)));
  ASSERT_TRUE(probe.PumpPasses(probe.Passes() + 2));
  probe.remover.Stop();

  EXPECT_FALSE(Exists(camera + "/2025-03-01/10-00-00 (000).idx"));
  EXPECT_FALSE(Exists(captions + "/2025-02-27.txt"));
  for (const std::string& kept :
       {captions + "/2025-03-02.txt", captions + "/2025-03-03.txt", captions + "/notes.txt", today, yesterday})
    EXPECT_TRUE(Exists(kept)) << kept;
  if (writerSeen) {
    EXPECT_TRUE(Exists(captions + "/2025-02-20.txt"));
  }
}

TEST(SceneRemoverTest, LogLineNamesPathOutcomeAndReason) {
  struct TRow {
    std::uint8_t reason;
    std::uint8_t deleted;
    const char* line;
  };
  const TRow rows[] = {
      {kDeletionReasonCameraLimit, 1,
       "Сцена /r/Yard/a.dat удалена. Причина удаления: Лимит использованного дискового пространства исчерпан."},
      {kDeletionReasonFreeSpace, 0,
       "Сцена /r/Yard/a.dat не удалена. Причина удаления: На диске не осталось свободного места."},
      {kDeletionReasonAge, 1, "Сцена /r/Yard/a.dat удалена. Причина удаления: Файл устарел."},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SceneDeletionLogLine({"/r/Yard/a.dat", row.reason, row.deleted}), row.line);
  }
}

TEST(SceneRemoverTest, StartsWithTheCameraDefaultsAndKeepsTheFolderSlash) {
  TManualClock clock;
  TSceneRemover remover(clock);
  EXPECT_EQ(remover.Folder(), "");
  EXPECT_FALSE(remover.Active());
  EXPECT_FALSE(remover.UseMaxSceneAge());
  EXPECT_EQ(remover.MaxSceneAge(), 180);
  EXPECT_FALSE(remover.UseMinDiskFreeSpace());
  EXPECT_EQ(remover.MinDiskFreeSpace(), 10'485'760);
  EXPECT_FALSE(remover.UseMaxCameraUsedDiskSpace());
  EXPECT_EQ(remover.MaxCameraUsedDiskSpace(), 524'288'000);
  EXPECT_EQ(remover.NotifyWindow(), nullptr);
  remover.SetFolder("/r/Yard");
  EXPECT_EQ(remover.Folder(), "/r/Yard/");
  remover.SetFolder("/r/Yard/");
  EXPECT_EQ(remover.Folder(), "/r/Yard/");
}

TEST(SceneRemoverTest, AgeRuleRemovesATooOldSceneInOnePass) {
  struct TRow {
    const char* name;
    bool useAge;
    std::int64_t ageMs;
    bool removed;
  };
  const TRow rows[] = {
      {"7 days and 1 hour old", true, 7 * kDayMs + kHourMs, true},
      {"6 days and 23 hours old", true, 7 * kDayMs - kHourMs, false},
      {"rule off", false, 7 * kDayMs + kHourMs, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TSceneFixture scene;
    TManualClock clock = ClockFromNow(row.ageMs);
    TRemoverProbe probe(clock);
    probe.remover.SetFolder(scene.camera);
    probe.remover.SetUseMaxSceneAge(row.useAge);
    probe.remover.SetMaxSceneAge(7);
    probe.remover.Start();
    ASSERT_TRUE(probe.PumpPasses(2));
    probe.remover.Stop();

    const auto reports = probe.ReportsOfPass(1);
    if (row.removed) {
      ASSERT_EQ(reports.size(), 2u);
      EXPECT_EQ(Paths(reports), (std::set<std::string>{scene.dat, scene.idx}));
      for (const auto& r : reports) {
        EXPECT_EQ(r.reason, kDeletionReasonAge);
        EXPECT_EQ(r.deleted, 1);
      }
    } else {
      EXPECT_TRUE(probe.reports.empty());
    }
    EXPECT_EQ(Exists(scene.dat), !row.removed);
    EXPECT_EQ(Exists(scene.idx), !row.removed);
  }
}

// The space limit deletes at most one file a pass, the oldest: a scene goes
// in two passes, and only while the folder stays over the limit.
TEST(SceneRemoverTest, CameraLimitRemovesTheOldestSceneOneFileAPass) {
  struct TAtPass {
    std::uint64_t total;
    bool dat;
    bool idx;
    bool camera;
    std::size_t reports;  // of this pass
  };
  struct TRow {
    const char* name;
    std::int64_t limit;
    std::vector<TAtPass> passes;
  };
  const TRow rows[] = {
      {"1 byte over", 1015, {{1016, true, true, true, 1}, {16, false, true, true, 0}, {16, false, true, true, 0}}},
      {"the index alone 1 byte over",
       15,
       {{1016, true, true, true, 1},
        {16, false, true, true, 1},
        {0, false, false, false, 0},
        {0, false, false, false, 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TSceneFixture scene;
    TManualClock clock = ClockFromNow();
    TRemoverProbe probe(clock);
    std::vector<TAtPass> seen;
    probe.onPass = [&](int, std::uint64_t total) {
      seen.push_back({total, Exists(scene.dat), Exists(scene.idx), Exists(scene.camera), 0});
    };
    probe.remover.SetFolder(scene.camera);
    probe.remover.SetUseMaxCameraUsedDiskSpace(true);
    probe.remover.SetMaxCameraUsedDiskSpace(row.limit);
    probe.remover.Start();
    ASSERT_TRUE(probe.PumpPasses(row.passes.size() + 1));
    probe.remover.Stop();

    for (std::size_t p = 0; p < row.passes.size(); ++p) {
      SCOPED_TRACE("pass " + std::to_string(p + 1));
      const TAtPass& want = row.passes[p];
      EXPECT_EQ(seen[p].total, want.total);
      EXPECT_EQ(seen[p].dat, want.dat);
      EXPECT_EQ(seen[p].idx, want.idx);
      EXPECT_EQ(seen[p].camera, want.camera);
      const auto reports = probe.ReportsOfPass(static_cast<int>(p + 1));
      ASSERT_EQ(reports.size(), want.reports);
      for (const auto& r : reports) {
        EXPECT_EQ(r.reason, kDeletionReasonCameraLimit);
        EXPECT_EQ(r.deleted, 1);
        // The first pass names whichever file of the scene was listed first;
        // once the data file is gone only the index file is left to name.
        EXPECT_TRUE(p == 0 ? (r.path == scene.dat || r.path == scene.idx) : r.path == scene.idx) << r.path;
      }
    }
  }
}

TEST(SceneRemoverTest, FreeSpaceRuleDeletesAtTheMinimumPlusTenMebibytes) {
  constexpr std::int64_t kMin = 1000;
  struct TRow {
    const char* name;
    bool useRule;
    std::uint64_t free;
    bool deletes;
  };
  const TRow rows[] = {
      {"exactly the minimum plus 10 MiB", true, kMin + 10'485'760, true},
      {"one byte more", true, kMin + 10'485'761, false},
      {"rule off", false, 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TSceneFixture scene;
    TManualClock clock = ClockFromNow();
    std::mutex mutex;
    std::vector<std::string> asked;
    TRemoverProbe probe(clock, [&](const std::string& path) {
      std::lock_guard lock(mutex);
      asked.push_back(path);
      return row.free;
    });
    probe.remover.SetFolder(scene.camera);
    probe.remover.SetUseMinDiskFreeSpace(row.useRule);
    probe.remover.SetMinDiskFreeSpace(kMin);
    probe.remover.Start();
    ASSERT_TRUE(probe.PumpPasses(2));
    probe.remover.Stop();

    const auto reports = probe.ReportsOfPass(1);
    ASSERT_EQ(reports.size(), row.deletes ? 1u : 0u);
    if (row.deletes) {
      EXPECT_EQ(reports[0].reason, kDeletionReasonFreeSpace);
      EXPECT_EQ(reports[0].deleted, 1);
      EXPECT_FALSE(Exists(scene.dat));
    }
    // The volume measured is the candidate's.
    std::lock_guard lock(mutex);
    for (const auto& path : asked) EXPECT_TRUE(path == scene.dat || path == scene.idx) << path;
    EXPECT_EQ(asked.empty(), !row.useRule);
  }
}

TEST(SceneRemoverTest, ForeignFileIsCountedAndReportedNotDeletedEveryPass) {
  TTempHome home;
  home.WriteFile("storage/Yard/notes.txt", std::string(123, 'n'));
  TManualClock clock = ClockFromNow();
  TRemoverProbe probe(clock);
  probe.remover.SetFolder(home / "storage/Yard");
  probe.remover.SetUseMaxCameraUsedDiskSpace(true);
  probe.remover.SetMaxCameraUsedDiskSpace(0);
  probe.remover.Start();
  ASSERT_TRUE(probe.PumpPasses(4));
  probe.remover.Stop();

  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(probe.totals[pass - 1], 123u);
    const auto reports = probe.ReportsOfPass(pass);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].path, home / "storage/Yard/notes.txt");
    EXPECT_EQ(reports[0].reason, kDeletionReasonCameraLimit);
    EXPECT_EQ(reports[0].deleted, 0);
  }
  EXPECT_EQ(home.ReadFile("storage/Yard/notes.txt"), std::string(123, 'n'));
}

// The user protects a scene with "chmod a-w": it is never deleted, also by
// root, nor is the other file of its scene. It counts in the used space; it
// is never the oldest candidate, so the camera limit goes on with the other
// scenes; and as a file without write permission counts as made on
// 1899-12-30, the age rule fails on it, which is reported once, not in every
// pass; a report made while no owner was there to take it does not count.
TEST(SceneRemoverTest, ReadOnlySceneIsKeptAndTheSpaceRulesGoOnWithoutIt) {
  struct TRow {
    const char* name;
    bool ageRule;
    int ownerFromPass;
  };
  const TRow rows[] = {
      {"age limit of a century", true, 1},
      {"age limit, owner there from the third pass", true, 3},
      {"camera limit", false, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempHome home;
    home.WriteFile("storage/Yard/day/a.dat", std::string(100, 'a'));
    home.WriteFile("storage/Yard/day/a.idx", std::string(16, 'a'));
    home.WriteFile("storage/Yard/day/r.dat", std::string(50, 'r'));
    home.WriteFile("storage/Yard/day/r.idx", std::string(16, 'r'));
    home.WriteFile("storage/Yard/day/z.dat", std::string(100, 'z'));
    const std::string readOnly = home / "storage/Yard/day/r.dat";
    const std::string itsIndex = home / "storage/Yard/day/r.idx";
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    TManualClock clock = ClockFromNow();
    TRemoverProbe probe(clock);
    probe.remover.SetFolder(home / "storage/Yard");
    probe.remover.SetUseMaxSceneAge(row.ageRule);
    probe.remover.SetMaxSceneAge(36'500);
    probe.remover.SetUseMaxCameraUsedDiskSpace(!row.ageRule);
    probe.remover.SetMaxCameraUsedDiskSpace(0);
    if (row.ownerFromPass > 1) {
      probe.remover.SetNotifyWindow(nullptr);
      probe.onPass = [&](int pass, std::uint64_t) {
        if (pass == row.ownerFromPass) probe.remover.SetNotifyWindow(&probe.notifier);
      };
    }
    probe.remover.Start();
    ASSERT_TRUE(probe.PumpPasses(6));
    probe.remover.Stop();

    EXPECT_TRUE(Exists(readOnly));
    EXPECT_TRUE(Exists(itsIndex));
    EXPECT_EQ(probe.totals[0], 282u);
    if (row.ageRule) {
      ASSERT_EQ(probe.reports.size(), 1u);
      EXPECT_EQ(probe.reports[0].path, readOnly);
      EXPECT_EQ(probe.reports[0].reason, kDeletionReasonAge);
      EXPECT_EQ(probe.reports[0].deleted, 0);
      EXPECT_EQ(probe.reports[0].pass, row.ownerFromPass);
      EXPECT_TRUE(Exists(home / "storage/Yard/day/a.dat"));
      EXPECT_TRUE(Exists(home / "storage/Yard/day/z.dat"));
    } else {
      // One writable file a pass, then nothing is left to try.
      for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        const auto reports = probe.ReportsOfPass(pass);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].deleted, 1);
        EXPECT_NE(reports[0].path, readOnly);
        EXPECT_NE(reports[0].path, itsIndex);
      }
      EXPECT_TRUE(probe.ReportsOfPass(4).empty());
      EXPECT_TRUE(probe.ReportsOfPass(5).empty());
      EXPECT_EQ(probe.totals[4], 66u);
    }
  }
}

TEST(SceneRemoverTest, EmptyFoldersGoUpToTheCameraFolderButNoHigher) {
  TTempHome home;
  for (const char* folder : {"storage/Yard/2025-01-01", "storage/Yard/2025-01-02/a/b", "storage/Gate"})
    ASSERT_TRUE(ForceFolders(home / folder));
  home.WriteFile("storage/Yard/2025-01-03/x.dat", "x");
  TManualClock clock = ClockFromNow();
  TRemoverProbe probe(clock);
  // Inactive: it deletes no file, but still measures and tidies.
  probe.remover.SetActive(false);
  struct TAtPass {
    bool emptyDays;
    bool fullDay;
    bool camera;
  };
  std::vector<TAtPass> seen;
  probe.onPass = [&](int pass, std::uint64_t) {
    seen.push_back({Exists(home / "storage/Yard/2025-01-01") || Exists(home / "storage/Yard/2025-01-02"),
                    Exists(home / "storage/Yard/2025-01-03"), Exists(home / "storage/Yard")});
    // Empty the last day: the next pass takes it and the camera folder.
    if (pass == 1) RemoveFile(home / "storage/Yard/2025-01-03/x.dat");
  };
  probe.remover.SetFolder(home / "storage/Yard");
  probe.remover.Start();
  ASSERT_TRUE(probe.PumpPasses(2));
  probe.remover.Stop();

  ASSERT_GE(seen.size(), 2u);
  EXPECT_FALSE(seen[0].emptyDays);
  EXPECT_TRUE(seen[0].fullDay);
  EXPECT_TRUE(seen[0].camera);
  EXPECT_FALSE(seen[1].fullDay);
  EXPECT_FALSE(seen[1].camera);
  EXPECT_TRUE(Exists(home / "storage"));
  EXPECT_TRUE(Exists(home / "storage/Gate"));
}

// Links inside the camera folder lead out of it: they are neither walked,
// counted nor deleted, even named like scene files, with every rule on and
// every file too old.
TEST(SceneRemoverTest, LinksOutOfTheCameraFolderAreNeverFollowed) {
  TTempHome home;
  home.WriteFile("outside/a.dat", "outside data");
  home.WriteFile("outside/a.idx", "outside index");
  home.WriteFile("outside/evil.dat", "outside evil");
  ASSERT_TRUE(ForceFolders(home / "outside/empty"));
  home.WriteFile("storage/Yard/evil.txt", "12345");
  const std::string camera = home / "storage/Yard";
  ASSERT_EQ(symlink((home / "outside").c_str(), (camera + "/day").c_str()), 0);
  ASSERT_EQ(symlink((home / "outside/a.dat").c_str(), (camera + "/a.dat").c_str()), 0);
  ASSERT_EQ(symlink((home / "outside/evil.dat").c_str(), (camera + "/evil.dat").c_str()), 0);

  TManualClock clock = ClockFromNow();
  TRemoverProbe probe(clock, [](const std::string&) { return std::uint64_t{0}; });
  probe.remover.SetFolder(camera);
  probe.remover.SetUseMaxSceneAge(true);
  probe.remover.SetMaxSceneAge(0);
  probe.remover.SetUseMinDiskFreeSpace(true);
  probe.remover.SetUseMaxCameraUsedDiskSpace(true);
  probe.remover.SetMaxCameraUsedDiskSpace(0);
  probe.remover.Start();
  ASSERT_TRUE(probe.PumpPasses(4));
  probe.remover.Stop();

  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(probe.totals[pass - 1], 5u);
    const auto reports = probe.ReportsOfPass(pass);
    ASSERT_EQ(reports.size(), 3u);  // age, free space, camera limit
    for (const auto& r : reports) {
      EXPECT_EQ(r.path, camera + "/evil.txt");
      EXPECT_EQ(r.deleted, 0);
    }
  }
  for (const char* kept : {"outside/a.dat", "outside/a.idx", "outside/evil.dat", "outside/empty", "storage/Yard/day",
                           "storage/Yard/a.dat", "storage/Yard/evil.dat", "storage/Yard/evil.txt"})
    EXPECT_TRUE(Exists(home / kept)) << kept;
}

// A day folder swapped for a link between the walk and the deletions: the
// listed paths now lead outside, and nothing there is deleted.
TEST(SceneRemoverTest, DeletesOnlyWhereTheResolvedFolderIsInsideTheCameraFolder) {
  TTempHome home;
  home.WriteFile("outside/a.dat", "outside data");
  home.WriteFile("outside/a.idx", "outside index");
  home.WriteFile("storage/Yard/day/a.dat", "data");
  home.WriteFile("storage/Yard/day/a.idx", "index");
  const std::string camera = home / "storage/Yard";
  TManualClock clock = ClockFromNow();
  TRemoverProbe probe(clock);
  bool swapped = false;
  probe.onPass = [&](int pass, std::uint64_t) {
    if (pass != 1) return;
    swapped = rename((camera + "/day").c_str(), (camera + "/moved").c_str()) == 0 &&
              symlink((home / "outside").c_str(), (camera + "/day").c_str()) == 0;
  };
  probe.remover.SetFolder(camera);
  probe.remover.SetUseMaxSceneAge(true);
  probe.remover.SetMaxSceneAge(0);
  probe.remover.Start();
  ASSERT_TRUE(probe.PumpPasses(3));
  probe.remover.Stop();

  ASSERT_TRUE(swapped);
  const auto refused = probe.ReportsOfPass(1);
  ASSERT_EQ(refused.size(), 2u);
  for (const auto& r : refused) EXPECT_EQ(r.deleted, 0) << r.path;
  EXPECT_EQ(home.ReadFile("outside/a.dat"), "outside data");
  EXPECT_EQ(home.ReadFile("outside/a.idx"), "outside index");
  // The real folder, listed under its new name, is handled as usual.
  const auto done = probe.ReportsOfPass(2);
  EXPECT_EQ(Paths(done), (std::set<std::string>{camera + "/moved/a.dat", camera + "/moved/a.idx"}));
  for (const auto& r : done) EXPECT_EQ(r.deleted, 1) << r.path;
}

// The file names of a folder in the order the remover lists them.
std::vector<std::string> ListingOrder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir))
    if (entry->d_type == DT_REG) names.push_back(folder + "/" + entry->d_name);
  closedir(dir);
  return names;
}

// An owner that never gets to its notifications holds up nothing: the
// remover goes on measuring and deleting on time. Its reports wait, owned,
// behind one wake, and reach the owner in the order of the deletions once it
// handles them; at stop, those not taken yet are still there to take.
TEST(SceneRemoverTest, KeepsDeletingWhileTheOwnerNeverHandlesItsReports) {
  TTempHome home;
  for (const char* name : {"a", "b", "c"}) {
    home.WriteFile(std::string("storage/Yard/day/") + name + ".dat", "data");
    home.WriteFile(std::string("storage/Yard/day/") + name + ".idx", "index");
  }
  const std::vector<std::string> order = ListingOrder(home / "storage/Yard/day");
  ASSERT_EQ(order.size(), 6u);
  TManualClock clock = ClockFromNow(2 * kDayMs);
  TNotifier notifier;
  std::vector<TSceneDeletionReport> handled;
  int wakes = 0;
  TSceneRemover remover(clock);
  notifier.SetHandler([&](const TNotification& n) {
    if (!std::holds_alternative<TScenesDeleted>(n.payload)) return;
    ++wakes;
    for (auto& r : remover.TakeReports()) handled.push_back(std::move(r));
  });
  std::atomic<int> passes{0};
  std::atomic<std::uint64_t> lastTotal{1};
  remover.SetUsedSpaceSink([&](std::uint64_t total) {
    lastTotal = total;
    ++passes;
  });
  std::mutex folderLock;
  remover.SetFolderLock(&folderLock);
  remover.SetNotifyWindow(&notifier);
  remover.SetFolder(home / "storage/Yard");
  remover.SetUseMaxSceneAge(true);
  remover.SetMaxSceneAge(1);
  remover.SetActive(true);
  remover.Start();

  // Nobody dispatches: the scenes go, and the passes go on after them.
  ASSERT_TRUE(testing::WaitFor([&] { return !Exists(home / "storage/Yard"); }));
  const int passesWhenGone = passes;
  ASSERT_TRUE(testing::WaitFor([&] { return passes >= passesWhenGone + 2; }));
  EXPECT_EQ(lastTotal, 0u);
  EXPECT_EQ(notifier.Pending(), 1u);

  notifier.Dispatch();
  EXPECT_EQ(wakes, 1);
  ASSERT_EQ(handled.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(handled[i].path, order[i]);
    EXPECT_EQ(handled[i].reason, kDeletionReasonAge);
    EXPECT_EQ(handled[i].deleted, 1);
  }

  // A report queued after the owner took the rest wakes it again; left
  // untaken at stop, it is still there to take. (The folder lock keeps the
  // remover from taking the new folder before the file is in it.)
  {
    std::lock_guard lock(folderLock);
    home.WriteFile("storage/Yard/late.txt", "late");
  }
  ASSERT_TRUE(testing::WaitFor([&] { return notifier.Pending() == 1; }));
  remover.Stop();
  const auto left = remover.TakeReports();
  ASSERT_FALSE(left.empty());
  for (const auto& r : left) {
    EXPECT_EQ(r.path, home / "storage/Yard/late.txt");
    EXPECT_EQ(r.deleted, 0);
    EXPECT_EQ(r.reason, kDeletionReasonAge);
  }
}

// The scene being recorded is open for writing: deleting it fails and is
// reported, in every pass, until the scene is closed.
TEST(SceneRemoverTest, OpenSceneIsNotDeleted) {
  TTempHome home;
  TManualClock clock = ClockFromNow();
  const TScenePaths paths = ScenePathsFor(home / "storage", "Yard", "yyyy-mm-dd", clock.Now());
  ASSERT_TRUE(ForceFolders(paths.folder));
  auto scene = std::make_unique<TScene>(paths.dataFile, paths.indexFile, clock);
  ASSERT_TRUE(scene->IsOpen());
  const std::string jpeg = testing::MakeJpeg(16, 16);
  ASSERT_TRUE(scene->WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                static_cast<std::int32_t>(jpeg.size()), clock.Now()));
  TRemoverProbe probe(clock);
  probe.onPass = [&](int pass, std::uint64_t) {
    if (pass == 3) scene.reset();
  };
  probe.remover.SetFolder(home / "storage/Yard");
  probe.remover.SetUseMaxCameraUsedDiskSpace(true);
  probe.remover.SetMaxCameraUsedDiskSpace(0);
  probe.remover.Start();
  ASSERT_TRUE(probe.PumpPasses(4));
  probe.remover.Stop();

  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    const auto reports = probe.ReportsOfPass(pass);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].deleted, pass == 3 ? 1 : 0);
  }
  EXPECT_FALSE(Exists(paths.dataFile));
}

// Folder removal against scene opening: every scene opened in a fresh day
// folder, even one the remover has just taken away, opens and takes a frame.
// The remover runs at least one pass for every scene opened, and the walk of
// one pass may overlap each opening, as with the real remover, whose pauses
// make a pass far longer than an opening.
TEST(SceneRemoverTest, ScenesOpenWhileTheRemoverTakesEmptyFoldersAway) {
  constexpr int kScenes = 200;
  TTempHome home;
  TManualClock clock = ClockFromNow();
  const std::string jpeg = testing::MakeJpeg(16, 16);
  // The remover's pauses move the clock, so the days count from a fixed start.
  const TDateTime start = clock.Now();
  TRemoverProbe probe(clock);
  // The manual clock's pauses take no time, so the remover would walk pass
  // after pass during one opening; as the real remover's pauses do, the end
  // of a pass waits for an opening in hand, so an opening overlaps the walk
  // of one pass at most.
  std::mutex opening;
  probe.onPass = [&](int, std::uint64_t) { std::lock_guard wait(opening); };
  probe.remover.SetFolder(home / "storage/Yard");
  probe.remover.Start();

  int vanished = 0;
  for (int i = 0; i < kScenes; ++i) {
    const TDateTime t = IncDay(start, i);
    const TScenePaths paths = ScenePathsFor(home / "storage", "Yard", "yyyy-mm-dd", t);
    // As the recording control does; a parent taken away meanwhile makes this
    // fail, and the scene makes the folders again.
    ForceFolders(paths.folder);
    if (i % 10 == 0) {
      // Now and then the remover takes the new folder first for certain.
      EXPECT_TRUE(testing::WaitFor([&] { return !Exists(paths.folder); }));
    } else {
      // Let a whole pass of the remover race this opening.
      const std::size_t passes = probe.Passes();
      EXPECT_TRUE(testing::WaitFor([&] { return probe.Passes() > passes; }));
    }
    vanished += Exists(paths.folder) ? 0 : 1;
    std::unique_lock inHand(opening);
    TScene scene(paths.dataFile, paths.indexFile, clock);
    inHand.unlock();
    ASSERT_TRUE(scene.IsOpen()) << paths.dataFile;
    EXPECT_TRUE(scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                 static_cast<std::int32_t>(jpeg.size()), t));
  }
  probe.remover.Stop();
  EXPECT_GE(vanished, kScenes / 10);
  EXPECT_GE(probe.totals.size(), static_cast<std::size_t>(kScenes - kScenes / 10));
  ::testing::Test::RecordProperty("folders_gone_at_opening", vanished);
}

// A read lease is broken by anyone opening the file for writing, and the
// kernel then signals the holder. The remover's probe must not let that
// signal end the program: a child takes the lease and opens the file for
// writing itself, which signals it at once.
TEST(SceneRemoverTest, AWriterMeetingTheLeaseProbeEndsNothing) {
  TTempHome home;
  home.WriteFile("scene.dat", std::string(10, 'd'));
  const std::string file = home / "scene.dat";
  enum TExit { kOk = 0, kNoLease = 10, kNotRefused };
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int error = 0;
    const TUniqueFd lease = TakeReadLease(AT_FDCWD, file, error);
    if (!lease.Valid()) _exit(kNoLease);
    // Non-blocking: refused while the lease is held, after breaking it.
    const int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    _exit(writer < 0 && errno == EWOULDBLOCK ? kOk : kNotRefused);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoLease) GTEST_SKIP() << "no leases on this file system";
  EXPECT_EQ(WEXITSTATUS(status), kOk);
}

// Where no lease is to be had (network and user-space file systems; here a
// file of another owner and a process without CAP_LEASE), the scene the
// recorder has open is still not deleted: the recorder's own list of open
// scene files keeps it. Run in a child, which gives up the capability.
TEST(SceneRemoverTest, WithoutLeasesTheRecordersOpenSceneIsStillKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another owner";
  TTempHome home;
  TManualClock clock = ClockFromNow();
  const TScenePaths paths = ScenePathsFor(home / "storage", "Yard", "yyyy-mm-dd", clock.Now());
  ASSERT_TRUE(ForceFolders(paths.folder));
  for (const std::string& f : {paths.dataFile, paths.indexFile}) {
    home.WriteFile(f.substr(home.Path().size() + 1), "");
    ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
  }
  enum TExit { kOk = 0, kCapability = 10, kLeaseTaken, kNotOpen, kNoPasses, kDeletedWhileOpen, kKeptWhenClosed };
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (syscall(SYS_capget, &header, caps) != 0) _exit(kCapability);
    caps[CAP_LEASE / 32].effective &= ~(1u << (CAP_LEASE % 32));
    if (syscall(SYS_capset, &header, caps) != 0) _exit(kCapability);
    int error = 0;
    if (TakeReadLease(AT_FDCWD, paths.dataFile, error).Valid()) _exit(kLeaseTaken);
    int code = kOk;
    {
      auto scene = std::make_unique<TScene>(paths.dataFile, paths.indexFile, clock);
      const std::string jpeg = testing::MakeJpeg(16, 16);
      if (!scene->IsOpen() || !scene->WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                                 static_cast<std::int32_t>(jpeg.size()), clock.Now()))
        _exit(kNotOpen);
      TRemoverProbe probe(clock);
      probe.onPass = [&](int pass, std::uint64_t) {
        if (pass == 3) scene.reset();
      };
      probe.remover.SetFolder(home / "storage/Yard");
      probe.remover.SetUseMaxCameraUsedDiskSpace(true);
      probe.remover.SetMaxCameraUsedDiskSpace(0);
      probe.remover.Start();
      if (!probe.PumpPasses(4)) code = kNoPasses;
      probe.remover.Stop();
      for (int pass = 1; pass <= 2 && code == kOk; ++pass)
        for (const auto& r : probe.ReportsOfPass(pass))
          if (r.deleted != 0) code = kDeletedWhileOpen;
      if (code == kOk && Exists(paths.dataFile) && Exists(paths.indexFile)) code = kKeptWhenClosed;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kCapability) GTEST_SKIP() << "cannot give up CAP_LEASE here";
  EXPECT_EQ(WEXITSTATUS(status), kOk);
}

}  // namespace
}  // namespace norvista
