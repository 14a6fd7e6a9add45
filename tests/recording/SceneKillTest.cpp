// Nothing lost: a process recording a scene is killed with SIGKILL at random
// moments, and every frame its index points at is complete; at most the
// frame being written is missing. A new index built from the data file holds
// the same frames, and at most one more. The same for H.264/H.265 scenes,
// recorded from clips ffmpeg makes at test time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>

#include "common/FilesUtils.h"
#include "recorder/archive/VideoSceneFormat.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/VideoClips.h"
#include "tests/support/WaitFor.h"
#include "tools/scene/SceneTool.h"

namespace norvista::scenetool {
namespace {

using testing::TChildProcess;
using testing::TTempHome;
using testing::WaitFor;

// Each round starts a writer child on a fresh scene pair and lets the data file grow to a random
// size between 1 byte and 6 MiB. It then kills the child with SIGKILL and checks that the scene
// verifies, and that an index rebuilt from the data file holds the indexed frames plus at most one
// more.
TEST(SceneKill, AKilledRecorderLeavesEveryIndexedFrameComplete) {
  TTempHome home;
  // Seeded from the device each run, so the kill points differ from run to run; SCOPED_TRACE names
  // the failing round.
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::uint64_t> growth(1, 6 * 1024 * 1024);
  constexpr int kRounds = 20;
  int cutFrames = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string folder = home / ("round" + std::to_string(round));
    TScenePair scene;
    ASSERT_TRUE(ScenePairFor(folder + "/scene.dat", scene));
    const std::uint64_t target = growth(random);
    TChildProcess child({NORVISTA_SCENE_WRITER_CHILD, scene.dataFile, scene.indexFile}, home / "child.log");
    ASSERT_TRUE(child.Started());
    // The wait also ends if the child exits, so a writer that stops by itself fails the next
    // assertion at once instead of using up the 30 seconds.
    const bool grown =
        WaitFor([&] { return FileSize64(scene.dataFile) >= target || child.Exited(); }, std::chrono::seconds(30));
    ASSERT_TRUE(grown) << "the scene did not grow to " << target << " bytes";
    ASSERT_FALSE(child.Exited()) << "the writer stopped by itself";
    ASSERT_EQ(kill(child.Pid(), SIGKILL), 0);
    // The killed writer is reaped before the files are read, so nothing of it can still change
    // them.
    ASSERT_TRUE(child.WaitExit(std::chrono::seconds(10)));

    const TVerifyReport report = VerifyScene(scene);
    EXPECT_TRUE(report.Ok()) << report.problems.front();
    const TReindexReport rebuilt = RebuildIndex(scene, TFormatSettings::Regional());
    ASSERT_TRUE(rebuilt.ok) << rebuilt.error;
    const auto rebuiltFrames = static_cast<std::int64_t>(rebuilt.records.size());
    // The rebuild may find one frame the index lacks, the one the kill cut off. For example, if
    // the index holds 40 frames, the rebuild must find 40 or 41.
    EXPECT_GE(rebuiltFrames, report.frames);
    EXPECT_LE(rebuiltFrames, report.frames + 1);
    // The kills that landed in the middle of a frame are only counted and reported, not asserted.
    if (rebuilt.incompleteTail) ++cutFrames;
  }
  // The program itself says the same of every scene.
  for (int round = 0; round < kRounds; ++round) {
    // The round folder is quoted for the shell. A zero exit status from the tool's verify command
    // means it also found the scene whole; its output is thrown away.
    const std::string command = std::string("'") + NORVISTA_SCENE_TOOL + "' verify '" +
                                (home / ("round" + std::to_string(round))) + "/scene.idx' > /dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  }
  RecordProperty("frames_cut_by_the_kill", cutFrames);
  std::printf("%d of %d kills cut a frame short\n", cutFrames, kRounds);
}

// The same kill test for H.264 and H.265 scenes, with 8 rounds per kind and at most 3 MiB of
// growth. The clip's path is the writer's fourth argument.
TEST(SceneKill, AKilledVideoRecorderLeavesEveryIndexedRecordWhole) {
  TTempHome home;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::uint64_t> growth(1, 3 * 1024 * 1024);
  constexpr int kRounds = 8;
  for (const TSceneKind kind : {TSceneKind::H264, TSceneKind::H265}) {
    SCOPED_TRACE(kind == TSceneKind::H264 ? "H.264" : "H.265");
    const testing::TVideoClip& video =
        testing::MakeVideoClip(SceneKindInfo(kind).codec, 320, 240, 30, 10, testing::TClipContent::Fractal);
    ASSERT_TRUE(video.error.empty()) << video.error;
    const std::string& clip = video.path;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      const std::string folder = home / ("round" + std::to_string(round));
      TScenePair scene;
      ASSERT_TRUE(ScenePairFor(folder + "/scene" + std::string(SceneKindInfo(kind).dataExtension), scene));
      const std::uint64_t target = growth(random);
      TChildProcess child({NORVISTA_SCENE_WRITER_CHILD, scene.dataFile, scene.indexFile, clip}, home / "child.log");
      ASSERT_TRUE(child.Started());
      const bool grown =
          WaitFor([&] { return FileSize64(scene.dataFile) >= target || child.Exited(); }, std::chrono::seconds(30));
      ASSERT_TRUE(grown) << "the scene did not grow to " << target << " bytes";
      ASSERT_FALSE(child.Exited()) << "the writer stopped by itself";
      ASSERT_EQ(kill(child.Pid(), SIGKILL), 0);
      ASSERT_TRUE(child.WaitExit(std::chrono::seconds(10)));

      const TVerifyReport report = VerifyScene(scene);
      EXPECT_TRUE(report.Ok()) << report.problems.front();
      std::vector<archive::TVideoIndexRecord> indexed;
      std::size_t partial = 0;
      std::string error;
      // The old index is read before it is removed, so its records can be compared with the
      // rebuilt ones.
      ASSERT_TRUE(archive::ReadVideoIndex(scene.indexFile, indexed, partial, error)) << error;
      // Without the old index, as after losing it.
      ASSERT_TRUE(RemoveFile(scene.indexFile));
      const archive::TVideoReindexReport rebuilt = archive::RebuildVideoIndex(scene, TFormatSettings::Regional());
      ASSERT_TRUE(rebuilt.ok) << rebuilt.error;
      ASSERT_GE(rebuilt.records.size(), indexed.size());
      EXPECT_LE(rebuilt.records.size(), indexed.size() + 1);
      // Each indexed record must come back unchanged in offset, size and flags at the same
      // position. Any extra rebuilt record can only follow them.
      for (std::size_t k = 0; k < indexed.size(); ++k) {
        ASSERT_EQ(rebuilt.records[k].offset, indexed[k].offset) << k;
        ASSERT_EQ(rebuilt.records[k].size, indexed[k].size) << k;
        ASSERT_EQ(rebuilt.records[k].flags, indexed[k].flags) << k;
      }
      // The index is already gone. Removing the data file too leaves the round folder empty, and
      // the next kind reuses the same round folders.
      ASSERT_TRUE(RemoveFile(scene.dataFile));
    }
  }
}

}  // namespace
}  // namespace norvista::scenetool
