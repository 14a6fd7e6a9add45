// The decoding floor for the side-by-side measurement (scripts/bench-peers.py):
// TurboJPEG's own BGR decode of the frames the fake cameras serve (the fake
// camera's own loop, or with --frames the *.jpg files of a folder, whose size
// is then theirs) at a DCT scale of 1/1 (the whole picture, what exact motion
// analysis needs at the least), 1/2, 1/4 or 1/8, straight into a buffer, with
// nothing else around it. One line: processor time of this thread per frame.
//
// Usage: decode_floor [--frames DIR] WIDTHxHEIGHT [denominator] [seconds]
//   (defaults: denominator 8, 1 second; at most 60 seconds)
#include <time.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/FrameFolder.h"
#include "tools/fakecam/FakeFrames.h"

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 2 && std::string(argv[1]) == "--frames") {
    folder = argv[2];
    argc -= 2;
    argv += 2;
  }
  int width = 0, height = 0;
  if (argc < 2 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "usage: decode_floor [--frames DIR] WIDTHxHEIGHT [denominator] [seconds]\n");
    return 2;
  }
  const int denom = argc > 2 ? std::atoi(argv[2]) : 8;
  double seconds = argc > 3 ? std::atof(argv[3]) : 1.0;
  if (denom != 1 && denom != 2 && denom != 4 && denom != 8) {
    std::fprintf(stderr, "decode_floor: denominator must be 1, 2, 4 or 8\n");
    return 2;
  }
  if (!(seconds > 0)) seconds = 1.0;
  if (seconds > 60) seconds = 60;

  std::vector<std::string> frames;
  if (!folder.empty()) {
    if (!norvista::LoadFrameFolder(folder, frames)) {
      std::fprintf(stderr, "decode_floor: no readable *.jpg frames in %s\n", folder.c_str());
      return 1;
    }
  } else if (!norvista::MakeFakeFrames(width, height, 25, 80, frames).ok()) {
    // The fake camera's own loop: 25 frames at its default quality.
    std::fprintf(stderr, "decode_floor: cannot make the frames\n");
    return 1;
  }
  std::unique_ptr<void, int (*)(tjhandle)> tjOwner(tjInitDecompress(), tjDestroy);
  tjhandle tj = tjOwner.get();
  if (tj == nullptr) return 1;
  if (!folder.empty()) {
    // The files' own size decides; every frame of a folder has the first one's.
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(frames[0].data()),
                            static_cast<unsigned long>(frames[0].size()), &width, &height, &subsampling,
                            &colorspace) != 0) {
      std::fprintf(stderr, "decode_floor: %s: not a JPEG frame\n", folder.c_str());
      return 1;
    }
  }
  const tjscalingfactor scale{1, denom};
  const int outWidth = TJSCALED(width, scale);
  const int outHeight = TJSCALED(height, scale);
  const int pitch = (3 * outWidth + 3) / 4 * 4;
  std::vector<unsigned char> out(static_cast<std::size_t>(pitch) * outHeight);

  const double start = ThreadCpuSeconds();
  long long decoded = 0;
  long long failed = 0;
  // Bounded by the processor time given, checked every loop of frames.
  while (ThreadCpuSeconds() - start < seconds) {
    for (const std::string& frame : frames) {
      if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(frame.data()),
                        static_cast<unsigned long>(frame.size()), out.data(), outWidth, pitch, outHeight, TJPF_BGR,
                        0) != 0)
        ++failed;
      ++decoded;
    }
  }
  const double cpu = ThreadCpuSeconds() - start;
  if (failed > 0) {
    // A frame of another size or a broken one would make the floor meaningless.
    std::fprintf(stderr, "decode_floor: %lld of %lld decodes failed\n", failed, decoded);
    return 1;
  }
  std::size_t bytes = 0;
  for (const std::string& frame : frames) bytes += frame.size();
  std::printf("decode_floor size=%dx%d scale=1/%d frames=%lld cpu_ms/frame=%.4f jpeg_kb=%.1f\n", width, height, denom,
              decoded, cpu * 1000.0 / static_cast<double>(decoded),
              static_cast<double>(bytes) / 1024.0 / static_cast<double>(frames.size()));
  return 0;
}
