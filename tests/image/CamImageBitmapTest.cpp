// Reading bitmap files (the motion mask) of every depth the picture takes,
// and refusing the kinds it does not.
#include "recorder/image/CamImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/image/ImageTestUtil.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::kBlack;
using testing::PixelAt;
using testing::TBgr;
using testing::TTempHome;

// Describes one generated bitmap. The defaults give an uncompressed, bottom-up, 24-bit 5 x 3 file
// with a 40-byte info header; infoSize moves the palette and the pixels further into the file.
struct TBmpOptions {
  int bpp = 24;
  int width = 5;
  int height = 3;
  int infoSize = 40;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;  // 0: as many as the depth allows
  bool topDown = false;
  std::size_t cutBytes = 0;  // taken off the end of the file
};

// Stores v little-endian, low byte first; nothing checks the bounds, so at + 1 must lie inside s.
void Put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Two Put16 calls, the low half first, make the whole 32-bit value little-endian.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}

// Entry i holds blue 10 + i, green 200 - i and red 3i, all wrapping at 256; for example, i = 2
// gives {12, 198, 6}.
TBgr PaletteEntry(int i) {
  return {static_cast<std::uint8_t>(10 + i), static_cast<std::uint8_t>(200 - i), static_cast<std::uint8_t>(i * 3)};
}

// The colour index (paletted) or colour (direct) of file pixel (x, file row r,
// bottom first).
int IndexAt(int x, int r, int bpp) { return (x * 3 + r * 5 + 1) % (1 << bpp); }
// For example, x = 2 on file row 1 gives blue 81, green 62, red 3.
TBgr DirectAt(int x, int r) {
  return {static_cast<std::uint8_t>(x * 40 + 1), static_cast<std::uint8_t>(r * 60 + 2),
          static_cast<std::uint8_t>(x + r)};
}

// What the picture should hold at (x, memory row r).
TBgr Expected(const TBmpOptions& o, int x, int r) {
  // File rows run bottom first, as memory rows do, so file row r is expected at memory row r
  // unchanged.
  if (o.bpp > 8) return DirectAt(x, r);
  const int index = IndexAt(x, r, o.bpp);
  // colorsUsed of 0 means a full palette of 2^bpp entries, the same rule MakeBmp uses.
  const int colors = o.colorsUsed ? static_cast<int>(o.colorsUsed) : 1 << o.bpp;
  // An index past the written palette must read as black; with 4 bits and 6 colours, x = 2 on row
  // 0 gives index 7, so black.
  return index < colors ? PaletteEntry(index) : kBlack;
}

std::string MakeBmp(const TBmpOptions& o) {
  // Direct depths get no palette, so colors is 0 there.
  const int colors = o.bpp <= 8 ? (o.colorsUsed ? static_cast<int>(o.colorsUsed) : 1 << o.bpp) : 0;
  // Rows are padded to whole 4-byte words; for example, 24 bits x 5 gives (120 + 31) / 32 * 4 = 16
  // bytes, and 1 bit x 13 gives 4 bytes.
  const std::size_t stride = static_cast<std::size_t>((o.bpp * o.width + 31) / 32 * 4);
  // The 14-byte file header, the info header and 4 bytes per palette entry come before the pixels;
  // the defaults give 54.
  const std::size_t offset = 14 + o.infoSize + 4 * colors;
  // Zero-filled, so padding stays zero and the packed indices below can be ORed in.
  std::string file(offset + stride * o.height, '\0');
  file[0] = 'B';
  file[1] = 'M';
  // Fields sit at their 40-byte-header positions: size 2, pixel offset 10, header size 14, width
  // 18, height 22, planes 26, depth 28, compression 30, colours used 46; a larger header's extra
  // bytes stay zero.
  Put32(file, 2, static_cast<std::uint32_t>(file.size()));
  Put32(file, 10, static_cast<std::uint32_t>(offset));
  Put32(file, 14, o.infoSize);
  Put32(file, 18, static_cast<std::uint32_t>(o.width));
  // A negative height marks a top-down file; the cast keeps its two's-complement bits.
  Put32(file, 22, static_cast<std::uint32_t>(o.topDown ? -o.height : o.height));
  Put16(file, 26, 1);
  Put16(file, 28, o.bpp);
  Put32(file, 30, o.compression);
  Put32(file, 46, o.colorsUsed);
  for (int i = 0; i < colors; ++i) {
    const TBgr e = PaletteEntry(i);
    // Palette entries are stored blue, green, red; the fourth byte stays zero.
    for (int k = 0; k < 3; ++k) file[14 + o.infoSize + 4 * i + k] = static_cast<char>(e[k]);
  }
  for (int r = 0; r < o.height; ++r) {
    char* row = &file[offset + stride * r];
    for (int x = 0; x < o.width; ++x) {
      if (o.bpp > 8) {
        const TBgr c = DirectAt(x, r);
        // Bytes per pixel: 3 for 24 bits, 4 for 32.
        const int size = o.bpp / 8;
        for (int k = 0; k < 3; ++k) row[x * size + k] = static_cast<char>(c[k]);
        // A non-zero filler byte shows the reader ignores it, since Expected checks only the three
        // colour bytes.
        if (size == 4) row[x * 4 + 3] = static_cast<char>(0x77);  // unused byte
      } else {
        // Indices are packed from the most significant bit. With 4 bits, x = 0 shifts by 4 into
        // the high nibble and x = 1 shifts by 0; with 1 bit, x = 9 lands in byte 1 with shift 6.
        const int bit = x * o.bpp;
        const int shift = 8 - o.bpp - bit % 8;
        row[bit / 8] = static_cast<char>(row[bit / 8] | IndexAt(x, r, o.bpp) << shift);
      }
    }
  }
  // cutBytes must not exceed the file size.
  file.resize(file.size() - o.cutBytes);
  return file;
}

TEST(CamImageBitmap, ReadsEveryDepthIntoBlueGreenRed) {
  TBmpOptions withSmallPalette;
  withSmallPalette.bpp = 4;
  withSmallPalette.colorsUsed = 6;  // higher indices are black
  TBmpOptions v5;
  v5.infoSize = 124;
  v5.width = 7;
  // Brace lists set bpp, width and height in that order, leaving the other options at their
  // defaults.
  const TBmpOptions cases[] = {{1, 13, 3}, {4, 5, 3}, {8, 7, 4}, {24, 5, 3}, {32, 3, 2}, withSmallPalette, v5};
  TTempHome home;
  for (const auto& o : cases) {
    home.WriteFile("mask.bmp", MakeBmp(o));
    TCamImage image;
    // Streaming the depth names the failing case, since all cases share one file name.
    ASSERT_TRUE(image.LoadBitmapFile(home / "mask.bmp")) << o.bpp;
    ASSERT_EQ(image.Width(), o.width);
    ASSERT_EQ(image.Height(), o.height);
    for (int r = 0; r < o.height; ++r)
      for (int x = 0; x < o.width; ++x)
        EXPECT_EQ(PixelAt(image, x, r), Expected(o, x, r)) << o.bpp << " bpp at " << x << "," << r;
  }
}

// 16- and 32-bit pixels placed by colour masks: the default 5-5-5 of
// 16 bits, and bit fields after a 40-byte header or inside a V5 header. Each
// colour is stretched onto 0..255, so black stays black and a full mask is
// 255.
TEST(CamImageBitmap, ReadsSixteenBitAndBitFieldPixels) {
  struct TPixel {
    std::uint32_t raw;
    TBgr want;
  };
  struct TCase {
    const char* what;
    int bpp;
    int infoSize;
    bool bitFields;
    std::uint32_t red, green, blue;
    std::vector<TPixel> pixels;  // one row, then the same row again
  };
  // The expected colours follow the stretching rule. For example, 0x0210 under 5-5-5 holds 16 in
  // both the green and the blue field, and the test expects 132 for each.
  const TCase cases[] = {
      {"16 bits 5-5-5",
       16,
       40,
       false,
       0,
       0,
       0,
       {{0x0000, {0, 0, 0}}, {0x7FFF, {255, 255, 255}}, {0x7C00, {0, 0, 255}}, {0x0210, {132, 132, 0}}}},
      {"16 bits 5-6-5",
       16,
       40,
       true,
       0xF800,
       0x07E0,
       0x001F,
       {{0x0000, {0, 0, 0}}, {0xFFFF, {255, 255, 255}}, {0x07E0, {0, 255, 0}}, {0x8010, {132, 0, 132}}}},
      {"32 bits red in the low byte",
       32,
       40,
       true,
       0x000000FF,
       0x0000FF00,
       0x00FF0000,
       {{0xFF000000, {0, 0, 0}},
        {0x00FFFFFF, {255, 255, 255}},
        {0x00000011, {0, 0, 0x11}},
        {0x00332211, {0x33, 0x22, 0x11}}}},
      {"32 bits, V5 header",
       32,
       124,
       true,
       0x00FF0000,
       0x0000FF00,
       0x000000FF,
       {{0x00000000, {0, 0, 0}}, {0x80FFFFFF, {255, 255, 255}}, {0x00010203, {3, 2, 1}}, {0x00FF0000, {0, 0, 255}}}},
  };
  TTempHome home;
  for (const TCase& c : cases) {
    const int width = static_cast<int>(c.pixels.size());
    const int height = 2;
    const int size = c.bpp / 8;
    // With a 40-byte header, three 4-byte masks follow the header; a V5 header holds them at the
    // same bytes 54..65 inside itself, so no extra room is added.
    const std::size_t masks = c.bitFields && c.infoSize == 40 ? 12 : 0;
    const std::size_t stride = static_cast<std::size_t>((c.bpp * width + 31) / 32 * 4);
    const std::size_t offset = 14 + c.infoSize + masks;
    std::string file(offset + stride * height, '\0');
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<std::uint32_t>(file.size()));
    Put32(file, 10, static_cast<std::uint32_t>(offset));
    Put32(file, 14, c.infoSize);
    Put32(file, 18, width);
    Put32(file, 22, height);
    Put16(file, 26, 1);
    Put16(file, 28, c.bpp);
    // Compression 3 selects bit-field masks; 0 leaves 16-bit pixels at the default 5-5-5.
    Put32(file, 30, c.bitFields ? 3 : 0);
    if (c.bitFields) {
      Put32(file, 54, c.red);
      Put32(file, 58, c.green);
      Put32(file, 62, c.blue);
    }
    for (int r = 0; r < height; ++r)
      for (int x = 0; x < width; ++x) {
        const std::size_t at = offset + stride * r + static_cast<std::size_t>(x * size);
        if (size == 2) {
          // Only the low 16 bits of raw are written.
          Put16(file, at, c.pixels[x].raw);
        } else {
          Put32(file, at, c.pixels[x].raw);
        }
      }
    home.WriteFile("mask.bmp", file);
    TCamImage image;
    ASSERT_TRUE(image.LoadBitmapFile(home / "mask.bmp")) << c.what;
    ASSERT_EQ(image.Width(), width) << c.what;
    // Both rows hold the same pixels, so every memory row is checked against the same wants.
    for (int r = 0; r < height; ++r)
      for (int x = 0; x < width; ++x) EXPECT_EQ(PixelAt(image, x, r), c.pixels[x].want) << c.what << " at " << x;
  }
}

TEST(CamImageBitmap, OtherKindsAndDamagedFilesFail) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Starts from the default options, applies one change and builds the file.
  auto with = [](auto change) {
    TBmpOptions o;
    change(o);
    return MakeBmp(o);
  };
  std::string notBm = MakeBmp({});
  notBm[0] = 'X';
  std::string hugeWidth = MakeBmp({});
  // Claims a width of a million while the pixel data still fits five columns.
  Put32(hugeWidth, 18, 1'000'000);
  std::string hugeOffset = MakeBmp({});
  // A pixel offset close to 2^32, far past the end of the file.
  Put32(hugeOffset, 10, 0xFFFFFFF0u);
  std::string badInfo = MakeBmp({});
  // 0xFFFF is no header size the reader knows.
  Put32(badInfo, 14, 0xFFFF);
  const Case cases[] = {
      {"truncated pixels", with([](TBmpOptions& o) { o.cutBytes = 5; })},
      {"truncated header", MakeBmp({}).substr(0, 30)},
      {"empty", ""},
      {"run-length compressed", with([](TBmpOptions& o) {
         o.bpp = 8;
         o.compression = 1;
       })},
      {"top-down", with([](TBmpOptions& o) { o.topDown = true; })},
      {"bit fields of 8 bits", with([](TBmpOptions& o) {
         o.bpp = 8;
         o.compression = 3;
       })},
      {"palette cut short", MakeBmp({8, 5, 3}).substr(0, 14 + 40 + 100)},
      {"not a bitmap", notBm},
      {"absurd width", hugeWidth},
      {"pixels past the end", hugeOffset},
      {"unknown header size", badInfo},
  };
  TTempHome home;
  for (const auto& c : cases) {
    home.WriteFile("mask.bmp", c.bytes);
    TCamImage image;
    EXPECT_FALSE(image.LoadBitmapFile(home / "mask.bmp")) << c.what;
  }
  TCamImage image;
  EXPECT_FALSE(image.LoadBitmapFile(home / "missing.bmp"));
  // A folder path must fail like a missing file.
  EXPECT_FALSE(image.LoadBitmapFile(home.Path()));  // a folder
}

}  // namespace
}  // namespace norvista
