/*
 * Builds RGB pixel buffers and compresses them with TurboJPEG at 4:2:0 chroma subsampling through
 * the shared Encode. MakeJpeg draws a gradient with a square placed by the seed, and MakeSolidJpeg
 * fills one colour. FakeJpeg encodes nothing: it sets the start and end markers around filler
 * bytes.
 */
#include "tests/support/JpegFixtures.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace norvista::testing {

namespace {

struct TjDeleter {
  // A tjhandle is a void pointer, so unique_ptr<void> with this deleter destroys the handle on
  // every path, including the throw.
  void operator()(void* h) const { tjDestroy(static_cast<tjhandle>(h)); }
};

std::string Encode(const std::vector<unsigned char>& rgb, int width, int height, int quality) {
  std::unique_ptr<void, TjDeleter> handle(tjInitCompress());
  if (!handle) throw std::runtime_error("tjInitCompress failed");
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means tightly packed rows of width*3 bytes. With jpeg set to null, the library
  // allocates the output buffer, which tjFree releases.
  if (tjCompress2(handle.get(), rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, 0) != 0) {
    tjFree(jpeg);
    throw std::runtime_error(std::string("tjCompress2: ") + tjGetErrorStr2(handle.get()));
  }
  std::string out(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return out;
}

}  // namespace

std::string MakeJpeg(int width, int height, int seed, int quality) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  // The square's side is a quarter of the smaller dimension, at least 1. For 64x48 the side is 12.
  // Seed 1 gives sx = 37 % 52 = 37 and sy = 23 % 36 = 23, and seed 2 gives 74 % 52 = 22 and 46 %
  // 36 = 10.
  const int side = std::max(1, std::min(width, height) / 4);
  const int sx = (seed * 37) % std::max(1, width - side);
  const int sy = (seed * 23) % std::max(1, height - side);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const bool inSquare = x >= sx && x < sx + side && y >= sy && y < sy + side;
      // Red rises across x and green down y, each from 0 to 199, and blue stays at 60. The
      // square's 240 in every channel keeps it lighter than any gradient pixel.
      p[0] = static_cast<unsigned char>(inSquare ? 240 : (x * 200) / std::max(1, width));
      p[1] = static_cast<unsigned char>(inSquare ? 240 : (y * 200) / std::max(1, height));
      p[2] = static_cast<unsigned char>(inSquare ? 240 : 60);
    }
  }
  return Encode(rgb, width, height, quality);
}

std::string MakeSolidJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int quality) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  return Encode(rgb, width, height, quality);
}

std::string FakeJpeg(std::size_t length, char fill) {
  std::string jpeg(length, fill);
  // FF D8 starts a JPEG stream and FF D9 ends it.
  jpeg[0] = '\xFF';
  jpeg[1] = '\xD8';
  jpeg[length - 2] = '\xFF';
  jpeg[length - 1] = '\xD9';
  return jpeg;
}

}  // namespace norvista::testing
