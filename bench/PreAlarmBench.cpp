// The pre-alarm buffer at 25 frames/s with a 60 s window: each Add copies a
// 50 KB frame and evicts the one that fell out of the window. Reference: a
// plain copy of the same bytes into a fresh allocation.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/Clock.h"
#include "recorder/recording/PreRecordingBuffer.h"

namespace norvista {
namespace {

void BM_PreAlarmAdd25fps60s(benchmark::State& state) {
  TManualClock clock;
  TPreRecordingBuffer buffer(clock);
  buffer.SetTimeLimit(60'000);
  buffer.SetSizeLimit(1'073'741'824);
  const std::vector<std::uint8_t> frame(50'000, 0x5A);
  // Fill the window first, so every measured Add also evicts.
  for (int i = 0; i < 25 * 60 + 1; ++i) {
    buffer.Add(frame.data(), static_cast<std::int32_t>(frame.size()));
    clock.Advance(40);
  }
  for (auto _ : state) {
    buffer.Add(frame.data(), static_cast<std::int32_t>(frame.size()));
    clock.Advance(40);
  }
  state.counters["frames"] = buffer.Count();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_PreAlarmAdd25fps60s);

void BM_CopyReference(benchmark::State& state) {
  const std::vector<std::uint8_t> frame(50'000, 0x5A);
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(frame.begin(), frame.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_CopyReference);

}  // namespace
}  // namespace norvista
