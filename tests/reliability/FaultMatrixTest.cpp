// The fault matrix: one headless recorder with eight cameras, two of them
// healthy all along (a multipart stream and one picture per request) and six
// on which the camera faults are played, a scenario per camera at a time, in
// three rounds. Each scenario must give its error code, its log lines, its
// reconnects and its scene handling; afterwards the camera records again.
// After every round the recorder still runs, its descriptors and threads are
// back where they were, its memory has not grown beyond a few MiB, and every
// scene verifies. The healthy cameras record every frame, in order, on the one
// connection they opened.
//
// The time-outs are the recorder's own (20 s without data, the camera's image
// time-out) and the outage lasts a minute, on the real clock: the scenarios
// of a round run side by side to keep the whole within a few minutes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/reliability/RecorderRig.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"

namespace norvista::testing {
namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

constexpr int kFaultSlots = 6;
constexpr std::int64_t kMemoryAllowanceKiB = 4 * 1024;
// The log texts of the codes the scenarios give.
constexpr const char* kLogUnauthorized = "Неправильное имя пользователя или пароль";
constexpr const char* kLogSelectTimeout = "Таймаут функции Select()";
constexpr const char* kLogSelectError = "Ошибка функции Select()";
constexpr const char* kLogHttpResponse = "Неверный ответ HTTP сервера";
constexpr const char* kLogContentType = "Неподдерживаемый тип данных";
constexpr const char* kLogJpegHeader = "Неверный заголовок JPEG-а (или это не JPEG)";
constexpr const char* kLogBrokenJpeg = "Повережденный JPEG";
constexpr const char* kLogImageTimeout = "Таймаут соедиения";
constexpr const char* kLogSceneClosed = "Сцена закрыта ";
constexpr const char* kLogConnected = "Соединение установлено";

struct TScenario {
  const char* name;
  // The camera for the scenario; null: the port refuses connections.
  std::function<void(TFakeCameraConfig&)> configure;
  // Codes each of which must be printed during the scenario; a group of
  // several means any one of them.
  std::vector<std::vector<int>> codes;
  std::vector<std::string> logLines;
  int minRequests = 0;  // the reader's reconnects, counted by the camera
  std::chrono::seconds hold{0};
  bool recordsFrames = false;     // frames keep being recorded meanwhile
  bool onlyImageTimeout = false;  // no code but the image time-out (and the close)
  bool reconnectsAfter = false;   // "connection established" again afterwards
};

std::vector<std::vector<TScenario>> Rounds() {
  auto down = std::function<void(TFakeCameraConfig&)>();
  return {
      {
          {"Outage", down, {{115}}, {kLogImageTimeout, kLogSceneClosed}, 0, 60s, false, true, true},
          {"StallBeyondTheReceiveTimeout",
           [](TFakeCameraConfig& c) { c.faults.stallAfter = 5; },
           {{105}, {115}},
           {kLogSelectTimeout, kLogImageTimeout, kLogSceneClosed},
           2,
           0s,
           false,
           false,
           true},
          {"RefusesConnections", down, {{115}}, {kLogImageTimeout}, 0, 12s, false, true, true},
          {"Unauthorized",
           [](TFakeCameraConfig& c) {
             c.user = "admin";
             c.password = "secret";
           },
           {{100}},
           {kLogUnauthorized},
           3},
          {"Found302", [](TFakeCameraConfig& c) { c.faults.status = 302; }, {{109}}, {kLogHttpResponse}, 3},
          {"NotFound404", [](TFakeCameraConfig& c) { c.faults.status = 404; }, {{109}}, {kLogHttpResponse}, 3},
      },
      {
          {"Unavailable503WithPage",
           [](TFakeCameraConfig& c) { c.faults.status = 503; },
           {{109}},
           {kLogHttpResponse},
           3},
          {"HtmlParts", [](TFakeCameraConfig& c) { c.faults.htmlPartEvery = 3; }, {{110}}, {kLogContentType}, 3},
          {"Garbage", [](TFakeCameraConfig& c) { c.faults.garbageBytes = 4096; }, {}, {}, 3},
          {"BodyNotAJpeg", [](TFakeCameraConfig& c) { c.faults.badPartEvery = 3; }, {{112}}, {kLogJpegHeader}, 3},
          {"TruncatedPartThenClose",
           [](TFakeCameraConfig& c) { c.faults.cutCloseAt = 4; },
           {{106}},
           {kLogSelectError},
           3},
          {"ResetMidFrame", [](TFakeCameraConfig& c) { c.faults.resetAt = 4; }, {{108, 106}}, {}, 3},
      },
      {
          {"TwoMiBWithoutBoundary",
           [](TFakeCameraConfig& c) {
             c.contentType = "multipart/x-mixed-replace";
             c.partLength = false;
             c.fps = 400;
           },
           {},
           {},
           2},
          {"HeaderWithoutEnd", [](TFakeCameraConfig& c) { c.faults.endlessHeader = true; }, {}, {}, 3},
          {"PartsWithoutLength", [](TFakeCameraConfig& c) { c.partLength = false; }, {}, {}, 0, 0s, true},
          {"QuotedBoundary", [](TFakeCameraConfig& c) { c.quotedBoundary = true; }, {}, {}, 0, 0s, true},
          {"BoundaryWithoutDashes", [](TFakeCameraConfig& c) { c.boundaryDashes = false; }, {}, {}, 0, 0s, true},
          {"TruncatedFrames",
           [](TFakeCameraConfig& c) { c.faults.truncateEvery = 4; },
           {{114}},
           {kLogBrokenJpeg},
           0,
           0s,
           true},
      },
  };
}

bool Contains(const std::vector<int>& codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

class FaultMatrix : public ::testing::Test {
 protected:
  // One camera of the recorder, with the fake camera behind it.
  struct TCamera {
    explicit TCamera(std::string camName) : name(std::move(camName)) {}
    std::string name;
    TFakeSlot slot;
    // Where the scenario began: what the log, the codes and the statistics
    // held then.
    const TScenario* scenario = nullptr;
    TSteady::time_point began;
    std::size_t logAt = 0;
    std::size_t codesAt = 0;
    std::int64_t recordedAt = 0;
    bool restored = false;
    bool done = false;
  };

  std::int64_t Recorded(const std::string& name) {
    TCamStats stats;
    return recorder.Stats(name, stats) ? stats.recorded : -1;
  }

  bool Restore(TCamera& cam) {
    const bool started = cam.slot.Start(HealthyCamera());
    cam.recordedAt = Recorded(cam.name);
    cam.restored = true;
    return started;
  }

  // The last image time-out of the camera is followed by a new connection.
  bool Reconnected(const TCamera& cam) {
    const std::string log = CameraLog(home.Path(), cam.name);
    const std::size_t timeout = log.rfind(kLogImageTimeout);
    return timeout != std::string::npos && log.find(kLogConnected, timeout) != std::string::npos;
  }

  void Begin(TCamera& cam, const TScenario& scenario) {
    cam.scenario = &scenario;
    cam.began = TSteady::now();
    cam.logAt = CameraLog(home.Path(), cam.name).size();
    cam.codesAt = recorder.ErrorCodes(cam.name).size();
    cam.recordedAt = Recorded(cam.name);
    cam.restored = false;
    cam.done = false;
    if (scenario.configure) {
      TFakeCameraConfig config = HealthyCamera();
      scenario.configure(config);
      ASSERT_TRUE(cam.slot.Start(config)) << scenario.name;
    } else {
      cam.slot.Stop();
    }
  }

  // What is still missing of the scenario; empty when it is complete.
  std::string Missing(TCamera& cam) {
    const TScenario& s = *cam.scenario;
    const std::string log = CameraLog(home.Path(), cam.name).substr(cam.logAt);
    const std::vector<int> all = recorder.ErrorCodes(cam.name);
    const std::vector<int> codes(all.begin() + static_cast<std::ptrdiff_t>(cam.codesAt), all.end());
    for (const std::string& line : s.logLines)
      if (log.find(line) == std::string::npos) return "log line \"" + line + "\"";
    for (const auto& group : s.codes) {
      bool any = false;
      for (int code : group) any = any || Contains(codes, code);
      if (!any) return "code " + std::to_string(group.front());
    }
    if (s.minRequests > 0 && (!cam.slot.Running() || cam.slot.Camera().ConnectionsAccepted() < s.minRequests))
      return std::to_string(s.minRequests) + " connections";
    if (TSteady::now() - cam.began < s.hold) return "time";
    if (s.recordsFrames && Recorded(cam.name) < cam.recordedAt + 20) return "recorded frames";
    return {};
  }

  // Runs the scenarios of one round side by side, each on its camera, and
  // brings each camera back to health as soon as its scenario is complete.
  void RunRound(const std::vector<TScenario>& round) {
    for (std::size_t i = 0; i < round.size(); ++i) Begin(faulty[i], round[i]);
    std::string failures;
    const bool complete = WaitFor(
        [&] {
          if (!recorder.Running()) return true;
          bool all = true;
          for (std::size_t i = 0; i < round.size(); ++i) {
            TCamera& cam = faulty[i];
            if (cam.done) continue;
            if (!cam.restored) {
              if (!Missing(cam).empty()) {
                all = false;
                continue;
              }
              CheckScenario(cam);
              if (!Restore(cam)) failures += std::string(cam.scenario->name) + ": the camera did not come back\n";
            }
            // Back to health: the camera records again (after a time-out,
            // with a new connection line).
            cam.done =
                Recorded(cam.name) >= cam.recordedAt + 10 && (!cam.scenario->reconnectsAfter || Reconnected(cam));
            all = all && cam.done;
          }
          return all;
        },
        180s);
    ASSERT_TRUE(recorder.Running()) << "the recorder ended\n" << recorder.Output();
    for (std::size_t i = 0; i < round.size(); ++i) {
      TCamera& cam = faulty[i];
      EXPECT_TRUE(cam.done) << round[i].name << ": "
                            << (cam.restored ? std::string("no recording afterwards") : "missing " + Missing(cam))
                            << "\n"
                            << CameraLog(home.Path(), cam.name).substr(cam.logAt);
    }
    EXPECT_TRUE(complete);
    EXPECT_EQ(failures, "");
  }

  // What the scenario must not have given.
  void CheckScenario(TCamera& cam) {
    const TScenario& s = *cam.scenario;
    const std::vector<int> all = recorder.ErrorCodes(cam.name);
    int notTimeouts = 0;
    for (std::size_t k = cam.codesAt; k < all.size(); ++k) {
      notTimeouts += all[k] != 115 ? 1 : 0;
      // 112, 113 and 114 only where the scenario sends broken pictures.
      if (all[k] >= 112 && all[k] <= 114) {
        bool expected = false;
        for (const auto& group : s.codes) expected = expected || Contains(group, all[k]);
        EXPECT_TRUE(expected) << s.name << ": code " << all[k];
      }
    }
    // A camera that is not there is no error; only the stream that was
    // running when it went ends with one.
    if (s.onlyImageTimeout) {
      std::string seen;
      for (std::size_t k = cam.codesAt; k < all.size(); ++k) seen += " " + std::to_string(all[k]);
      EXPECT_LE(notTimeouts, 1) << s.name << ", codes:" << seen;
    }
    if (s.recordsFrames) {
      EXPECT_EQ(cam.slot.Camera().ConnectionsAccepted(), 1) << s.name << ": the stream was read on one connection";
    }
  }

  // The recorder holds what it held before the round: it lives, descriptors
  // and threads are back, memory stayed within a few MiB, scenes verify.
  void CheckHealth(const char* after) {
    SCOPED_TRACE(after);
    ASSERT_TRUE(recorder.Running());
    TProcessSample now;
    const bool back = WaitFor(
        [&] {
          return SampleProcess(recorder.Pid(), now) && now.fds == baseline.fds && now.threads == baseline.threads;
        },
        20s);
    EXPECT_TRUE(back) << "descriptors " << now.fds << " (were " << baseline.fds << "), threads " << now.threads
                      << " (were " << baseline.threads << ")";
    EXPECT_LE(now.rssKiB, baseline.rssKiB + kMemoryAllowanceKiB) << "resident KiB, were " << baseline.rssKiB;
    std::printf("after %s: fds %d threads %d rss %lld KiB (baseline %d, %d, %lld)\n", after, now.fds, now.threads,
                static_cast<long long>(now.rssKiB), baseline.fds, baseline.threads,
                static_cast<long long>(baseline.rssKiB));
    for (TCamera* cam : All()) {
      const TSceneAudit audit = AuditScenes(home / ("storage/" + cam->name), {});
      EXPECT_TRUE(audit.problems.empty()) << cam->name << ": " << audit.problems.front();
    }
  }

  std::vector<TCamera*> All() {
    std::vector<TCamera*> all{&steady, &snapshot};
    for (TCamera& cam : faulty) all.push_back(&cam);
    return all;
  }

  TTempHome home;
  TCamera steady{"Steady"};
  TCamera snapshot{"Snapshot"};
  TCamera faulty[kFaultSlots] = {TCamera("Fault1"), TCamera("Fault2"), TCamera("Fault3"),
                                 TCamera("Fault4"), TCamera("Fault5"), TCamera("Fault6")};
  TRecorder recorder{home.Path()};
  TProcessSample baseline;
};

TEST_F(FaultMatrix, EveryFaultIsHandledAndTheOtherCamerasRecordOn) {
  ASSERT_TRUE(steady.slot.Start(HealthyCamera()));
  ASSERT_TRUE(snapshot.slot.Start(HealthyCamera(TFakeStreamMode::Single)));
  for (TCamera& cam : faulty) ASSERT_TRUE(cam.slot.Start(HealthyCamera()));
  for (TCamera* cam : All()) WriteCamFile(home.Path(), TCamSetup(cam->name, cam->slot.Port()));
  ASSERT_TRUE(recorder.Start());

  // Warm-up: every camera records, then the baseline is taken.
  ASSERT_TRUE(WaitFor(
      [&] {
        for (TCamera* cam : All())
          if (Recorded(cam->name) < 30) return false;
        return true;
      },
      60s))
      << recorder.Output();
  ASSERT_TRUE(SampleProcess(recorder.Pid(), baseline));

  const auto rounds = Rounds();
  for (std::size_t r = 0; r < rounds.size(); ++r) {
    SCOPED_TRACE("round " + std::to_string(r + 1));
    RunRound(rounds[r]);
    CheckHealth(("round " + std::to_string(r + 1)).c_str());
    if (HasFatalFailure()) return;
  }

  // The healthy cameras were not touched: one connection for the stream, no
  // error but the one that ends every single picture, every frame in order.
  const std::int64_t steadySent = steady.slot.Camera().FramesSent();
  const std::int64_t snapshotSent = snapshot.slot.Camera().FramesSent();
  TCamStats steadyStats, snapshotStats;
  ASSERT_TRUE(recorder.Stats("Steady", steadyStats));
  ASSERT_TRUE(recorder.Stats("Snapshot", snapshotStats));
  ASSERT_TRUE(recorder.Stop()) << recorder.Output();
  EXPECT_EQ(steady.slot.Camera().ConnectionsAccepted(), 1);
  EXPECT_EQ(recorder.ErrorCodes("Steady"), std::vector<int>{});
  for (int code : recorder.ErrorCodes("Snapshot")) EXPECT_EQ(code, 106);
  for (TCamera* cam : {&steady, &snapshot}) {
    const TSceneAudit audit = AuditScenes(home / ("storage/" + cam->name), cam->slot.Camera().Frames());
    std::vector<int> ids;
    for (const auto& scene : audit.ids) ids.insert(ids.end(), scene.begin(), scene.end());
    EXPECT_TRUE(audit.problems.empty()) << cam->name << ": " << audit.problems.front();
    const TFrameOrder order = CheckOrder(ids, static_cast<int>(cam->slot.Camera().Frames().size()));
    EXPECT_EQ(order.outOfOrder, 0) << cam->name;
    const std::int64_t sent = cam == &steady ? steadySent : snapshotSent;
    const TCamStats& stats = cam == &steady ? steadyStats : snapshotStats;
    // A frame is missing only when the recorder said it dropped it (it came
    // sooner than the shortest frame pause after the one before).
    EXPECT_LE(order.skipped, stats.dropped) << cam->name;
    // Frames in flight when the recorder stopped.
    EXPECT_GE(audit.frames + stats.dropped + 3, sent) << cam->name;
    EXPECT_LE(stats.bad, 0) << cam->name;
    std::printf("%s: %lld frames sent, %lld recorded in %d scene(s)\n", cam->name.c_str(), static_cast<long long>(sent),
                static_cast<long long>(audit.frames), audit.scenes);
  }

  // And the program says the same of every scene.
  int scenes = 0;
  for (TCamera* cam : All()) {
    for (const std::string& data : AuditScenes(home / ("storage/" + cam->name), {}).dataFiles) {
      const std::string command = std::string("'") + NORVISTA_SCENE_TOOL + "' verify '" + data + "' > /dev/null";
      const int status = std::system(command.c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
      ++scenes;
    }
  }
  EXPECT_GT(scenes, 8);
}

}  // namespace
}  // namespace norvista::testing
