// What writing a scene costs: WriteFrame of 50 KB frames (the comment
// segment, one gathered write at the tracked offset, the index record) next
// to a plain sequential write() of the same stored bytes into the same
// folder, in the same run. BM_SceneAgainstPlainWrite does both in turns and
// reports the ratio of the two speeds, which should be close to 1.
// BM_EightCamerasSyncedAgainstNot weighs what syncing the scenes costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/FilesUtils.h"
#include "recorder/recording/Scene.h"
#include "recorder/recording/SceneSyncer.h"

namespace norvista {
namespace {

constexpr std::size_t kFrameBytes = 50 * 1024;
constexpr int kFramesPerScene = 200;  // 10 MB of pictures per iteration

// A folder under /tmp for the run, removed with what is in it at the end.
class TBenchFolder {
 public:
  TBenchFolder() {
    std::string pattern = "/tmp/norvista-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TBenchFolder() { DeleteTree(m_path); }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// A camera picture of 50 KB: start marker, bytes that do not repeat, end
// marker. WriteFrame never looks inside.
std::string Picture() {
  std::string jpeg(kFrameBytes, '\0');
  std::uint32_t x = 12345;
  for (auto& c : jpeg) {
    x = x * 1664525 + 1013904223;
    c = static_cast<char>(x >> 24);
  }
  jpeg[0] = '\xFF';
  jpeg[1] = '\xD8';
  jpeg[kFrameBytes - 2] = '\xFF';
  jpeg[kFrameBytes - 1] = '\xD9';
  return jpeg;
}

class TFile {
 public:
  explicit TFile(int fd) : m_fd(fd) {}
  ~TFile() {
    if (m_fd >= 0) ::close(m_fd);
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

struct TWriters {
  TBenchFolder folder;
  TManualClock clock;
  std::string picture = Picture();
  std::string stored;  // one frame as the scene stores it

  TWriters() {
    TScene scene(folder.Path() + "/probe.dat", folder.Path() + "/probe.idx", clock);
    scene.SetCaption("Ворота 1\r\nДвор\r\n");
    WriteScene(scene);
    stored = picture;
    stored.resize(static_cast<std::size_t>(scene.DataSize() / kFramesPerScene), 'm');
    RemoveAll("probe");
  }

  void WriteScene(TScene& scene) {
    for (int i = 0; i < kFramesPerScene; ++i) {
      clock.Advance(40);
      if (!scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(picture.data()),
                            static_cast<std::int32_t>(picture.size()), clock.Now()))
        throw std::runtime_error("WriteFrame failed");
    }
  }

  void Scene() {
    TScene scene(folder.Path() + "/scene.dat", folder.Path() + "/scene.idx", clock);
    scene.SetCaption("Ворота 1\r\nДвор\r\n");
    WriteScene(scene);
  }

  void Plain() {
    TFile file(::open((folder.Path() + "/plain.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    for (int i = 0; i < kFramesPerScene; ++i) {
      if (::write(file.Get(), stored.data(), stored.size()) != static_cast<ssize_t>(stored.size()))
        throw std::runtime_error("write failed");
    }
  }

  void RemoveAll(const std::string& name) {
    RemoveFile(folder.Path() + "/" + name + ".dat");
    RemoveFile(folder.Path() + "/" + name + ".idx");
  }
};

void SetSpeed(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFramesPerScene *
                          static_cast<std::int64_t>(kFrameBytes));
}

void BM_SceneWriteFrame50K(benchmark::State& state) {
  TWriters w;
  for (auto _ : state) {
    w.Scene();
    state.PauseTiming();
    w.RemoveAll("scene");
    state.ResumeTiming();
  }
  SetSpeed(state);
}
BENCHMARK(BM_SceneWriteFrame50K)->Unit(benchmark::kMillisecond);

void BM_PlainWrite50K(benchmark::State& state) {
  TWriters w;
  for (auto _ : state) {
    w.Plain();
    state.PauseTiming();
    w.RemoveAll("plain");
    state.ResumeTiming();
  }
  SetSpeed(state);
}
BENCHMARK(BM_PlainWrite50K)->Unit(benchmark::kMillisecond);

// Both in turns in each iteration, so that the state of the disk and its
// cache is the same for both; the counters give each speed and their ratio.
void BM_SceneAgainstPlainWrite(benchmark::State& state) {
  TWriters w;
  using TClockSteady = std::chrono::steady_clock;
  TClockSteady::duration sceneTime{};
  TClockSteady::duration plainTime{};
  for (auto _ : state) {
    const auto t0 = TClockSteady::now();
    w.Scene();
    const auto t1 = TClockSteady::now();
    w.Plain();
    const auto t2 = TClockSteady::now();
    sceneTime += t1 - t0;
    plainTime += t2 - t1;
    state.PauseTiming();
    w.RemoveAll("scene");
    w.RemoveAll("plain");
    state.ResumeTiming();
  }
  const double megabytes = static_cast<double>(state.iterations()) * kFramesPerScene * kFrameBytes / 1e6;
  const double sceneSeconds = std::chrono::duration<double>(sceneTime).count();
  const double plainSeconds = std::chrono::duration<double>(plainTime).count();
  state.counters["scene_MBps"] = megabytes / sceneSeconds;
  state.counters["plain_MBps"] = megabytes / plainSeconds;
  state.counters["ratio"] = plainSeconds / sceneSeconds;  // scene speed / plain speed
}
BENCHMARK(BM_SceneAgainstPlainWrite)->Unit(benchmark::kMillisecond);

// Eight cameras recording at once, each on its own thread at 25 frames a
// second (frames of 35 KB, about what a 640x480 camera sends), for a few
// seconds, with the scenes synced every 2 s (the default SyncSeconds) and
// without syncing, in turns within the run. Reports per case the median over
// the runs of: processor time of the whole process per frame, the 99th
// percentile and the maximum of WriteFrame's time, and the frames that could
// not keep to their 40 ms; the ratios synced / not synced.
struct TCamerasRun {
  double cpuUsPerFrame = 0;
  double p99Ms = 0;
  double maxMs = 0;
  double late = 0;
  double rounds = 0;
};

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TCamerasRun RunEightCameras(const std::string& folder, bool synced, int seconds) {
  constexpr int kCameras = 8;
  constexpr auto kFramePeriod = std::chrono::milliseconds(40);
  std::string picture = Picture();
  picture.resize(35 * 1024);
  picture[picture.size() - 2] = '\xFF';
  picture[picture.size() - 1] = '\xD9';
  auto syncer = synced ? std::make_unique<TSceneSyncer>(std::chrono::seconds(2)) : nullptr;
  std::vector<std::vector<double>> times(kCameras);
  std::vector<int> late(kCameras, 0);
  const double cpuBefore = ProcessCpuSeconds();
  {
    std::vector<std::thread> cameras;
    for (int c = 0; c < kCameras; ++c) {
      cameras.emplace_back([&, c] {
        TManualClock clock;
        const std::string base = folder + "/cam" + std::to_string(c);
        TScene scene(base + ".dat", base + ".idx", clock);
        if (syncer) scene.SetSyncer(*syncer, folder);
        const int frames = seconds * 25;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
          clock.Advance(40);
          const auto t0 = std::chrono::steady_clock::now();
          scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(picture.data()),
                           static_cast<std::int32_t>(picture.size()), clock.Now());
          const auto t1 = std::chrono::steady_clock::now();
          times[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
          next += kFramePeriod;
          if (t1 > next) {
            ++late[c];
            next = t1;
          }
          std::this_thread::sleep_until(next);
        }
      });
    }
    for (auto& camera : cameras) camera.join();
  }
  TCamerasRun run;
  run.rounds = syncer ? static_cast<double>(syncer->Rounds()) : 0;
  syncer.reset();  // its last rounds count too
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  std::vector<double> all;
  for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
  std::sort(all.begin(), all.end());
  run.cpuUsPerFrame = cpu * 1e6 / static_cast<double>(all.size());
  run.p99Ms = all[all.size() * 99 / 100];
  run.maxMs = all.back();
  for (int l : late) run.late += l;
  for (int c = 0; c < kCameras; ++c) {
    RemoveFile(folder + "/cam" + std::to_string(c) + ".dat");
    RemoveFile(folder + "/cam" + std::to_string(c) + ".idx");
  }
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_EightCamerasSyncedAgainstNot(benchmark::State& state) {
  const int runs = static_cast<int>(state.range(0));
  const int seconds = static_cast<int>(state.range(1));
  TBenchFolder folder;
  std::vector<TCamerasRun> on;
  std::vector<TCamerasRun> off;
  for (auto _ : state) {
    for (int r = 0; r < runs; ++r) {
      on.push_back(RunEightCameras(folder.Path(), true, seconds));
      off.push_back(RunEightCameras(folder.Path(), false, seconds));
    }
  }
  const auto median = [](const std::vector<TCamerasRun>& v, double TCamerasRun::*field) {
    std::vector<double> values;
    for (const auto& run : v) values.push_back(run.*field);
    return Median(values);
  };
  for (const auto& [name, v] : {std::pair{"synced", &on}, std::pair{"unsynced", &off}}) {
    const std::string n(name);
    state.counters[n + "_cpu_us_per_frame"] = median(*v, &TCamerasRun::cpuUsPerFrame);
    state.counters[n + "_p99_ms"] = median(*v, &TCamerasRun::p99Ms);
    state.counters[n + "_max_ms"] = median(*v, &TCamerasRun::maxMs);
    state.counters[n + "_late_frames"] = median(*v, &TCamerasRun::late);
  }
  state.counters["sync_rounds"] = median(on, &TCamerasRun::rounds);
  state.counters["cpu_ratio"] = median(on, &TCamerasRun::cpuUsPerFrame) / median(off, &TCamerasRun::cpuUsPerFrame);
  state.counters["p99_ratio"] = median(on, &TCamerasRun::p99Ms) / median(off, &TCamerasRun::p99Ms);
}
// Five runs of 6 s per case: three rounds of syncs in each.
BENCHMARK(BM_EightCamerasSyncedAgainstNot)->Args({5, 6})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace norvista
