// The soak run: the headless recorder with eight cameras (four healthy
// streams, two single-picture cameras, two flapping ones: one whose stream
// breaks every few seconds, one that goes away and comes back) records under
// a per-camera disk quota small enough that the scene remover deletes all
// along. Memory, descriptors, threads and processor time are sampled every
// 10 s; after the warm-up memory must not grow by more than 2 MiB an hour and
// descriptors and threads must not drift. Every scene left verifies.
//
// Two minutes by default; NORVISTA_SOAK=1 (make soak) runs fifteen, and
// NORVISTA_SOAK_SECONDS sets any length.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/reliability/RecorderRig.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"

namespace norvista::testing {
namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr double kMaxGrowthMiBPerHour = 2.0;
// Resident memory moves in pages and allocator arenas; a fitted growth below
// this over the whole window is noise, whatever slope it makes.
constexpr double kNoiseKiB = 512;
constexpr auto kSampleEvery = 10s;
constexpr const char* kLogQuotaDeletion =
    " удалена. Причина удаления: Лимит использованного дискового пространства исчерпан.";
constexpr const char* kLogQuotaNotDeleted =
    " не удалена. Причина удаления: Лимит использованного дискового пространства исчерпан.";

std::chrono::seconds SoakLength() {
  if (const char* seconds = std::getenv("NORVISTA_SOAK_SECONDS")) return std::chrono::seconds(std::atoi(seconds));
  return std::getenv("NORVISTA_SOAK") != nullptr ? 900s : 120s;
}

struct TSample {
  double seconds = 0;
  TProcessSample process;
};

// Least-squares slope of resident memory over time, in KiB a second.
double RssSlope(const std::vector<TSample>& samples) {
  const double n = static_cast<double>(samples.size());
  double st = 0, sm = 0, stt = 0, stm = 0;
  for (const TSample& s : samples) {
    const auto m = static_cast<double>(s.process.rssKiB);
    st += s.seconds;
    sm += m;
    stt += s.seconds * s.seconds;
    stm += s.seconds * m;
  }
  const double denominator = n * stt - st * st;
  return denominator > 0 ? (n * stm - st * sm) / denominator : 0;
}

TEST(Soak, MemoryDescriptorsAndThreadsStayFlat) {
  const std::chrono::seconds length = SoakLength();
  const std::chrono::seconds warmUp = std::max<std::chrono::seconds>(30s, length / 7);
  TTempHome home;

  struct TCamera {
    std::string name;
    TFakeCameraConfig config;
    TFakeSlot slot;
  };
  std::vector<std::unique_ptr<TCamera>> cameras;
  auto add = [&](const std::string& name, TFakeCameraConfig config) {
    config.width = 320;
    config.height = 240;
    auto cam = std::make_unique<TCamera>();
    cam->name = name;
    cam->config = config;
    ASSERT_TRUE(cam->slot.Start(config));
    TCamSetup setup(name, cam->slot.Port());
    setup.useMaxCameraUsedDiskSpace = true;
    setup.maxCameraUsedDiskSpace = 2 * kMiB;
    setup.maxSceneSize = kMiB;
    WriteCamFile(home.Path(), setup);
    cameras.push_back(std::move(cam));
  };
  for (int i = 1; i <= 4; ++i) add("Healthy" + std::to_string(i), HealthyCamera());
  for (int i = 1; i <= 2; ++i) add("Single" + std::to_string(i), HealthyCamera(TFakeStreamMode::Single));
  TFakeCameraConfig breaking = HealthyCamera();
  breaking.faults.closeEvery = 40;
  add("Breaking", breaking);
  add("Vanishing", HealthyCamera());
  TCamera& vanishing = *cameras.back();

  TRecorder recorder(home.Path());
  ASSERT_TRUE(recorder.Start());
  std::vector<TSample> samples;
  const auto start = TSteady::now();
  for (auto next = start + kSampleEvery; next <= start + length; next += kSampleEvery) {
    // The vanishing camera is away for 20 s of every minute.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(next - start);
    const bool away = elapsed % 60s >= 40s;
    if (away && vanishing.slot.Running()) vanishing.slot.Stop();
    if (!away && !vanishing.slot.Running()) {
      ASSERT_TRUE(vanishing.slot.Start(vanishing.config));
    }
    WaitFor([&] { return TSteady::now() >= next || !recorder.Running(); }, kSampleEvery + 5s);
    TSample sample;
    sample.seconds = std::chrono::duration<double>(TSteady::now() - start).count();
    ASSERT_TRUE(SampleProcess(recorder.Pid(), sample.process)) << "the recorder ended\n" << recorder.Output();
    samples.push_back(sample);
    std::printf("%6.0f s: fds %d threads %d rss %lld KiB cpu %.1f s\n", sample.seconds, sample.process.fds,
                sample.process.threads, static_cast<long long>(sample.process.rssKiB), sample.process.cpuSeconds);
    std::fflush(stdout);
  }
  ASSERT_TRUE(vanishing.slot.Start(vanishing.config));

  std::vector<TSample> settled;
  for (const TSample& s : samples)
    if (s.seconds >= static_cast<double>(warmUp.count())) settled.push_back(s);
  ASSERT_GE(settled.size(), 3u);
  const double slopeKiBPerSecond = RssSlope(settled);
  const double window = settled.back().seconds - settled.front().seconds;
  const double slopeMiBPerHour = slopeKiBPerSecond * 3600 / 1024;
  const double cpuPerMinute = (samples.back().process.cpuSeconds - samples.front().process.cpuSeconds) * 60 /
                              (samples.back().seconds - samples.front().seconds);
  std::printf("memory slope after warm-up: %.2f MiB/h over %.0f s; processor %.1f s a minute\n", slopeMiBPerHour,
              window, cpuPerMinute);
  RecordProperty("memory_slope_mib_per_hour", std::to_string(slopeMiBPerHour));
  EXPECT_TRUE(slopeMiBPerHour <= kMaxGrowthMiBPerHour || slopeKiBPerSecond * window <= kNoiseKiB)
      << slopeMiBPerHour << " MiB/h, " << slopeKiBPerSecond * window << " KiB over the window";

  // Threads stay as they are. Descriptors come and go with connections,
  // scenes and the remover's walk, so one sample says little; but a leak
  // raises the floor: the fewest of the last third may not exceed the most
  // of the first.
  const std::size_t third = std::max<std::size_t>(1, settled.size() / 3);
  int firstMost = 0, lastFewest = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < settled.size(); ++i) {
    EXPECT_EQ(settled[i].process.threads, settled.front().process.threads) << "at " << settled[i].seconds << " s";
    if (i < third) firstMost = std::max(firstMost, settled[i].process.fds);
    if (i >= settled.size() - third) lastFewest = std::min(lastFewest, settled[i].process.fds);
  }
  EXPECT_LE(lastFewest, firstMost) << "descriptors drift";

  // Every camera kept recording, the quota made the remover delete, and
  // the recorder ends cleanly with every scene whole.
  for (const auto& cam : cameras) {
    TCamStats stats;
    EXPECT_TRUE(recorder.Stats(cam->name, stats) && stats.recorded > 0) << cam->name;
  }
  for (int i = 1; i <= 4; ++i) {
    const std::string log = CameraLog(home.Path(), "Healthy" + std::to_string(i));
    EXPECT_GT(CountOccurrences(log, kLogQuotaDeletion) - CountOccurrences(log, kLogQuotaNotDeleted), 0)
        << "Healthy" << i;
  }
  ASSERT_TRUE(recorder.Stop()) << recorder.Output();
  for (const auto& cam : cameras) {
    const TSceneAudit audit = AuditScenes(home / ("storage/" + cam->name), cam->slot.Camera().Frames());
    EXPECT_TRUE(audit.problems.empty()) << cam->name << ": " << audit.problems.front();
    // A broken stream starts the camera's loop again on the next connection.
    if (cam->name == "Breaking") continue;
    for (std::size_t s = 0; s < audit.ids.size(); ++s) {
      EXPECT_EQ(CheckOrder(audit.ids[s], static_cast<int>(cam->slot.Camera().Frames().size())).outOfOrder, 0)
          << audit.dataFiles[s];
    }
  }
}

}  // namespace
}  // namespace norvista::testing
