// The picture's per-frame work: JPEG header size, decode at camera sizes
// (beside TurboJPEG's own plain decode of the same bytes as the reference),
// decode-and-scale to a 320 x 240 view with and without DCT scaling, and the
// pixel operations a camera may run on every frame.
#include <turbojpeg.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "recorder/image/CamImage.h"
#include "tests/support/JpegFixtures.h"

namespace norvista {
namespace {

// The view is exactly half of 640 x 480 on each side, while 1280 x 720 is four times wider but
// only three times taller, so the two larger sizes cannot reach it by one uniform factor.
constexpr int kViewWidth = 320;
constexpr int kViewHeight = 240;

// One camera frame per size, made once: 640 x 480, 1280 x 720, 1920 x 1080.
const std::string& Jpeg(int width) {
  // Function-local statics are built on first use, and the first call passes through all three
  // declarations. Whichever size a benchmark asks for first, all three fixtures are made before
  // its timed loop.
  static const std::string j640 = testing::MakeJpeg(640, 480, 3);
  static const std::string j1280 = testing::MakeJpeg(1280, 720, 3);
  static const std::string j1920 = testing::MakeJpeg(1920, 1080, 3);
  // Any width other than 1920 or 1280 falls back to the 640 frame. For example, Jpeg(800) returns
  // the 640 x 480 fixture.
  return width == 1920 ? j1920 : width == 1280 ? j1280 : j640;
}

// The returned pointer is only as long-lived as the string; the fixtures returned by Jpeg are
// statics, so it stays valid.
const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Call this after the timed loop, when iterations() is final. One item per iteration makes the
// report show frames per second.
void Label(benchmark::State& state, int width, int height) {
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
  state.SetItemsProcessed(state.iterations());
}

void BM_JpegSize(benchmark::State& state) {
  const std::string& jpeg = Jpeg(640);
  TCamImage image;
  int width = 0, height = 0;
  for (auto _ : state) {
    // Only the header is parsed. The width and height outputs are overwritten on every pass.
    benchmark::DoNotOptimize(image.JpegSize(Bytes(jpeg), jpeg.size(), width, height));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JpegSize);

void BM_Decode(benchmark::State& state) {
  // Both values come from each Args pair. The width picks the fixture; the height only feeds the
  // label.
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::string& jpeg = Jpeg(width);
  TCamImage image;
  for (auto _ : state) {
    // The same image is decoded into on every iteration. DoNotOptimize on its pixels keeps the
    // decode from being dropped.
    image.Decode(Bytes(jpeg), jpeg.size());
    benchmark::DoNotOptimize(image.Bits());
  }
  Label(state, width, height);
}
BENCHMARK(BM_Decode)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

struct TjDeleter {
  void operator()(void* h) const { tjDestroy(static_cast<tjhandle>(h)); }
};

// The reference: TurboJPEG alone, header and plain full decode into a
// buffer kept between frames.
void BM_TurboJpegDecode(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::string& jpeg = Jpeg(width);
  // The deleter hands the handle to tjDestroy when the benchmark returns.
  std::unique_ptr<void, TjDeleter> tj(tjInitDecompress());
  // Sized from the Args, not from the header read in the loop. It matches because Jpeg picks the
  // fixture by the same width, at 3 bytes per BGR pixel.
  std::vector<unsigned char> out(static_cast<std::size_t>(width) * height * 3);
  for (auto _ : state) {
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    tjDecompressHeader3(tj.get(), Bytes(jpeg), jpeg.size(), &w, &h, &subsamp, &colorspace);
    // A pitch of 0 makes TurboJPEG pack the rows tightly, and passing the header's own size means
    // no scaling. Return codes are not checked.
    tjDecompress2(tj.get(), Bytes(jpeg), jpeg.size(), out.data(), w, 0, h, TJPF_BGR, 0);
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, width, height);
}
BENCHMARK(BM_TurboJpegDecode)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Full decode, then nearest-neighbour down to the view.
void BM_DecodeScaleFull(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::string& jpeg = Jpeg(width);
  TCamImage decoded, view;
  // The view is sized once outside the loop, so each iteration times only the decode and the
  // scale.
  view.SetSize(kViewWidth, kViewHeight);
  for (auto _ : state) {
    decoded.Decode(Bytes(jpeg), jpeg.size());
    decoded.ScaleInto(view);
    benchmark::DoNotOptimize(view.Bits());
  }
  Label(state, width, height);
}
BENCHMARK(BM_DecodeScaleFull)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Decode shrunk by the DCT towards the view, then nearest-neighbour the rest
// of the way when the shrunk picture is not the view's size already.
void BM_DecodeScaleDct(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const std::string& jpeg = Jpeg(width);
  TCamImage decoded, view;
  view.SetSize(kViewWidth, kViewHeight);
  for (auto _ : state) {
    decoded.Decode(Bytes(jpeg), jpeg.size(), kViewWidth, kViewHeight);
    // When the shrunk decode already has the view's size, the nearest-neighbour pass is skipped
    // and that case times the decode alone.
    if (decoded.Width() != kViewWidth || decoded.Height() != kViewHeight) decoded.ScaleInto(view);
    benchmark::DoNotOptimize(view.Bits());
  }
  Label(state, width, height);
}
BENCHMARK(BM_DecodeScaleDct)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// A decoded 640 x 480 frame for the pixel operations.
void DecodedFrame(TCamImage& image) {
  const std::string& jpeg = Jpeg(640);
  image.Decode(Bytes(jpeg), jpeg.size());
}

void BM_ScaleInto(benchmark::State& state) {
  TCamImage frame, view;
  DecodedFrame(frame);
  view.SetSize(kViewWidth, kViewHeight);
  for (auto _ : state) {
    frame.ScaleInto(view);
    benchmark::DoNotOptimize(view.Bits());
  }
  state.SetLabel("640x480 -> 320x240");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleInto)->Unit(benchmark::kMicrosecond);

void BM_Rotate(benchmark::State& state) {
  TCamImage frame;
  DecodedFrame(frame);
  const double degrees = static_cast<double>(state.range(0));
  for (auto _ : state) {
    // The rotation works on the same frame in place, so each iteration starts from the previous
    // iteration's result rather than from the decoded picture.
    frame.Rotate(frame.Width() / 2, frame.Height() / 2, degrees);
    benchmark::DoNotOptimize(frame.Bits());
  }
  state.SetLabel("640x480");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rotate)->Arg(180)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_MirrorLeftRight(benchmark::State& state) {
  TCamImage frame;
  DecodedFrame(frame);
  for (auto _ : state) {
    // Mirroring in place twice restores the original, so the pixels alternate between two layouts
    // across iterations.
    frame.MirrorLeftRight();
    benchmark::DoNotOptimize(frame.Bits());
  }
  state.SetLabel("640x480");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MirrorLeftRight)->Unit(benchmark::kMicrosecond);

void BM_MirrorTopBottom(benchmark::State& state) {
  TCamImage frame;
  DecodedFrame(frame);
  for (auto _ : state) {
    frame.MirrorTopBottom();
    benchmark::DoNotOptimize(frame.Bits());
  }
  state.SetLabel("640x480");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MirrorTopBottom)->Unit(benchmark::kMicrosecond);

void BM_Assign(benchmark::State& state) {
  TCamImage frame, copy;
  DecodedFrame(frame);
  for (auto _ : state) {
    // The same destination is reused each time, so the copy targets an image that already holds a
    // 640 x 480 picture after the first pass.
    copy.Assign(frame);
    benchmark::DoNotOptimize(copy.Bits());
  }
  state.SetLabel("640x480");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Assign)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace norvista
