// The picture of one frame: 24-bit blue-green-red pixels, rows padded to a
// multiple of 4 bytes, that a frame is decoded into, analysed pixel by pixel,
// drawn on, mirrored, rotated, scaled and finally shown.
//
// The pixel block is stored top-down in memory (so the JPEG decoder and the
// drawing surface use it as it is), and the row table turns it around: Row(0)
// is the LOWEST picture row, Row(Height()-1) the top one. Every algorithm
// below is written in those memory rows, bottom first.
//
// A picture is used by one thread at a time. It owns its pixel block and its
// JPEG decoder handle. Drawing on it goes through the Qt-side canvas
// (recorder/image/qt), which paints on the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvista {

class TCamImage {
 public:
  // Pictures larger than this are refused before anything is allocated.
  static constexpr int kMaxSide = 16384;
  static constexpr std::int64_t kMaxPixels = 100'000'000;

  TCamImage();
  ~TCamImage();
  TCamImage(const TCamImage&) = delete;
  TCamImage& operator=(const TCamImage&) = delete;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // 3 x width rounded up to a multiple of 4.
  int Stride() const { return m_stride; }
  int Padding() const { return m_stride - 3 * m_width; }
  std::size_t ImageSize() const { return static_cast<std::size_t>(m_stride) * m_height; }

  // The pixel block, top picture row first.
  std::uint8_t* Bits() { return m_bits.data(); }
  const std::uint8_t* Bits() const { return m_bits.data(); }
  // Memory row r: 0 is the lowest picture row.
  std::uint8_t* Row(int r) { return m_rows[r]; }
  const std::uint8_t* Row(int r) const { return m_rows[r]; }

  // Nothing when both are unchanged; else a new black block. Sizes outside
  // 0..kMaxSide (or above kMaxPixels) are refused: false, picture unchanged.
  bool SetSize(int width, int height);

  // Decodes a JPEG from memory into this picture. False and the picture
  // unchanged when the header cannot be read or the picture is too large; a
  // failure further in (a truncated or damaged frame) keeps what was decoded
  // so far and still answers true, the picture having the header's size.
  //
  // With minWidth and minHeight both > 0 and the picture at least twice that
  // in both directions, the decoder shrinks it by 1/2, 1/4 or 1/8 while
  // decoding: the smallest of these whose result is still at least
  // minWidth x minHeight (the caller then scales the rest of the way).
  bool Decode(const std::uint8_t* jpeg, std::size_t length, int minWidth = 0, int minHeight = 0);
  // The same, shrunk by exactly 1/denominator (2, 4 or 8) while decoding:
  // the picture is then ceil(width / denominator) x ceil(height /
  // denominator). Any other denominator decodes the whole picture.
  bool DecodeShrunk(const std::uint8_t* jpeg, std::size_t length, int denominator);
  // Width and height from the JPEG header alone; false when the length is
  // below 4 or the header cannot be read.
  bool JpegSize(const std::uint8_t* jpeg, std::size_t length, int& width, int& height);

  // Same size as `source`, whole pixel block copied.
  void Assign(const TCamImage& source);
  // Exchanges the pixels (size and block) with `other`; each keeps its own
  // decoder. Hands a picture between threads without copying it.
  void Swap(TCamImage& other) noexcept;
  // Nearest-neighbour scaling into `dest`, which already has its size.
  void ScaleInto(TCamImage& dest) const;
  // Lowers each colour byte by 50 (not below 0) of the pixels at column x
  // and picture row t (0 = top) with left < x < right and top < t + 1 <
  // bottom.
  void DarkenRect(int left, int top, int right, int bottom);
  void MirrorLeftRight();
  void MirrorTopBottom();
  // Turns the picture about (cx, cy) (cy counted in memory rows from the
  // bottom) by `degrees`, counter-clockwise on screen, keeping its size;
  // pixels whose source falls outside stay black. Sources are taken in 16.16
  // fixed point and floored to whole pixels, so a source a fraction left of
  // or below the picture is outside, like one past its right or top edge.
  void Rotate(int cx, int cy, double degrees);

  // Reads a bottom-up bitmap file of 1, 4, 8, 16, 24 or 32 bits per pixel
  // into this picture: uncompressed (16 bits as 5-5-5), or 16 and 32 bits
  // with colour bit fields. False when the file cannot be read or is of
  // another kind; the picture may already have the file's size then.
  bool LoadBitmapFile(const std::string& path);

 private:
  void RebuildRows();
  // Decode and DecodeShrunk: a denominator above 1 is the shrink, else the
  // minimum size chooses it.
  bool DecodeWith(const std::uint8_t* jpeg, std::size_t length, int minWidth, int minHeight, int denominator);
  void* Decompressor();

  int m_width = 0;
  int m_height = 0;
  int m_stride = 0;
  // ImageSize() bytes of pixels, then a few bytes of slack so any pixel can
  // be read as one 4-byte word.
  std::vector<std::uint8_t> m_bits;
  std::vector<std::uint8_t*> m_rows;
  // Rotation's target block, kept between frames so a rotating camera does
  // not allocate a new block for every frame.
  std::vector<std::uint8_t> m_scratch;
  struct TTjHandle;
  std::unique_ptr<TTjHandle> m_tj;
};

}  // namespace norvista
