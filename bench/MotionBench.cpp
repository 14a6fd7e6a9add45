// One motion analysis of a 320 x 240 and of a 640 x 480 picture (the default
// 64 x 48 grid), with the outlines on and off, against a plain pass that only
// sums the blue, green and red bytes of the same picture row by row. The two
// pictures taken in turn differ in every segment, so with outlines on every
// segment is outlined: the dearest case.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "common/Clock.h"
#include "recorder/image/CamImage.h"
#include "recorder/motion/MotionDetector.h"

namespace norvista {
namespace {

// A noisy picture, `lift` added to every byte (up to 255).
void MakePicture(TCamImage& image, int width, int height, int lift) {
  image.SetSize(width, height);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 150);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.Row(y);
    for (int i = 0; i < 3 * width; ++i) {
      const int v = byte(random) + lift;
      p[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

void BM_Analyze(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 3 / 4;
  TCamImage pictures[2];
  MakePicture(pictures[0], width, height, 0);
  MakePicture(pictures[1], width, height, 80);
  TManualClock clock;
  TMotionDetector detector(clock);
  detector.SetShowMotionInfo(state.range(1) != 0);
  detector.SetMaxIntensity(100);
  int turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detector.Analyze(&pictures[turn]));
    turn ^= 1;
  }
  state.counters["intensity"] = detector.Intensity();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(3 * width * height));
}
BENCHMARK(BM_Analyze)->ArgNames({"width", "outlines"})->ArgsProduct({{320, 640}, {0, 1}});

// The least any analysis must do: read every pixel once, keeping three sums.
void BM_SumReference(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 3 / 4;
  TCamImage pictures[2];
  MakePicture(pictures[0], width, height, 0);
  MakePicture(pictures[1], width, height, 80);
  int turn = 0;
  for (auto _ : state) {
    const TCamImage& image = pictures[turn];
    std::uint64_t blue = 0;
    std::uint64_t green = 0;
    std::uint64_t red = 0;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* p = image.Row(y);
      std::uint32_t b = 0;
      std::uint32_t g = 0;
      std::uint32_t r = 0;
      for (const std::uint8_t* end = p + 3 * width; p != end; p += 3) {
        b += p[0];
        g += p[1];
        r += p[2];
      }
      blue += b;
      green += g;
      red += r;
    }
    benchmark::DoNotOptimize(blue);
    benchmark::DoNotOptimize(green);
    benchmark::DoNotOptimize(red);
    turn ^= 1;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(3 * width * height));
}
BENCHMARK(BM_SumReference)->ArgName("width")->Arg(320)->Arg(640);

}  // namespace
}  // namespace norvista
