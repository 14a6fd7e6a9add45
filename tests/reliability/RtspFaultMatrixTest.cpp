// RTSP cameras in the headless recorder, against the fake RTSP camera on
// loopback. The fault matrix: every fault the fake camera plays, each on an
// RTSP camera of its own and all side by side, while a JPEG camera and an
// RTSP camera stay healthy. Each fault must give its error codes, its log
// lines and its reconnects (or be read through on the one connection); once
// it is over the camera records again. Afterwards the recorder holds what it
// held before, every scene verifies, the scenes recorded before the faults
// are whole still, and the healthy cameras recorded on, on one connection.
// Then a camera that goes away and comes back, again and again.
//
// The faulty cameras' image time-out is short, so a stall ends within
// seconds on the real clock; the scenarios run side by side.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/reliability/RecorderRig.h"
#include "tests/support/TempHome.h"
#include "tests/support/VideoClips.h"
#include "tests/support/WaitFor.h"

namespace norvista::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using F = TFakeRtspFault;

// Above the camera's five-second rate window, whose start its own time-out
// counts from.
constexpr int kFaultTimeOutMs = 6000;
constexpr std::int64_t kMemoryAllowanceKiB = 6 * 1024;
constexpr const char* kLogUnauthorized = "Неправильное имя пользователя или пароль";
constexpr const char* kLogRefused = "Камера отказала в RTSP-сессии";
constexpr const char* kLogNoVideo = "В потоке RTSP нет видео H.264 или H.265";
constexpr const char* kLogTimeJump = "Метки времени потока RTSP прерываются";
constexpr const char* kLogImageTimeout = "Таймаут соедиения";
constexpr const char* kLogSceneClosed = "Сцена закрыта ";
constexpr const char* kLogConnected = "Соединение установлено";

// How the camera's recording goes on through a fault.
enum class TRead {
  Through,  // frames are recorded on, on the one connection
  Renewed,  // frames are recorded on, over sessions the reader renews
  Nothing,  // no frames need be recorded meanwhile
};

struct TRtspScenario {
  const char* name;
  F fault;
  TCodec codec;
  bool udp;
  // Each must be printed during the scenario.
  std::vector<int> codes;
  // These may be printed too; no other code may be.
  std::vector<int> allowed;
  std::vector<std::string> logLines;
  // Sessions the fake camera must have accepted (the reader's reconnects).
  int minConnections;
  TRead read;
};

const std::vector<TRtspScenario>& Scenarios() {
  using R = TRead;
  static const std::vector<TRtspScenario> scenarios{
      {"InbandOnly", F::InbandOnly, TCodec::H264, false, {}, {}, {}, 1, R::Through},
      {"SdpOnly", F::SdpOnly, TCodec::H265, false, {}, {}, {}, 1, R::Through},
      {"EmptyPps", F::EmptyPps, TCodec::H264, true, {}, {}, {}, 1, R::Through},
      {"NoFirstTimestamp", F::NoFirstTimestamp, TCodec::H264, false, {}, {}, {}, 1, R::Through},
      {"TimestampJump", F::TimestampJump, TCodec::H265, false, {}, {}, {kLogTimeJump}, 1, R::Through},
      {"SsrcChange", F::SsrcChange, TCodec::H264, false, {}, {}, {}, 1, R::Through},
      // Over UDP the new source's packets are not always taken as the
      // session's: then the image time-out ends it, and a new one reads on.
      {"SsrcChangeUdp", F::SsrcChange, TCodec::H264, true, {}, {115}, {}, 1, R::Renewed},
      {"Garbage", F::Garbage, TCodec::H264, false, {}, {}, {}, 1, R::Through},
      // A reset is a read error or a connection gone, as it meets the reader.
      {"ResetMidFrame", F::ResetMidFrame, TCodec::H265, false, {}, {108}, {}, 3, R::Renewed},
      {"Stall", F::Stall, TCodec::H264, false, {115}, {}, {kLogImageTimeout, kLogSceneClosed}, 2, R::Nothing},
      // A camera that sends no pictures times out as well.
      {"Unauthorized", F::Unauthorized, TCodec::H264, false, {100}, {115}, {kLogUnauthorized}, 3, R::Nothing},
      {"SessionNotFound", F::SessionNotFound, TCodec::H265, false, {117}, {115}, {kLogRefused}, 3, R::Nothing},
      {"Oversize", F::Oversize, TCodec::H264, false, {}, {}, {}, 1, R::Through},
      {"Audio", F::Audio, TCodec::H264, false, {}, {}, {}, 1, R::Through},
      {"Mjpeg", F::Mjpeg, TCodec::H264, false, {116}, {115}, {kLogNoVideo}, 3, R::Nothing},
  };
  return scenarios;
}

TFakeRtspConfig RtspCamera(TCodec codec, F fault = F::None) {
  TFakeRtspConfig config = HealthyRtspCamera(codec);
  config.fault = fault;
  config.faultFrame = 10;
  config.oversizeBytes = 3u << 20;
  return config;
}

// The index size of every scene below the folders, by data file.
std::map<std::string, std::uintmax_t> IndexSizes(const std::vector<std::string>& folders) {
  std::map<std::string, std::uintmax_t> sizes;
  for (const std::string& folder : folders) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& path = it->path();
      if (path.extension() == ".idx" || path.extension() == ".vidx") {
        std::error_code size;
        sizes[path.string()] = fs::file_size(path, size);
      }
    }
  }
  return sizes;
}

class RtspRig : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VideoClipsAvailable()) GTEST_SKIP() << "ffmpeg is needed for the cameras' clips";
  }

  std::int64_t Recorded(const std::string& name) {
    TCamStats stats;
    return recorder.Stats(name, stats) ? stats.recorded : -1;
  }

  bool AllRecord(const std::vector<std::string>& names, std::int64_t frames) {
    return WaitFor(
        [&] {
          if (!recorder.Running()) return true;
          for (const std::string& name : names)
            if (Recorded(name) < frames) return false;
          return true;
        },
        60s);
  }

  // The recorder lives and its descriptors and threads are back where they
  // were; its memory has not grown beyond a few MiB.
  void CheckResources(const TProcessSample& baseline) {
    ASSERT_TRUE(recorder.Running()) << recorder.Output();
    TProcessSample now;
    const bool back = WaitFor(
        [&] {
          return SampleProcess(recorder.Pid(), now) && now.fds == baseline.fds && now.threads == baseline.threads;
        },
        20s);
    EXPECT_TRUE(back) << "descriptors " << now.fds << " (were " << baseline.fds << "), threads " << now.threads
                      << " (were " << baseline.threads << ")";
    EXPECT_LE(now.rssKiB, baseline.rssKiB + kMemoryAllowanceKiB) << "resident KiB, were " << baseline.rssKiB;
  }

  // Every scene of the cameras verifies, by the rig and by the program.
  void CheckScenes(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      const std::string folder = home / ("storage/" + name);
      const TVideoAudit video = AuditVideoScenes(folder);
      EXPECT_TRUE(video.problems.empty()) << name << ": " << video.problems.front();
      const TSceneAudit jpeg = AuditScenes(folder, {});
      EXPECT_TRUE(jpeg.problems.empty()) << name << ": " << jpeg.problems.front();
      std::vector<std::string> files = video.dataFiles;
      files.insert(files.end(), jpeg.dataFiles.begin(), jpeg.dataFiles.end());
      EXPECT_FALSE(files.empty()) << name;
      for (const std::string& data : files) {
        const std::string command = std::string("'") + NORVISTA_SCENE_TOOL + "' verify '" + data + "' > /dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
      }
    }
  }

  TTempHome home;
  TRecorder recorder{home.Path()};
};

TEST_F(RtspRig, EveryRtspFaultIsHandledAndTheOtherCamerasRecordOn) {
  struct TCamera {
    const TRtspScenario* scenario = nullptr;
    std::string name;
    TRtspSlot slot;
    std::size_t logAt = 0;
    std::size_t codesAt = 0;
    std::int64_t recordedAt = 0;
    bool restored = false;
    bool done = false;
  };
  const std::vector<TRtspScenario>& scenarios = Scenarios();
  TFakeSlot steady;
  TRtspSlot steadyRtsp;
  std::vector<std::unique_ptr<TCamera>> faulty;
  ASSERT_TRUE(steady.Start(HealthyCamera()));
  ASSERT_TRUE(steadyRtsp.Start(RtspCamera(TCodec::H264)));
  WriteCamFile(home.Path(), TCamSetup("Steady", steady.Port()));
  TCamSetup steadySetup("SteadyRtsp", steadyRtsp.Port());
  steadySetup.rtsp = true;
  WriteCamFile(home.Path(), steadySetup);
  std::vector<std::string> names{"Steady", "SteadyRtsp"};
  for (const TRtspScenario& s : scenarios) {
    auto& cam = *faulty.emplace_back(std::make_unique<TCamera>());
    cam.scenario = &s;
    cam.name = std::string("Rtsp") + s.name;
    ASSERT_TRUE(cam.slot.Start(RtspCamera(s.codec)));
    TCamSetup setup(cam.name, cam.slot.Port());
    setup.rtsp = true;
    setup.udp = s.udp;
    setup.imageTimeOutMs = kFaultTimeOutMs;
    WriteCamFile(home.Path(), setup);
    names.push_back(cam.name);
  }
  ASSERT_TRUE(recorder.Start());
  ASSERT_TRUE(AllRecord(names, 20)) << recorder.Output();
  ASSERT_TRUE(recorder.Running()) << recorder.Output();
  TProcessSample baseline;
  ASSERT_TRUE(SampleProcess(recorder.Pid(), baseline));
  std::vector<std::string> folders;
  for (const std::string& name : names) folders.push_back(home / ("storage/" + name));
  const auto before = IndexSizes(folders);
  const std::int64_t steadyRtspAt = Recorded("SteadyRtsp");

  for (auto& cam : faulty) {
    cam->logAt = CameraLog(home.Path(), cam->name).size();
    cam->codesAt = recorder.ErrorCodes(cam->name).size();
    cam->recordedAt = Recorded(cam->name);
    ASSERT_TRUE(cam->slot.Start(RtspCamera(cam->scenario->codec, cam->scenario->fault))) << cam->name;
  }
  auto codesSince = [&](const TCamera& cam) {
    const std::vector<int> all = recorder.ErrorCodes(cam.name);
    return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(cam.codesAt), all.end());
  };
  // What is still missing of a scenario; empty when it is complete.
  auto missing = [&](TCamera& cam) -> std::string {
    const TRtspScenario& s = *cam.scenario;
    const std::string log = CameraLog(home.Path(), cam.name).substr(cam.logAt);
    for (const std::string& line : s.logLines)
      if (log.find(line) == std::string::npos) return "log line \"" + line + "\"";
    const std::vector<int> codes = codesSince(cam);
    for (int code : s.codes)
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) return "code " + std::to_string(code);
    if (cam.slot.Camera().ConnectionsAccepted() < s.minConnections)
      return std::to_string(s.minConnections) + " connections";
    // Read through: well past the fault's frame (and the timestamps' jump
    // back at twice it). Renewed: more than one session gives.
    const std::int64_t frames = s.read == TRead::Through ? 35 : s.read == TRead::Renewed ? 15 : 0;
    if (Recorded(cam.name) < cam.recordedAt + frames) return "recorded frames";
    return {};
  };
  std::string failures;
  const bool complete = WaitFor(
      [&] {
        if (!recorder.Running()) return true;
        bool all = true;
        for (auto& owned : faulty) {
          TCamera& cam = *owned;
          if (cam.done) continue;
          if (!cam.restored) {
            if (!missing(cam).empty()) {
              all = false;
              continue;
            }
            const TRtspScenario& s = *cam.scenario;
            for (int code : codesSince(cam)) {
              const bool allowed = std::find(s.allowed.begin(), s.allowed.end(), code) != s.allowed.end();
              if (!allowed && std::find(s.codes.begin(), s.codes.end(), code) == s.codes.end())
                failures += cam.name + ": code " + std::to_string(code) + "\n";
            }
            if (s.read == TRead::Through && cam.slot.Camera().ConnectionsAccepted() != 1)
              failures +=
                  cam.name + ": read on " + std::to_string(cam.slot.Camera().ConnectionsAccepted()) + " connections\n";
            std::printf("%s: %d connections, codes", cam.name.c_str(), cam.slot.Camera().ConnectionsAccepted());
            for (int code : codesSince(cam)) std::printf(" %d", code);
            std::printf("\n");
            if (!cam.slot.Start(RtspCamera(s.codec))) failures += cam.name + ": the camera did not come back\n";
            cam.recordedAt = Recorded(cam.name);
            cam.logAt = CameraLog(home.Path(), cam.name).size();
            cam.restored = true;
          }
          // Back to health: the camera records again, from its camera's
          // new session.
          cam.done = cam.slot.Running() && cam.slot.Camera().ConnectionsAccepted() >= 1 &&
                     Recorded(cam.name) >= cam.recordedAt + 15;
          all = all && cam.done;
        }
        return all;
      },
      120s);
  ASSERT_TRUE(recorder.Running()) << "the recorder ended\n" << recorder.Output();
  EXPECT_TRUE(complete);
  EXPECT_EQ(failures, "");
  for (auto& cam : faulty) {
    EXPECT_TRUE(cam->done) << cam->name << ": "
                           << (cam->restored ? std::string("no recording afterwards") : "missing " + missing(*cam))
                           << "\n"
                           << CameraLog(home.Path(), cam->name).substr(cam->logAt);
  }
  CheckResources(baseline);

  // The healthy cameras were not touched: one connection each, no error,
  // and the RTSP one recorded what its camera sent meanwhile.
  const std::int64_t rtspSent = steadyRtsp.Camera().FramesSent();
  const std::int64_t rtspRecorded = Recorded("SteadyRtsp");
  ASSERT_TRUE(recorder.Stop()) << recorder.Output();
  EXPECT_EQ(steady.Camera().ConnectionsAccepted(), 1);
  EXPECT_EQ(steadyRtsp.Camera().ConnectionsAccepted(), 1);
  EXPECT_EQ(recorder.ErrorCodes("Steady"), std::vector<int>{});
  EXPECT_EQ(recorder.ErrorCodes("SteadyRtsp"), std::vector<int>{});
  EXPECT_GT(rtspRecorded, steadyRtspAt + 50);
  const TVideoAudit steadyAudit = AuditVideoScenes(home / "storage/SteadyRtsp");
  // Frames before the first keyframe are not recorded, and a few were in
  // flight at the end.
  EXPECT_GE(steadyAudit.frames + 10 + 3, rtspSent);
  const TSceneAudit jpegAudit = AuditScenes(home / "storage/Steady", steady.Camera().Frames());
  for (const auto& ids : jpegAudit.ids)
    EXPECT_EQ(CheckOrder(ids, static_cast<int>(steady.Camera().Frames().size())).outOfOrder, 0);
  CheckScenes(names);
  // What was recorded before the faults is all there still.
  const auto after = IndexSizes(folders);
  for (const auto& [index, size] : before) {
    const auto found = after.find(index);
    ASSERT_NE(found, after.end()) << index << " is gone";
    EXPECT_GE(found->second, size) << index;
  }
  std::printf("SteadyRtsp: %lld frames sent, %lld recorded in %d scene(s)\n", static_cast<long long>(rtspSent),
              static_cast<long long>(steadyAudit.frames), steadyAudit.scenes);
}

// A camera that goes away and comes back, again and again: briefly, and the
// reader connects anew; for longer than its image time-out, and the camera
// times out, closes its scene and records again once its camera is back.
// The other cameras record on as if nothing happened.
TEST_F(RtspRig, AFlappingRtspCameraReconnectsEachTimeAndTheOthersRecordOn) {
  constexpr int kBriefFlaps = 4;
  TFakeSlot steady;
  TRtspSlot steadyRtsp, flapping;
  ASSERT_TRUE(steady.Start(HealthyCamera()));
  ASSERT_TRUE(steadyRtsp.Start(RtspCamera(TCodec::H265)));
  ASSERT_TRUE(flapping.Start(RtspCamera(TCodec::H264)));
  WriteCamFile(home.Path(), TCamSetup("Steady", steady.Port()));
  TCamSetup steadySetup("SteadyRtsp", steadyRtsp.Port());
  steadySetup.rtsp = true;
  WriteCamFile(home.Path(), steadySetup);
  TCamSetup flappingSetup("Flapping", flapping.Port());
  flappingSetup.rtsp = true;
  flappingSetup.imageTimeOutMs = kFaultTimeOutMs;
  WriteCamFile(home.Path(), flappingSetup);
  const std::vector<std::string> names{"Steady", "SteadyRtsp", "Flapping"};
  ASSERT_TRUE(recorder.Start());
  ASSERT_TRUE(AllRecord(names, 20)) << recorder.Output();
  TProcessSample baseline;
  ASSERT_TRUE(SampleProcess(recorder.Pid(), baseline));

  for (int flap = 0; flap <= kBriefFlaps; ++flap) {
    const bool outage = flap == kBriefFlaps;
    SCOPED_TRACE(outage ? std::string("outage") : "brief flap " + std::to_string(flap + 1));
    const std::string log = CameraLog(home.Path(), "Flapping");
    const std::int64_t others = Recorded("Steady") + Recorded("SteadyRtsp");
    flapping.Stop();
    if (outage) {
      ASSERT_TRUE(WaitFor(
          [&] {
            const std::string now = CameraLog(home.Path(), "Flapping").substr(log.size());
            return now.find(kLogImageTimeout) != std::string::npos && now.find(kLogSceneClosed) != std::string::npos;
          },
          30s))
          << CameraLog(home.Path(), "Flapping").substr(log.size());
    }
    ASSERT_TRUE(flapping.Start(RtspCamera(TCodec::H264)));
    const std::int64_t recorded = Recorded("Flapping");
    ASSERT_TRUE(WaitFor(
        [&] {
          const bool connected =
              !outage || CameraLog(home.Path(), "Flapping").find(kLogConnected, log.size()) != std::string::npos;
          return connected && Recorded("Flapping") >= recorded + 10;
        },
        30s))
        << CameraLog(home.Path(), "Flapping").substr(log.size());
    EXPECT_EQ(flapping.Camera().ConnectionsAccepted(), 1);
    EXPECT_GT(Recorded("Steady") + Recorded("SteadyRtsp"), others + 10);
  }
  CheckResources(baseline);
  ASSERT_TRUE(recorder.Stop()) << recorder.Output();
  EXPECT_EQ(steady.Camera().ConnectionsAccepted(), 1);
  EXPECT_EQ(steadyRtsp.Camera().ConnectionsAccepted(), 1);
  EXPECT_EQ(recorder.ErrorCodes("Steady"), std::vector<int>{});
  EXPECT_EQ(recorder.ErrorCodes("SteadyRtsp"), std::vector<int>{});
  for (int code : recorder.ErrorCodes("Flapping")) EXPECT_EQ(code, 115);
  // The outage closed the scene; the camera went on in a new one.
  EXPECT_GE(AuditVideoScenes(home / "storage/Flapping").scenes, 2);
  CheckScenes(names);
}

}  // namespace
}  // namespace norvista::testing
