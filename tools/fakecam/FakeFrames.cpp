/*
 * Builds the fake camera's looping JPEG frames and picks a cut length for truncated ones. Each
 * frame is painted into an RGB canvas as a gradient, a square placed on an ellipse by the frame's
 * index, and the frame number in blocks. It is then compressed with TurboJPEG through one
 * compressor handle reused for the whole loop. The encoded frames collect in a local vector and
 * replace the caller's only on full success, so any failure returns with the output cleared.
 * FakeFrameCut works on one finished frame, walking its marker segments to choose a length inside
 * the compressed data.
 */
#include "tools/fakecam/FakeFrames.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace norvista {

namespace {

// Deleter for the compressor handle, so every early return in MakeFakeFrames destroys it.
struct TTurboJpegCloser {
  void operator()(void* handle) const { tjDestroy(static_cast<tjhandle>(handle)); }
};
// Deleter for the buffer tjCompress2 allocates; the buffer is taken over right after each call,
// also when the call failed.
struct TTurboJpegFree {
  void operator()(unsigned char* bytes) const { tjFree(bytes); }
};

// Digits 0..9 as 3 x 5 blocks, rows from the top, the leftmost block in the
// highest of the three bits.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigitRows = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

// A width x height picture of packed RGB bytes, three per pixel, rows from the top, all zero at
// construction.
class TCanvas {
 public:
  TCanvas(int width, int height)
      : m_width(width), m_height(height), m_rgb(static_cast<std::size_t>(width) * height * 3) {}

  // Clips the rectangle to the canvas, so a box running off an edge is drawn only in part: a
  // negative x0 or y0 starts at 0, and a box wholly outside draws nothing.
  void Fill(int x0, int y0, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int x1 = std::min(m_width, x0 + w);
    const int y1 = std::min(m_height, y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y) {
      for (int x = std::max(0, x0); x < x1; ++x) Set(x, y, r, g, b);
    }
  }
  // No bounds check: the caller keeps x in 0..width-1 and y in 0..height-1, as Fill does by
  // clipping.
  void Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &m_rgb[(static_cast<std::size_t>(y) * m_width + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
  const std::uint8_t* Data() const { return m_rgb.data(); }

 private:
  int m_width;
  int m_height;
  std::vector<std::uint8_t> m_rgb;
};

// Draws a dark box in the top-left corner with one blank block of margin, then each digit as 3 x 5
// blocks of cell pixels with one blank column between digits. For number 12 and cell 10: boxWidth
// is (2*4+1)*10 = 90, the box is 100 wide and 70 high, and the digits start at x 10 and 50. The
// number must not be negative, since each character indexes the digit table.
void DrawNumber(TCanvas& canvas, int number, int cell) {
  const std::string digits = std::to_string(number);
  const int boxWidth = (static_cast<int>(digits.size()) * 4 + 1) * cell;
  canvas.Fill(0, 0, boxWidth + cell, 7 * cell, 16, 16, 16);
  int x = cell;
  for (const char d : digits) {
    const auto& rows = kDigitRows[static_cast<std::size_t>(d - '0')];
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if ((rows[static_cast<std::size_t>(row)] >> (2 - col)) & 1) {
          canvas.Fill(x + col * cell, cell + row * cell, cell, cell, 255, 255, 255);
        }
      }
    }
    // Three block columns of digit plus one of spacing.
    x += 4 * cell;
  }
}

}  // namespace

TStatus MakeFakeFrames(int width, int height, int count, int quality, std::vector<std::string>& out) {
  out.clear();
  if (width < 16 || width > 8192 || height < 16 || height > 8192) {
    return TStatus::Error(TErrorKind::Argument, "picture size must be 16..8192 a side");
  }
  if (count < 1 || count > 1000) return TStatus::Error(TErrorKind::Argument, "frame count must be 1..1000");
  // Out-of-range quality is clamped, not refused: 0 encodes at 1 and 150 at 100.
  quality = std::clamp(quality, 1, 100);

  std::unique_ptr<void, TTurboJpegCloser> compressor(tjInitCompress());
  if (!compressor) return TStatus::Error(TErrorKind::System, "tjInitCompress failed");

  // The square is a fifth of the shorter side, at least 4 pixels. The number's block grows with
  // the height: 2 pixels up to height 143, 10 at height 480.
  const int side = std::max(4, std::min(width, height) / 5);
  const int cell = std::max(2, height / 48);
  constexpr double kTwoPi = 6.283185307179586;
  std::vector<std::string> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    TCanvas canvas(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Red rises to the right and green downwards, each in 40..199 because x < width: at width
        // 640, x 320 gives 40 + 320*160/640 = 120.
        canvas.Set(x, y, static_cast<std::uint8_t>(40 + x * 160 / width),
                   static_cast<std::uint8_t>(40 + y * 160 / height), 90);
      }
    }
    // The square goes once round an ellipse over the loop, so the last frame
    // leads smoothly into the first.
    const double angle = kTwoPi * i / count;
    // The offset stays within 0.05..0.95 of the free room, so the square never leaves the picture:
    // at angle 0 on 640x480 with side 96, x0 = 544*0.95 = 516.
    const int x0 = static_cast<int>((width - side) * (0.5 + 0.45 * std::cos(angle)));
    const int y0 = static_cast<int>((height - side) * (0.5 + 0.45 * std::sin(angle)));
    canvas.Fill(x0, y0, side, side, 250, 250, 210);
    DrawNumber(canvas, i, cell);

    unsigned char* raw = nullptr;
    unsigned long size = 0;
    // Pitch 0 lets TurboJPEG take each row as width*3 bytes, matching the canvas.
    const int rc = tjCompress2(compressor.get(), canvas.Data(), width, 0, height, TJPF_RGB, &raw, &size, TJSAMP_420,
                               quality, TJFLAG_FASTDCT);
    // Owned before rc is checked, so the buffer is freed on the failure path as well.
    std::unique_ptr<unsigned char, TTurboJpegFree> jpeg(raw);
    if (rc != 0) {
      return TStatus::Error(TErrorKind::System, std::string("tjCompress2: ") + tjGetErrorStr2(compressor.get()));
    }
    frames.emplace_back(reinterpret_cast<const char*>(jpeg.get()), size);
  }
  // Only here does `out` receive frames; every earlier return leaves it as the clear above made
  // it.
  out = std::move(frames);
  return TStatus::Ok();
}

std::size_t FakeFrameCut(std::string_view jpeg) {
  const std::size_t size = jpeg.size();
  // Tiny inputs are just halved: 3 bytes give 1, 0 bytes give 0.
  if (size < 4) return size / 2;
  // Walk the marker segments to the end of the start-of-scan header; past it
  // the compressed data never holds an end marker, so a cut there loses it.
  std::size_t scanStart = 2;
  // Starts after the two-byte start-of-image marker.
  std::size_t pos = 2;
  while (pos + 4 <= size) {
    // A byte that does not begin a marker ends the walk, leaving scanStart at 2.
    if (static_cast<unsigned char>(jpeg[pos]) != 0xFF) break;
    const auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
    // A repeated 0xFF is fill before a marker; stepping one byte reaches the real marker.
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    // Big-endian segment length, which counts its own two bytes but not the marker.
    const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[pos + 2])) << 8) |
                               static_cast<unsigned char>(jpeg[pos + 3]);
    if (marker == 0xDA) {
      // The first byte of compressed data follows the scan header.
      scanStart = pos + 2 + length;
      break;
    }
    pos += 2 + length;
  }
  // The cut is the larger of half the size and one byte past the scan header, held in 1..size-2,
  // so the last two bytes are always dropped. For a 10000-byte frame whose scan data starts at
  // 620: max(5000, 621) = 5000.
  return std::clamp<std::size_t>(std::max(size / 2, scanStart + 1), 1, size - 2);
}

}  // namespace norvista
