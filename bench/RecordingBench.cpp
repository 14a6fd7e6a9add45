// What writing a scene costs: WriteFrame of 50 KB frames (the comment
// segment, one gathered write at the tracked offset, the index record) next
// to a plain sequential write() of the same stored bytes into the same
// folder, in the same run. BM_SceneAgainstPlainWrite does both in turns and
// reports the ratio of the two speeds, which should be close to 1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/Clock.h"
#include "common/FilesUtils.h"
#include "recorder/recording/Scene.h"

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

}  // namespace
}  // namespace norvista
