// What cutting frames out of a stream costs: the parser over a recorded
// 25 frames/s multipart stream (640 x 480 pictures) fed in 64 KiB reads, the
// marker scanner over the same bytes, and the frame check; with a plain copy
// of the same bytes as the reference in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "recorder/stream/HTTPInputThread.h"
#include "tests/stream/ScriptedStream.h"
#include "tests/support/JpegFixtures.h"

namespace norvista {
namespace {

// Ten seconds of a multipart camera stream.
const std::string& RecordedStream() {
  static const std::string stream = [] {
    std::vector<std::string> frames;
    for (int i = 0; i < 25; ++i) frames.push_back(testing::MakeJpeg(640, 480, i));
    std::string s = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";
    for (int i = 0; i < 250; ++i) {
      const std::string& f = frames[i % 25];
      s += "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(f.size()) + "\r\n\r\n" + f +
           "\r\n";
    }
    return s;
  }();
  return stream;
}

std::vector<std::string> Reads(const std::string& stream) {
  std::vector<std::string> chunks;
  for (size_t i = 0; i < stream.size(); i += 65536) chunks.push_back(stream.substr(i, 65536));
  return chunks;
}

void RunParser(benchmark::State& state, bool byMarkers) {
  const std::string& stream = RecordedStream();
  const auto reads = Reads(stream);
  size_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::TScriptedStream s(reads);
    state.ResumeTiming();
    for (;;) {
      const int length = byMarkers ? s.Parser().NextFrameByMarkers() : s.Parser().NextFrame();
      if (length <= 0) break;
      benchmark::DoNotOptimize(s.Buffer().Take(length));
      ++frames;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_ParserMultipart(benchmark::State& state) { RunParser(state, false); }
BENCHMARK(BM_ParserMultipart)->Unit(benchmark::kMillisecond);

void BM_MarkerScanner(benchmark::State& state) { RunParser(state, true); }
BENCHMARK(BM_MarkerScanner)->Unit(benchmark::kMillisecond);

// Reference: the same reads appended into a buffer and skipped, no parsing.
void BM_CopyReference(benchmark::State& state) {
  const std::string& stream = RecordedStream();
  const auto reads = Reads(stream);
  for (auto _ : state) {
    TBuffer buffer;
    for (const auto& r : reads) {
      buffer.Append(r.data(), static_cast<std::int32_t>(r.size()));
      benchmark::DoNotOptimize(buffer.Take(buffer.Count()));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_CopyReference)->Unit(benchmark::kMillisecond);

void BM_FrameCheck(benchmark::State& state) {
  std::string frame = testing::MakeJpeg(640, 480, 1);
  frame += "\r\n--";  // as a frame cut without part lengths
  for (auto _ : state)
    benchmark::DoNotOptimize(THTTPInputThread::CheckFrame(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                                          static_cast<std::int32_t>(frame.size())));
}
BENCHMARK(BM_FrameCheck);

}  // namespace
}  // namespace norvista
