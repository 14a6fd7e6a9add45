// What the search in the recorded titles costs for one camera-day: a
// synthetic day of 86,400 frames (one a second, in hourly scenes) whose
// titles change every fourth frame (21,600 changes), searched once from its
// caption index and once by reading every frame's comment segment.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/FilesUtils.h"
#include "recorder/archive/Archive.h"
#include "recorder/recording/CaptionIndexWriter.h"
#include "recorder/recording/Scene.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

const TDateTime kDay = EncodeDateTime({2025, 3, 3}, {});

// The program folder with the camera "Gate" and its recorded day, made once.
struct TRecordedDay {
  TRecordedDay() {
    home.WriteFile("cfg/IPCams/Gate.cam", "[Recording]\r\nRecordDir=" + (home / "rec") + "\r\n");
    TManualClock clock(kDay);
    TCaptionIndexWriter index;
    index.SetCamera(home.Path(), "Gate");
    const std::string jpeg = testing::MakeJpeg(32, 24, 1);
    for (int hour = 0; hour < 24; ++hour) {
      const TDateTime start = kDay + hour / 24.0;
      const TScenePaths paths = ScenePathsFor(home / "rec", "Gate", "yyyy-mm-dd", start);
      ForceFolders(paths.folder);
      TScene scene(paths.dataFile, paths.indexFile, clock);
      scene.SetCaptionIndex(&index);
      for (int s = 0; s < 3600; ++s) {
        const int frame = hour * 3600 + s;
        scene.SetCaption("Касса 1\r\nЧек " + std::to_string(frame / 4) + "\r\n");
        scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()), static_cast<std::int32_t>(jpeg.size()),
                         IncSecond(start, s));
      }
    }
    std::string error;
    archive::ReadCameraSource(home / "cfg/IPCams/Gate.cam", source, error);
  }
  testing::TTempHome home;
  archive::TCameraSource source;
};

TRecordedDay& Day() {
  static TRecordedDay day;
  return day;
}

void Search(benchmark::State& state, bool withIndex) {
  archive::TCameraSource source = Day().source;
  if (!withIndex) source.captionFolder.clear();
  for (auto _ : state) {
    archive::TCameraArchive camera(source);
    std::vector<archive::TSearchHit> hits;
    archive::SearchCaptions(camera, "Чек 1000", kDay, kDay + 1, hits);
    benchmark::DoNotOptimize(hits);
    if (hits.size() != 11) state.SkipWithError("unexpected hits");
  }
}

void BM_SearchDayFromCaptionIndex(benchmark::State& state) { Search(state, true); }
void BM_SearchDayReadingEveryFrame(benchmark::State& state) { Search(state, false); }
BENCHMARK(BM_SearchDayFromCaptionIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchDayReadingEveryFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvista
