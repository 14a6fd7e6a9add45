// What the archive player costs on a recorded day of full-HD frames: the time
// from asking a camera's frame loader for a time to holding the decoded
// picture (a seek), with a new loader per seek (it lists the day first) and
// with one loader kept open; and the processor time of playing at 1x, frame
// after frame through the loader.
//
// The day: 48 scenes, one every half hour, of 100 frames 40 ms apart (4 s at
// 25 frames a second), written through the recorder's scene writer into a
// temporary program folder that goes with the program (about 0.8 GB). The
// frames are 8 pictures ffmpeg makes once (testsrc2 under temporal noise,
// JPEG quality scale 4, as bench-peers uses), reused in turn, so each costs
// what a real camera's frame costs to decode. The files were just written,
// so they are read from the page cache: the figures leave the disk out.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/FrameFolder.h"
#include "bench/Percentile.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/FilesUtils.h"
#include "common/FormatSettings.h"
#include "recorder/app/player/core/FrameLoader.h"
#include "recorder/archive/Archive.h"
#include "recorder/recording/Scene.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using TSteadyClock = std::chrono::steady_clock;

constexpr int kScenes = 48;
constexpr int kFramesPerScene = 100;
constexpr int kFrameStepMs = 40;  // 25 frames a second
constexpr int kPictures = 8;
const TDateTime kDay = EncodeDateTime({2025, 3, 3}, {});

TDateTime SceneStart(int scene) { return IncMilliSecond(kDay, static_cast<std::int64_t>(scene) * 30 * 60 * 1000); }
// The middle of frame `k`'s 40 ms, so the loader chooses frame k.
TDateTime FrameTime(int scene, int k) {
  return IncMilliSecond(SceneStart(scene), static_cast<std::int64_t>(k) * kFrameStepMs + kFrameStepMs / 2);
}

// The program folder with the camera "Gate" and its recorded day, made once.
struct TRecordedDay {
  TRecordedDay() {
    const std::string frames = home / "frames";
    ForceFolders(frames);
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
        "-vf noise=alls=11:allf=t+u -frames:v " +
        std::to_string(kPictures) + " -q:v 4 '" + frames + "/%03d.jpg'";
    std::vector<std::string> pictures;
    if (std::system(command.c_str()) != 0 || !LoadFrameFolder(frames, pictures)) {
      error = "ffmpeg could not make the frames";
      return;
    }
    for (const std::string& p : pictures) pictureBytes += p.size();
    pictureBytes /= pictures.size();

    home.WriteFile("cfg/IPCams/Gate.cam", "[Recording]\r\nRecordDir=" + (home / "rec") + "\r\n");
    TManualClock clock(kDay);
    for (int s = 0; s < kScenes; ++s) {
      const TScenePaths paths = ScenePathsFor(home / "rec", "Gate", "yyyy-mm-dd", SceneStart(s));
      ForceFolders(paths.folder);
      TScene scene(paths.dataFile, paths.indexFile, clock);
      for (int k = 0; k < kFramesPerScene; ++k) {
        const std::string& jpeg = pictures[static_cast<std::size_t>(s * kFramesPerScene + k) % pictures.size()];
        if (!scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                              static_cast<std::int32_t>(jpeg.size()),
                              IncMilliSecond(SceneStart(s), static_cast<std::int64_t>(k) * kFrameStepMs))) {
          error = "a frame could not be recorded";
          return;
        }
      }
    }
    if (!archive::ReadCameraSource(home / "cfg/IPCams/Gate.cam", source, error)) return;
    error.clear();
  }
  testing::TTempHome home;
  archive::TCameraSource source;
  std::size_t pictureBytes = 0;
  std::string error;
};

TRecordedDay& Day() {
  static TRecordedDay day;
  return day;
}

// Takes the loader's answers (on its thread) and lets the benchmark wait
// for the one of a request, with a deadline.
class TAnswers {
 public:
  void Take(player::TLoadedFrame&& frame) {
    const TSteadyClock::time_point now = TSteadyClock::now();
    std::lock_guard lock(m_mutex);
    m_id = frame.id;
    m_status = frame.status;
    m_at = now;
    m_wake.notify_all();
  }
  // False when no answer to `id` came in time or it held no new picture.
  bool Wait(std::uint64_t id, TSteadyClock::time_point& at) {
    std::unique_lock lock(m_mutex);
    if (!m_wake.wait_for(lock, std::chrono::seconds(10), [&] { return m_id == id; })) return false;
    at = m_at;
    return m_status == player::TLoadStatus::Frame;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::uint64_t m_id = 0;
  player::TLoadStatus m_status = player::TLoadStatus::NoRecording;
  TSteadyClock::time_point m_at;
};

std::unique_ptr<player::TFrameLoader> MakeLoader(TAnswers& answers) {
  return std::make_unique<player::TFrameLoader>(
      Day().source, TFormatSettings::Regional(), [&answers](player::TLoadedFrame&& f) { answers.Take(std::move(f)); },
      nullptr);
}

double Ms(TSteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void ReportSeeks(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  double sum = 0;
  for (const double m : ms) sum += m;
  state.counters["mean_ms"] = sum / static_cast<double>(ms.size());
  state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  state.counters["p99_ms"] = Percentile(ms, 99);
}

// A random frame of the day other than the last one asked for.
struct TRandomFrame {
  TDateTime Next() {
    int scene = 0;
    int k = 0;
    do {
      scene = std::uniform_int_distribution<int>(0, kScenes - 1)(m_random);
      k = std::uniform_int_distribution<int>(0, kFramesPerScene - 1)(m_random);
    } while (scene == m_scene && k == m_k);
    m_scene = scene;
    m_k = k;
    return FrameTime(scene, k);
  }
  std::mt19937 m_random{20250303};
  int m_scene = -1;
  int m_k = -1;
};

// From making the loader (its thread lists the day) to the decoded picture
// of a random time; the loader's end is not timed.
void BM_SeekNewLoader(benchmark::State& state) {
  if (!Day().error.empty()) return state.SkipWithError(Day().error.c_str());
  TRandomFrame random;
  std::vector<double> ms;
  for (auto _ : state) {
    const TDateTime t = random.Next();
    TAnswers answers;
    const TSteadyClock::time_point begin = TSteadyClock::now();
    std::unique_ptr<player::TFrameLoader> loader = MakeLoader(answers);
    TSteadyClock::time_point at;
    if (!answers.Wait(loader->ShowAt(t), at)) return state.SkipWithError("no picture for the time");
    ms.push_back(Ms(at - begin));
    state.SetIterationTime(ms.back() / 1000);
    loader.reset();
  }
  ReportSeeks(state, ms);
}

// The same loader asked for one random time after another.
void BM_SeekSameLoader(benchmark::State& state) {
  if (!Day().error.empty()) return state.SkipWithError(Day().error.c_str());
  TRandomFrame random;
  TAnswers answers;
  std::unique_ptr<player::TFrameLoader> loader = MakeLoader(answers);
  TSteadyClock::time_point at;
  // The first answer also waits for the listing; leave it out.
  if (!answers.Wait(loader->ShowAt(random.Next()), at)) return state.SkipWithError("no picture for the time");
  std::vector<double> ms;
  for (auto _ : state) {
    const TDateTime t = random.Next();
    const TSteadyClock::time_point begin = TSteadyClock::now();
    if (!answers.Wait(loader->ShowAt(t), at)) return state.SkipWithError("no picture for the time");
    ms.push_back(Ms(at - begin));
    state.SetIterationTime(ms.back() / 1000);
  }
  ReportSeeks(state, ms);
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Playing at 1x: one frame on after another (crossing into the next scene
// every 100 frames), each read and decoded on the loader's thread. The
// processor time is the whole process's (the loader's thread does the work,
// this one waits); as a share of a core it is what 25 frames a second take.
void BM_Play1080pFrameByFrame(benchmark::State& state) {
  if (!Day().error.empty()) return state.SkipWithError(Day().error.c_str());
  TAnswers answers;
  std::unique_ptr<player::TFrameLoader> loader = MakeLoader(answers);
  TSteadyClock::time_point at;
  if (!answers.Wait(loader->ShowAt(FrameTime(0, 0)), at)) return state.SkipWithError("no picture at the start");
  const double cpuBegin = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!answers.Wait(loader->Step(1, FrameTime(0, 0)), at)) return state.SkipWithError("no next picture");
  }
  const double cpuMsPerFrame = (ProcessCpuSeconds() - cpuBegin) * 1000 / static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_frame"] = cpuMsPerFrame;
  state.counters["core_share_at_25fps"] = cpuMsPerFrame / kFrameStepMs;
  state.counters["jpeg_kB"] = static_cast<double>(Day().pictureBytes) / 1000;
}

BENCHMARK(BM_SeekNewLoader)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_SeekSameLoader)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
// 250 frames: 10 s of video over three scenes.
BENCHMARK(BM_Play1080pFrameByFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(250);

}  // namespace
}  // namespace norvista
