// Small helpers the picture tests share: reading and writing one pixel by
// column and memory row, and a picture whose every pixel tells where it is.
#pragma once

#include <array>
#include <cstdint>

#include "recorder/image/CamImage.h"

namespace norvista::testing {

using TBgr = std::array<std::uint8_t, 3>;

inline TBgr PixelAt(const TCamImage& image, int column, int memoryRow) {
  const std::uint8_t* p = image.Row(memoryRow) + 3 * column;
  return {p[0], p[1], p[2]};
}

inline void SetPixel(TCamImage& image, int column, int memoryRow, TBgr bgr) {
  std::uint8_t* p = image.Row(memoryRow) + 3 * column;
  p[0] = bgr[0];
  p[1] = bgr[1];
  p[2] = bgr[2];
}

// The colour that names (column, memoryRow), unique for columns below 4096
// and rows below 2048, never black.
inline TBgr Where(int column, int memoryRow) {
  return {static_cast<std::uint8_t>(column & 0xFF), static_cast<std::uint8_t>(memoryRow & 0xFF),
          static_cast<std::uint8_t>(0x80 | ((column >> 8) & 0x0F) << 3 | ((memoryRow >> 8) & 0x07))};
}

inline void FillWithPlaces(TCamImage& image) {
  for (int r = 0; r < image.Height(); ++r)
    for (int c = 0; c < image.Width(); ++c) SetPixel(image, c, r, Where(c, r));
}

inline constexpr TBgr kBlack{0, 0, 0};

}  // namespace norvista::testing
