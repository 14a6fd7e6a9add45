// Killing the whole recorder: the headless program records eight cameras
// (six multipart streams, two single pictures) and is killed with SIGKILL at
// a random moment, round after round, each round a fresh start on the scenes
// the rounds before left. After every kill every scene verifies, at most the
// frame being written per scene is missing from its index, no index record
// points at an incomplete frame, and every frame is a picture the camera
// sent, in the order sent. A last start ends cleanly.
//
// The same with RTSP cameras among JPEG ones: every H.264/H.265 scene
// verifies after each kill, and the bytes after its last index record are
// at most the record being written.
//
// NORVISTA_SOAK=1 (make soak) runs more rounds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/reliability/RecorderRig.h"
#include "tests/support/TempHome.h"
#include "tests/support/VideoClips.h"
#include "tests/support/WaitFor.h"

namespace norvista::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kCameras = 8;
constexpr int kSingleCameras = 2;

int Rounds(int shortTier = 50) {
  if (const char* rounds = std::getenv("NORVISTA_KILL_ROUNDS")) return std::max(1, std::atoi(rounds));
  return std::getenv("NORVISTA_SOAK") != nullptr ? 10 * shortTier : shortTier;
}

// Frames recorded in every scene below the folder: an index record each
// (16 bytes for a JPEG scene, 24 for a video one).
std::int64_t IndexRecords(const std::string& folder) {
  std::int64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const int record = path.extension() == ".idx" ? 16 : path.extension() == ".vidx" ? 24 : 0;
    if (record == 0) continue;
    const auto size = fs::file_size(path, ec);
    if (!ec) total += static_cast<std::int64_t>(size) / record;
    ec.clear();
  }
  return total;
}

TEST(RecorderKill, EveryKillLeavesEverySceneWhole) {
  TTempHome home;
  std::vector<std::unique_ptr<TFakeSlot>> slots;
  std::vector<std::string> names;
  for (int i = 0; i < kCameras; ++i) {
    const bool single = i >= kCameras - kSingleCameras;
    slots.push_back(std::make_unique<TFakeSlot>());
    ASSERT_TRUE(slots.back()->Start(HealthyCamera(single ? TFakeStreamMode::Single : TFakeStreamMode::Multipart, 25)));
    names.push_back((single ? "Single" : "Stream") + std::to_string(i + 1));
    WriteCamFile(home.Path(), TCamSetup(names.back(), slots.back()->Port()));
  }

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pickCamera(0, kCameras - 1);
  std::uniform_int_distribution<int> pickFrames(2, 30);
  TRecorder recorder(home.Path());
  std::vector<std::string> audited(kCameras);  // the last scene checked per camera
  std::int64_t cutFrames = 0;
  std::int64_t frames = 0;
  const int rounds = Rounds();
  int survived = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    std::vector<std::int64_t> before(kCameras);
    for (int i = 0; i < kCameras; ++i) before[i] = IndexRecords(home / ("storage/" + names[i]));
    ASSERT_TRUE(recorder.Start());
    // The random moment: once every camera has a frame or two in its new
    // scene and one of them a random number of frames.
    const int chosen = pickCamera(random);
    const int wanted = pickFrames(random);
    ASSERT_TRUE(WaitFor(
        [&] {
          if (!recorder.Running()) return true;
          for (int i = 0; i < kCameras; ++i) {
            const std::int64_t grown = IndexRecords(home / ("storage/" + names[i])) - before[i];
            if (grown < (i == chosen ? wanted : 1)) return false;
          }
          return true;
        },
        60s))
        << recorder.Output();
    ASSERT_TRUE(recorder.Running()) << recorder.Output();
    recorder.Kill();

    for (int i = 0; i < kCameras; ++i) {
      const TSceneAudit audit = AuditScenes(home / ("storage/" + names[i]), slots[i]->Camera().Frames(), audited[i]);
      ASSERT_GE(audit.scenes, 1) << names[i];
      EXPECT_TRUE(audit.problems.empty()) << names[i] << ": " << audit.problems.front();
      EXPECT_LE(audit.mostUnindexedInAScene, 1) << names[i] << ": more than the frame being written is missing";
      for (std::size_t s = 0; s < audit.ids.size(); ++s) {
        EXPECT_EQ(CheckOrder(audit.ids[s], static_cast<int>(slots[i]->Camera().Frames().size())).outOfOrder, 0)
            << audit.dataFiles[s];
      }
      cutFrames += audit.unindexedFrames;
      frames += audit.frames;
      audited[i] = audit.dataFiles.back();
    }
    if (HasFailure()) break;
    ++survived;
  }

  // The recorder still starts on what the kills left, and ends cleanly.
  ASSERT_TRUE(recorder.Start());
  ASSERT_TRUE(WaitFor(
      [&] {
        TCamStats stats;
        for (const std::string& name : names)
          if (!recorder.Stats(name, stats) || stats.recorded < 5) return false;
        return true;
      },
      60s))
      << recorder.Output();
  EXPECT_TRUE(recorder.Stop()) << recorder.Output();
  int scenes = 0;
  for (int i = 0; i < kCameras; ++i) {
    for (const std::string& data : AuditScenes(home / ("storage/" + names[i]), {}).dataFiles) {
      const std::string command = std::string("'") + NORVISTA_SCENE_TOOL + "' verify '" + data + "' > /dev/null";
      const int status = std::system(command.c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
      ++scenes;
    }
  }
  EXPECT_GE(scenes, kCameras * (survived + 1));
  RecordProperty("rounds_survived", survived);
  RecordProperty("frames_written_but_not_indexed", static_cast<int>(cutFrames));
  std::printf("%d of %d kill rounds survived; %lld frames recorded, %lld written but not indexed; %d scenes verify\n",
              survived, rounds, static_cast<long long>(frames), static_cast<long long>(cutFrames), scenes);
}

TEST(RecorderKill, EveryKillLeavesEveryVideoSceneWhole) {
  if (!VideoClipsAvailable()) GTEST_SKIP() << "ffmpeg is needed for the cameras' clips";
  struct TCamera {
    std::string name;
    bool rtsp = false;
    TFakeSlot jpeg;
    TRtspSlot video;
    std::string audited;  // the last scene checked
  };
  TTempHome home;
  std::vector<std::unique_ptr<TCamera>> cameras;
  for (const auto& [name, codec, udp] :
       {std::tuple{"Stream", TCodec::Jpeg, false}, std::tuple{"RtspH264", TCodec::H264, false},
        std::tuple{"RtspH265", TCodec::H265, false}, std::tuple{"RtspUdp", TCodec::H264, true}}) {
    auto& cam = *cameras.emplace_back(std::make_unique<TCamera>());
    cam.name = name;
    cam.rtsp = codec != TCodec::Jpeg;
    TCamSetup setup(name, 0);
    if (cam.rtsp) {
      ASSERT_TRUE(cam.video.Start(HealthyRtspCamera(codec, 25)));
      setup.port = cam.video.Port();
      setup.rtsp = true;
      setup.udp = udp;
    } else {
      ASSERT_TRUE(cam.jpeg.Start(HealthyCamera(TFakeStreamMode::Multipart, 25)));
      setup.port = cam.jpeg.Port();
    }
    WriteCamFile(home.Path(), setup);
  }

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pickCamera(0, cameras.size() - 1);
  std::uniform_int_distribution<int> pickFrames(2, 30);
  TRecorder recorder(home.Path());
  std::int64_t videoFrames = 0;
  std::int64_t cut = 0;
  const int rounds = Rounds(6);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    std::vector<std::int64_t> before;
    for (const auto& cam : cameras) before.push_back(IndexRecords(home / ("storage/" + cam->name)));
    ASSERT_TRUE(recorder.Start());
    const std::size_t chosen = pickCamera(random);
    const int wanted = pickFrames(random);
    ASSERT_TRUE(WaitFor(
        [&] {
          if (!recorder.Running()) return true;
          for (std::size_t i = 0; i < cameras.size(); ++i) {
            const std::int64_t grown = IndexRecords(home / ("storage/" + cameras[i]->name)) - before[i];
            if (grown < (i == chosen ? wanted : 1)) return false;
          }
          return true;
        },
        60s))
        << recorder.Output();
    ASSERT_TRUE(recorder.Running()) << recorder.Output();
    recorder.Kill();

    for (const auto& cam : cameras) {
      const std::string folder = home / ("storage/" + cam->name);
      if (!cam->rtsp) {
        const TSceneAudit audit = AuditScenes(folder, cam->jpeg.Camera().Frames(), cam->audited);
        ASSERT_GE(audit.scenes, 1) << cam->name;
        EXPECT_TRUE(audit.problems.empty()) << cam->name << ": " << audit.problems.front();
        EXPECT_LE(audit.mostUnindexedInAScene, 1) << cam->name;
        cam->audited = audit.dataFiles.back();
        continue;
      }
      const TVideoAudit audit = AuditVideoScenes(folder, cam->audited);
      ASSERT_GE(audit.scenes, 1) << cam->name;
      EXPECT_TRUE(audit.problems.empty()) << cam->name << ": " << audit.problems.front();
      EXPECT_GE(audit.keyframes, audit.scenes) << cam->name;
      videoFrames += audit.frames;
      cut += audit.mostUnindexedInAScene;
      cam->audited = audit.dataFiles.back();
    }
    if (HasFailure()) break;
  }

  // The recorder starts on what the kills left and ends cleanly; the
  // program verifies every scene too.
  ASSERT_TRUE(recorder.Start());
  ASSERT_TRUE(WaitFor(
      [&] {
        TCamStats stats;
        for (const auto& cam : cameras)
          if (!recorder.Stats(cam->name, stats) || stats.recorded < 5) return false;
        return true;
      },
      60s))
      << recorder.Output();
  EXPECT_TRUE(recorder.Stop()) << recorder.Output();
  for (const auto& cam : cameras) {
    const std::string folder = home / ("storage/" + cam->name);
    const std::vector<std::string> files =
        cam->rtsp ? AuditVideoScenes(folder).dataFiles : AuditScenes(folder, {}).dataFiles;
    EXPECT_GE(static_cast<int>(files.size()), rounds + 1) << cam->name;
    for (const std::string& data : files) {
      const std::string command = std::string("'") + NORVISTA_SCENE_TOOL + "' verify '" + data + "' > /dev/null";
      const int status = std::system(command.c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }
  }
  std::printf("%d kill rounds with RTSP cameras; %lld video frames recorded, %lld scenes with a record unindexed\n",
              rounds, static_cast<long long>(videoFrames), static_cast<long long>(cut));
}

}  // namespace
}  // namespace norvista::testing
