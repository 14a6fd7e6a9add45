// Hostile bytes into the picture's JPEG path: the header-only size, a full
// decode and a decode shrunk towards a display size.
#include <cstddef>
#include <cstdint>

#include "recorder/image/CamImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Pictures the picture itself refuses are cheap to try; large ones it
  // accepts cost seconds and hundreds of megabytes each without reaching any
  // code the small ones do not, so the full decode is left to sizes a fuzzer
  // can afford.
  constexpr std::int64_t kAffordablePixels = std::int64_t{1} << 22;
  norvista::TCamImage image;
  int width = 0, height = 0;
  if (!image.JpegSize(data, size, width, height)) {
    image.Decode(data, size);
    return 0;
  }
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  const bool refused = width > norvista::TCamImage::kMaxSide || height > norvista::TCamImage::kMaxSide ||
                       pixels > norvista::TCamImage::kMaxPixels;
  if (refused || pixels <= kAffordablePixels) image.Decode(data, size);
  if (refused || pixels <= 64 * kAffordablePixels) image.Decode(data, size, 160, 120);
  return 0;
}
