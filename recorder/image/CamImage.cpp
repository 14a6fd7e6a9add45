#include "recorder/image/CamImage.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>

namespace norvista {

// The decoder handle, destroyed with the picture.
struct TCamImage::TTjHandle {
  explicit TTjHandle(tjhandle h) : handle(h) {}
  ~TTjHandle() {
    if (handle) tjDestroy(handle);
  }
  TTjHandle(const TTjHandle&) = delete;
  TTjHandle& operator=(const TTjHandle&) = delete;
  tjhandle handle;
};

namespace {

constexpr int kStrideAlign = 4;
// Bytes kept after the pixel block, so that the last pixel of the lowest row
// can be read as one 4-byte word like every other pixel.
constexpr std::size_t kSlack = 4;

// One pixel moved as a 4-byte word: the fourth byte read is the next pixel's
// (or padding, or slack), and the fourth byte written lands in the next
// pixel, which is written after it. The last pixel of a row is moved with
// Copy3 so nothing outside the row changes.
inline void Copy4(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint32_t v;
  std::memcpy(&v, src, 4);
  std::memcpy(dst, &v, 4);
}
inline void Copy3(std::uint8_t* dst, const std::uint8_t* src) {
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
}

int StrideFor(int width) { return (3 * width + kStrideAlign - 1) / kStrideAlign * kStrideAlign; }

bool SizeAllowed(std::int64_t width, std::int64_t height) {
  return width >= 0 && height >= 0 && width <= TCamImage::kMaxSide && height <= TCamImage::kMaxSide &&
         width * height <= TCamImage::kMaxPixels;
}

// Progressive pictures with absurd numbers of scans are a known way to make
// the decoder spin; partial pictures (warnings) are still wanted.
constexpr int kDecodeFlags = TJFLAG_LIMITSCANS;

// The DCT shrink factor for a picture of width x height that must still be
// at least minWidth x minHeight: the smallest of 1/2, 1/4, 1/8 that fits, or
// none (1/1) when the picture is not at least twice the minimum.
tjscalingfactor ChooseScale(int width, int height, int minWidth, int minHeight) {
  tjscalingfactor best{1, 1};
  if (minWidth <= 0 || minHeight <= 0) return best;
  if (static_cast<std::int64_t>(width) < 2 * static_cast<std::int64_t>(minWidth) ||
      static_cast<std::int64_t>(height) < 2 * static_cast<std::int64_t>(minHeight))
    return best;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  if (!factors) return best;
  int bestDenom = 1;
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num != 1 || (f.denom != 2 && f.denom != 4 && f.denom != 8)) continue;
    if (f.denom <= bestDenom) continue;
    if (TJSCALED(width, f) >= minWidth && TJSCALED(height, f) >= minHeight) {
      best = f;
      bestDenom = f.denom;
    }
  }
  return best;
}

// Narrows [xBegin, xEnd) to the x with 0 <= start + x * step < limit.
void InsideSpan(std::int64_t start, std::int64_t step, std::int64_t limit, std::int64_t& xBegin, std::int64_t& xEnd) {
  // floor(a / b) and ceil(a / b) for b > 0.
  auto floorDiv = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  auto ceilDiv = [&](std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); };
  if (step == 0) {
    if (start < 0 || start >= limit) xEnd = xBegin;
    return;
  }
  std::int64_t lo, hi;  // x in [lo, hi)
  if (step > 0) {
    lo = ceilDiv(-start, step);
    hi = ceilDiv(limit - start, step);
  } else {
    lo = floorDiv(start - limit, -step) + 1;
    hi = floorDiv(start, -step) + 1;
  }
  xBegin = std::max(xBegin, lo);
  xEnd = std::min(xEnd, hi);
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// One colour of a 16- or 32-bit bitmap pixel: its bits, taken out and
// stretched onto 0..255 (all bits clear stay 0, all set give 255). An empty
// mask gives 0.
struct TChannelMask {
  explicit TChannelMask(std::uint32_t m) : mask(m), shift(m == 0 ? 0 : std::countr_zero(m)), top(m >> shift) {}
  std::uint8_t Of(std::uint32_t pixel) const {
    if (top == 0) return 0;
    const std::uint64_t value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
  }
  std::uint32_t mask;
  int shift;
  std::uint32_t top;
};

// Writes a pixel of red, green and blue masks as blue, green, red.
void PutMasked(std::uint8_t* dst, std::uint32_t pixel, const std::array<TChannelMask, 3>& masks) {
  dst[0] = masks[2].Of(pixel);
  dst[1] = masks[1].Of(pixel);
  dst[2] = masks[0].Of(pixel);
}

}  // namespace

TCamImage::TCamImage() = default;
TCamImage::~TCamImage() = default;

void TCamImage::RebuildRows() {
  m_rows.resize(static_cast<std::size_t>(m_height));
  std::uint8_t* top = m_bits.data();
  for (int r = 0; r < m_height; ++r) m_rows[r] = top + static_cast<std::size_t>(m_height - 1 - r) * m_stride;
}

bool TCamImage::SetSize(int width, int height) {
  if (!SizeAllowed(width, height)) return false;
  if (width == m_width && height == m_height) return true;
  const int stride = StrideFor(width);
  m_bits.assign(static_cast<std::size_t>(stride) * height + kSlack, 0);
  m_width = width;
  m_height = height;
  m_stride = stride;
  RebuildRows();
  return true;
}

void* TCamImage::Decompressor() {
  if (!m_tj) {
    auto handle = std::make_unique<TTjHandle>(tjInitDecompress());
    if (!handle->handle) return nullptr;
    m_tj = std::move(handle);
  }
  return m_tj->handle;
}

bool TCamImage::JpegSize(const std::uint8_t* jpeg, std::size_t length, int& width, int& height) {
  if (!jpeg || length < 4 || length > std::numeric_limits<unsigned long>::max()) return false;
  tjhandle tj = Decompressor();
  if (!tj) return false;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(length), &w, &h, &subsamp, &colorspace) != 0)
    return false;
  width = w;
  height = h;
  return true;
}

bool TCamImage::Decode(const std::uint8_t* jpeg, std::size_t length, int minWidth, int minHeight) {
  return DecodeWith(jpeg, length, minWidth, minHeight, 1);
}

bool TCamImage::DecodeShrunk(const std::uint8_t* jpeg, std::size_t length, int denominator) {
  return DecodeWith(jpeg, length, 0, 0, denominator == 2 || denominator == 4 || denominator == 8 ? denominator : 1);
}

bool TCamImage::DecodeWith(const std::uint8_t* jpeg, std::size_t length, int minWidth, int minHeight, int denominator) {
  int width = 0, height = 0;
  if (!JpegSize(jpeg, length, width, height)) return false;
  // The header alone decides whether the picture is too large, before the
  // pixel block or the decoder allocates anything for it.
  if (width <= 0 || height <= 0 || !SizeAllowed(width, height)) return false;
  const tjscalingfactor scale =
      denominator > 1 ? tjscalingfactor{1, denominator} : ChooseScale(width, height, minWidth, minHeight);
  const int outWidth = TJSCALED(width, scale);
  const int outHeight = TJSCALED(height, scale);
  if (!SetSize(outWidth, outHeight)) return false;
  // A failure from here on is not reported: what was decoded stays.
  tjDecompress2(m_tj->handle, jpeg, static_cast<unsigned long>(length), Bits(), outWidth, m_stride, outHeight, TJPF_BGR,
                kDecodeFlags);
  return true;
}

void TCamImage::Assign(const TCamImage& source) {
  if (&source == this) return;
  if (!SetSize(source.m_width, source.m_height)) return;
  std::memcpy(m_bits.data(), source.m_bits.data(), ImageSize());
}

void TCamImage::Swap(TCamImage& other) noexcept {
  std::swap(m_width, other.m_width);
  std::swap(m_height, other.m_height);
  std::swap(m_stride, other.m_stride);
  m_bits.swap(other.m_bits);
  m_rows.swap(other.m_rows);
}

void TCamImage::ScaleInto(TCamImage& dest) const {
  if (&dest == this) return;
  const int dw = dest.m_width, dh = dest.m_height;
  if (dw == 0 || dh == 0 || m_width == 0 || m_height == 0) return;
  // 16.16 steps, the first sample half a step in.
  const std::int64_t sx = static_cast<std::int64_t>(m_width) * 65536 / dw;
  const std::int64_t sy = static_cast<std::int64_t>(m_height) * 65536 / dh;
  std::vector<int> columnOffset(static_cast<std::size_t>(dw));
  for (int i = 0; i < dw; ++i) columnOffset[i] = 3 * static_cast<int>((sx / 2 + i * sx) >> 16);
  const int* offsets = columnOffset.data();
  const int last = dw - 1;
  for (int j = 0; j < dh; ++j) {
    const std::uint8_t* src = m_rows[static_cast<std::size_t>((sy / 2 + j * sy) >> 16)];
    std::uint8_t* dst = dest.m_rows[j];
    for (int i = 0; i < last; ++i, dst += 3) Copy4(dst, src + offsets[i]);
    Copy3(dst, src + offsets[last]);
  }
}

void TCamImage::DarkenRect(int left, int top, int right, int bottom) {
  // Columns left < x < right, picture rows (from the top) top < t + 1 < bottom.
  const std::int64_t x0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(left) + 1);
  const std::int64_t x1 = std::min<std::int64_t>(m_width, right);  // exclusive
  const std::int64_t t0 = std::max<std::int64_t>(0, top);
  const std::int64_t t1 = std::min<std::int64_t>(m_height, static_cast<std::int64_t>(bottom) - 1);  // exclusive
  if (x0 >= x1 || t0 >= t1) return;
  for (std::int64_t t = t0; t < t1; ++t) {
    std::uint8_t* p = m_rows[static_cast<std::size_t>(m_height - 1 - t)] + 3 * x0;
    std::uint8_t* const end = p + 3 * (x1 - x0);
    for (; p != end; ++p) *p = *p > 50 ? static_cast<std::uint8_t>(*p - 50) : 0;
  }
}

void TCamImage::MirrorLeftRight() {
  if (m_width < 2) return;
  const std::size_t rowBytes = static_cast<std::size_t>(3) * m_width;
  // Each row is copied out whole and written back from its end.
  std::vector<std::uint8_t> temp(rowBytes + kSlack);
  for (int r = 0; r < m_height; ++r) {
    std::uint8_t* dst = m_rows[r];
    std::memcpy(temp.data(), dst, rowBytes);
    const std::uint8_t* src = temp.data() + rowBytes - 3;
    for (int x = 1; x < m_width; ++x, dst += 3, src -= 3) Copy4(dst, src);
    Copy3(dst, src);
  }
}

void TCamImage::MirrorTopBottom() {
  const std::size_t rowBytes = static_cast<std::size_t>(3) * m_width;
  if (rowBytes == 0 || m_height < 2) return;
  std::vector<std::uint8_t> temp(rowBytes);
  for (int r = 0, s = m_height - 1; r < s; ++r, --s) {
    std::memcpy(temp.data(), m_rows[r], rowBytes);
    std::memcpy(m_rows[r], m_rows[s], rowBytes);
    std::memcpy(m_rows[s], temp.data(), rowBytes);
  }
}

void TCamImage::Rotate(int cx, int cy, double degrees) {
  if (m_width == 0 || m_height == 0 || !std::isfinite(degrees)) return;
  const double radians = degrees * (std::numbers::pi / 180.0);
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  // Source position of destination (x, y), in 16.16:
  //   column = c*(x-cx) + s*(y-cy) + cx,  row = -s*(x-cx) + c*(y-cy) + cy.
  // Along a row x grows by one, so the column moves by c and the row by -s.
  const std::int64_t stepCol = std::llround(c * 65536.0);
  const std::int64_t stepRow = std::llround(-s * 65536.0);
  // Centres far outside any picture would overflow the fixed point; every
  // source then falls outside and the picture turns black.
  constexpr double kLimit = 1e12;

  // Every pixel of the new block is written (black where the source falls
  // outside), so the reused block needs no clearing first.
  std::vector<std::uint8_t>& out = m_scratch;
  out.resize(m_bits.size());
  const int padding = Padding();
  for (int y = 0; y < m_height; ++y) {
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(m_height - 1 - y) * m_stride;
    std::memset(dst + 3 * static_cast<std::size_t>(m_width), 0, padding);
    const double col0 = (c * (0.0 - cx) + s * (static_cast<double>(y) - cy) + cx) * 65536.0;
    const double row0 = (-s * (0.0 - cx) + c * (static_cast<double>(y) - cy) + cy) * 65536.0;
    if (!(std::fabs(col0) < kLimit && std::fabs(row0) < kLimit)) {
      std::memset(dst, 0, 3 * static_cast<std::size_t>(m_width));
      continue;
    }
    const std::int64_t col = std::llround(col0);
    const std::int64_t row = std::llround(row0);
    // The columns x whose source lies inside, found once per row, so the
    // pixel loop needs no test. Whole pixels are taken by an arithmetic shift
    // (flooring), so a source just left of or below the picture
    // (-1 < value < 0) counts as outside, as one just right of or above it
    // does.
    std::int64_t xBegin = 0, xEnd = m_width;
    InsideSpan(col, stepCol, static_cast<std::int64_t>(m_width) << 16, xBegin, xEnd);
    InsideSpan(row, stepRow, static_cast<std::int64_t>(m_height) << 16, xBegin, xEnd);
    if (xBegin >= xEnd) {
      std::memset(dst, 0, 3 * static_cast<std::size_t>(m_width));
      continue;
    }
    std::memset(dst, 0, 3 * static_cast<std::size_t>(xBegin));
    std::memset(dst + 3 * xEnd, 0, 3 * static_cast<std::size_t>(m_width - xEnd));
    std::int64_t c16 = col + xBegin * stepCol;
    std::int64_t r16 = row + xBegin * stepRow;
    std::uint8_t* p = dst + 3 * xBegin;
    const std::int64_t last = xEnd - 1;
    for (std::int64_t x = xBegin; x < last; ++x, p += 3, c16 += stepCol, r16 += stepRow)
      Copy4(p, m_rows[r16 >> 16] + 3 * (c16 >> 16));
    Copy3(p, m_rows[r16 >> 16] + 3 * (c16 >> 16));
  }
  m_bits.swap(out);
  RebuildRows();
}

bool TCamImage::LoadBitmapFile(const std::string& path) {
  constexpr std::size_t kFileHeader = 14;
  // The largest info header (124 bytes) and a colour table of 256 entries.
  constexpr std::size_t kMaxInfo = 124 + 256 * 4;
  constexpr std::uint32_t kUncompressed = 0;
  constexpr std::uint32_t kBitFields = 3;

  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff fileSize = in.tellg();
  in.seekg(0, std::ios::beg);
  if (fileSize < 0 || !in) return false;

  std::array<std::uint8_t, kFileHeader> fileHeader{};
  if (!in.read(reinterpret_cast<char*>(fileHeader.data()), fileHeader.size())) return false;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
  const std::uint32_t pixelOffset = Le32(&fileHeader[10]);

  std::array<std::uint8_t, kMaxInfo> info{};
  in.read(reinterpret_cast<char*>(info.data()), info.size());
  const std::size_t infoRead = static_cast<std::size_t>(in.gcount());
  in.clear();
  if (infoRead < 40) return false;
  const std::uint32_t infoSize = Le32(&info[0]);
  if (infoSize < 40 || infoSize > 124 || infoSize > infoRead) return false;
  const std::int32_t width = static_cast<std::int32_t>(Le32(&info[4]));
  const std::int32_t height = static_cast<std::int32_t>(Le32(&info[8]));
  const int bpp = Le16(&info[14]);
  const std::uint32_t compression = Le32(&info[16]);
  const std::uint32_t colorsUsed = Le32(&info[32]);
  // Top-down files (negative height) and compressed ones are not read; bit
  // fields are colour masks of 16- and 32-bit pixels, not a compression.
  if (width <= 0 || height <= 0) return false;
  if (compression != kUncompressed && !(compression == kBitFields && (bpp == 16 || bpp == 32))) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (!SizeAllowed(width, height)) return false;

  // Where each colour sits in a 16- or 32-bit pixel. Without bit fields a
  // 16-bit pixel is 5-5-5 and a 32-bit one blue, green, red and a free byte.
  // The masks follow a 40-byte header and are part of the larger ones, at
  // the same place either way.
  std::array<TChannelMask, 3> masks{TChannelMask(0x7C00), TChannelMask(0x03E0), TChannelMask(0x001F)};
  if (bpp == 32) masks = {TChannelMask(0x00FF0000), TChannelMask(0x0000FF00), TChannelMask(0x000000FF)};
  if (compression == kBitFields) {
    if (infoRead < 52) return false;
    masks = {TChannelMask(Le32(&info[40])), TChannelMask(Le32(&info[44])), TChannelMask(Le32(&info[48]))};
    if (bpp == 16)
      for (const TChannelMask& m : masks)
        if (m.mask > 0xFFFF) return false;
  }

  // Colour table: blue, green, red, unused; entries past its end are black.
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  if (bpp <= 8) {
    const std::uint32_t maxColors = 1u << bpp;
    const std::uint32_t colors = colorsUsed == 0 ? maxColors : std::min(colorsUsed, maxColors);
    if (infoSize + static_cast<std::size_t>(colors) * 4 > infoRead) return false;
    for (std::uint32_t i = 0; i < colors; ++i) {
      const std::uint8_t* e = &info[infoSize + i * 4];
      palette[i] = {e[0], e[1], e[2]};
    }
  }

  const std::size_t fileStride = static_cast<std::size_t>((static_cast<std::int64_t>(bpp) * width + 31) / 32 * 4);
  const std::int64_t dataSize = static_cast<std::int64_t>(fileStride) * height;
  if (static_cast<std::int64_t>(pixelOffset) + dataSize > fileSize) return false;
  if (!in.seekg(pixelOffset, std::ios::beg)) return false;

  if (!SetSize(width, height)) return false;
  std::vector<std::uint8_t> line(fileStride);
  const std::uint8_t* src = line.data();
  // The file is bottom-up, as the memory rows are counted.
  for (int r = 0; r < height; ++r) {
    if (!in.read(reinterpret_cast<char*>(line.data()), static_cast<std::streamsize>(fileStride))) return false;
    std::uint8_t* dst = m_rows[r];
    switch (bpp) {
      case 24:
        std::memcpy(dst, src, static_cast<std::size_t>(3) * width);
        break;
      case 32:
        if (compression == kUncompressed) {
          for (int x = 0; x < width; ++x, dst += 3) std::memcpy(dst, src + 4 * x, 3);
        } else {
          for (int x = 0; x < width; ++x, dst += 3) PutMasked(dst, Le32(src + 4 * x), masks);
        }
        break;
      case 16:
        for (int x = 0; x < width; ++x, dst += 3) PutMasked(dst, Le16(src + 2 * x), masks);
        break;
      case 8:
        for (int x = 0; x < width; ++x, dst += 3) std::memcpy(dst, palette[src[x]].data(), 3);
        break;
      case 4:
        for (int x = 0; x < width; ++x, dst += 3) {
          const int index = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
          std::memcpy(dst, palette[index].data(), 3);
        }
        break;
      case 1:
        for (int x = 0; x < width; ++x, dst += 3) {
          const int index = (src[x >> 3] >> (7 - (x & 7))) & 1;
          std::memcpy(dst, palette[index].data(), 3);
        }
        break;
    }
  }
  return true;
}

}  // namespace norvista
