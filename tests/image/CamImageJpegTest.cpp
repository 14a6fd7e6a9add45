// JPEG decoding into the picture, checked against TurboJPEG's own decode of
// the same bytes, and the picture's defences against hostile headers.
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recorder/image/CamImage.h"
#include "tests/image/AllocationProbe.h"
#include "tests/image/ImageTestUtil.h"
#include "tests/support/JpegFixtures.h"

namespace norvista {
namespace {

using testing::FillWithPlaces;
using testing::MakeJpeg;
using testing::PixelAt;
using testing::Where;

// Destroys the TurboJPEG handle whenever a TTj leaves scope, including early exits from failed
// ASSERTs.
struct TjDeleter {
  void operator()(void* h) const { tjDestroy(static_cast<tjhandle>(h)); }
};
using TTj = std::unique_ptr<void, TjDeleter>;

// Views the string's bytes without copying them.
const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// TurboJPEG's own decode at the given scale, rows top-down without padding.
std::vector<std::uint8_t> Reference(const std::string& jpeg, tjscalingfactor scale, int& width, int& height) {
  // Reads the header for the full size; TJSCALED rounds the scaled size up, so 641 at 1/8 becomes
  // 81.
  TTj tj(tjInitDecompress());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(tj.get(), Bytes(jpeg), jpeg.size(), &w, &h, &subsamp, &colorspace), 0);
  width = TJSCALED(w, scale);
  height = TJSCALED(h, scale);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3);
  // A pitch of 0 packs rows at width * 3 bytes, and BGR matches the picture's byte order, so rows
  // compare directly with memcmp.
  tjDecompress2(tj.get(), Bytes(jpeg), jpeg.size(), out.data(), width, 0, height, TJPF_BGR, 0);
  return out;
}

// Our own encodes for what the shared fixtures do not make.
std::string Encode(int width, int height, int pixelFormat, int subsamp, int flags) {
  // 3 bytes per pixel for RGB, 1 for grey.
  const int channels = tjPixelSize[pixelFormat];
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  // A fixed byte pattern, so every run encodes the same picture; byte 1 is 7, and from byte 97 on,
  // i / 97 flips low bits.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7) ^ (i / 97));
  TTj tj(tjInitCompress());
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Quality 85; flags can ask for a progressive encode.
  EXPECT_EQ(tjCompress2(tj.get(), pixels.data(), width, 0, height, pixelFormat, &out, &size, subsamp, 85, flags), 0);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  // The string already holds a copy, so TurboJPEG's buffer can be freed.
  tjFree(out);
  return jpeg;
}

// Compares the decoded picture byte for byte with TurboJPEG's decode at the same scale, after
// checking the size.
void ExpectSameAsReference(const TCamImage& image, const std::string& jpeg, tjscalingfactor scale,
                           const std::string& what) {
  int width = 0, height = 0;
  const std::vector<std::uint8_t> reference = Reference(jpeg, scale, width, height);
  ASSERT_EQ(image.Width(), width) << what;
  ASSERT_EQ(image.Height(), height) << what;
  for (int t = 0; t < height; ++t) {
    // Picture row t from the top is memory row height - 1 - t.
    ASSERT_EQ(std::memcmp(image.Row(height - 1 - t), &reference[static_cast<std::size_t>(t) * width * 3], width * 3), 0)
        << what << " row " << t;
  }
}

// One picture is reused across cases of differing sizes, so each decode must resize it fully.
TEST(CamImageJpeg, DecodesLikeTurboJpegItself) {
  struct Case {
    const char* what;
    std::string jpeg;
  } cases[] = {
      {"16x16", MakeJpeg(16, 16, 1)},
      {"33x17 with padding", MakeJpeg(33, 17, 2)},
      {"640x480", MakeJpeg(640, 480, 3)},
      {"progressive 4:4:4", Encode(45, 31, TJPF_RGB, TJSAMP_444, TJFLAG_PROGRESSIVE)},
      {"grayscale", Encode(50, 21, TJPF_GRAY, TJSAMP_GRAY, 0)},
  };
  TCamImage image;  // one picture for all, as a reader keeps it
  for (const auto& c : cases) {
    ASSERT_TRUE(image.Decode(Bytes(c.jpeg), c.jpeg.size())) << c.what;
    ExpectSameAsReference(image, c.jpeg, {1, 1}, c.what);
  }
}

// JpegSize reads only the header and leaves the picture empty.
TEST(CamImageJpeg, SizeFromTheHeaderAlone) {
  const std::string jpeg = MakeJpeg(123, 45);
  TCamImage image;
  int width = 0, height = 0;
  ASSERT_TRUE(image.JpegSize(Bytes(jpeg), jpeg.size(), width, height));
  EXPECT_EQ(width, 123);
  EXPECT_EQ(height, 45);
  EXPECT_EQ(image.Width(), 0);  // nothing decoded
  // Too short to hold a header, or no header at all.
  EXPECT_FALSE(image.JpegSize(Bytes(jpeg), 3, width, height));
  // A null pointer with a non-zero length must be refused.
  EXPECT_FALSE(image.JpegSize(nullptr, 100, width, height));
  const std::string text = "GET / HTTP/1.0\r\n";
  EXPECT_FALSE(image.JpegSize(Bytes(text), text.size(), width, height));
}

// Each input is tried on a 5 x 4 picture filled with places, so any pixel or size change would
// show.
TEST(CamImageJpeg, BytesThatAreNoJpegLeaveThePictureAlone) {
  const std::string jpeg = MakeJpeg(64, 48);
  const std::string inputs[] = {
      "",
      "abc",
      "\xFF\xD8\xFF",
      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
      "--myboundary\r\nContent-Type: image/jpeg\r\n\r\n",
      std::string("\xFF\xD8") + std::string(200, 'x'),
      jpeg.substr(0, 20),  // ends inside the header
  };
  for (const auto& input : inputs) {
    TCamImage image;
    ASSERT_TRUE(image.SetSize(5, 4));
    FillWithPlaces(image);
    EXPECT_FALSE(image.Decode(Bytes(input), input.size())) << input.size();
    ASSERT_EQ(image.Width(), 5);
    ASSERT_EQ(image.Height(), 4);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 5; ++c) EXPECT_EQ(PixelAt(image, c, r), Where(c, r));
  }
}

TEST(CamImageJpeg, TruncatedJpegKeepsWhatWasDecoded) {
  const std::string jpeg = MakeJpeg(256, 256, 5, 90);
  // Keeps the first 60% of the bytes, so the decode runs out of data partway down.
  const std::string cut = jpeg.substr(0, jpeg.size() * 6 / 10);
  TCamImage image;
  ASSERT_TRUE(image.SetSize(3, 3));
  // A cut stream still counts as decoded.
  EXPECT_TRUE(image.Decode(Bytes(cut), cut.size()));
  ASSERT_EQ(image.Width(), 256);
  ASSERT_EQ(image.Height(), 256);
  // The upper quarter had arrived whole; the lowest rows had not.
  int width = 0, height = 0;
  const std::vector<std::uint8_t> full = Reference(jpeg, {1, 1}, width, height);
  auto sameRow = [&](int t) {
    // Picture row t from the top is memory row 255 - t.
    return std::memcmp(image.Row(255 - t), &full[static_cast<std::size_t>(t) * 256 * 3], 256 * 3) == 0;
  };
  for (int t = 0; t < 64; ++t) EXPECT_TRUE(sameRow(t)) << t;
  EXPECT_FALSE(sameRow(255));
}

// A small JPEG whose frame header claims another size.
std::string WithClaimedSize(int width, int height) {
  std::string jpeg = MakeJpeg(16, 16);
  const std::size_t sof = jpeg.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

TEST(CamImageJpeg, HugeHeadersAreRefusedBeforeAnythingIsAllocated) {
  // Either side above 16384, or 16384 x 6104, a size SetSize also refuses although each side is
  // within bounds.
  const std::pair<int, int> sizes[] = {{60000, 60000}, {16385, 16}, {16, 16385}, {16384, 6104}};
  for (const auto& [w, h] : sizes) {
    const std::string jpeg = WithClaimedSize(w, h);
    TCamImage image;
    int width = 0, height = 0;
    // The size is still reported; only decoding is refused.
    ASSERT_TRUE(image.JpegSize(Bytes(jpeg), jpeg.size(), width, height));  // the header is readable
    EXPECT_EQ(width, w);
    ASSERT_TRUE(image.SetSize(4, 4));
    FillWithPlaces(image);
    bool decoded = true, decodedScaled = true;
    std::size_t largest = 0;
    {
      // The probe covers both decodes; a largest allocation under 64 KiB shows that no buffer for
      // the claimed size was reserved.
      testing::TAllocationProbe probe;
      decoded = image.Decode(Bytes(jpeg), jpeg.size());
      decodedScaled = image.Decode(Bytes(jpeg), jpeg.size(), 320, 240);
      largest = probe.Largest();
    }
    EXPECT_FALSE(decoded) << w << "x" << h;
    EXPECT_FALSE(decodedScaled) << w << "x" << h;
    EXPECT_LT(largest, 64u * 1024) << w << "x" << h;
    // The refused decodes leave the 4 x 4 picture and its pixels as they were.
    EXPECT_EQ(image.Width(), 4);
    EXPECT_EQ(PixelAt(image, 3, 3), Where(3, 3));
  }
}

// Scaling tries 1/2, 1/4 and 1/8 and keeps the smallest factor whose size still meets both
// minimums. For 1280 x 720, 1/4 gives 320 x 180, which is below 240 rows, so 1/2 is used; a zero
// minimum means no scaling.
TEST(CamImageJpeg, DctScalingPicksTheSmallestFactorStillLargeEnough) {
  struct Case {
    int width, height, minWidth, minHeight, outWidth, outHeight;
  } cases[] = {
      {640, 480, 320, 240, 320, 240},    // 1/2
      {1920, 1080, 320, 240, 480, 270},  // 1/4; 1/8 would be 240 x 135
      {500, 500, 300, 300, 500, 500},    // not twice the minimum: whole
      {1280, 720, 320, 240, 640, 360},   // 1/4 would leave 180 rows
      {2560, 1920, 320, 240, 320, 240},  // 1/8
      {641, 481, 320, 240, 321, 241},    // scaled sizes round up
      {640, 480, 0, 0, 640, 480},        // no minimum
      {640, 480, 320, 0, 640, 480},      // half a minimum is none
  };
  TCamImage image;
  for (const auto& c : cases) {
    const std::string jpeg = MakeJpeg(c.width, c.height, 7);
    ASSERT_TRUE(image.Decode(Bytes(jpeg), jpeg.size(), c.minWidth, c.minHeight));
    EXPECT_EQ(image.Width(), c.outWidth) << c.width << "x" << c.height << " min " << c.minWidth << "x" << c.minHeight;
    EXPECT_EQ(image.Height(), c.outHeight) << c.width << "x" << c.height << " min " << c.minWidth << "x" << c.minHeight;
  }
}

// 320 x 240 as the minimum selects 1/4 (480 x 270), which must match TurboJPEG's own 1/4 decode
// byte for byte.
TEST(CamImageJpeg, ScaledDecodeIsTurboJpegsScaledPicture) {
  const std::string jpeg = MakeJpeg(1920, 1080, 9);
  TCamImage image;
  ASSERT_TRUE(image.Decode(Bytes(jpeg), jpeg.size(), 320, 240));
  ExpectSameAsReference(image, jpeg, {1, 4}, "1920x1080 at 1/4");
}

// 641 / 8 and 481 / 8 round up to 81 and 61.
TEST(CamImageJpeg, ShrunkDecodeTakesExactlyTheGivenFactor) {
  const std::string jpeg = MakeJpeg(641, 481, 5);
  TCamImage image;
  ASSERT_TRUE(image.DecodeShrunk(Bytes(jpeg), jpeg.size(), 8));
  ExpectSameAsReference(image, jpeg, {1, 8}, "641x481 at 1/8");
  EXPECT_EQ(image.Width(), 81);
  EXPECT_EQ(image.Height(), 61);
  // Factors other than 2, 4 and 8 decode the whole picture.
  for (const int other : {1, 3, 16, 0, -2}) {
    // Zero and negative factors also fall back to the whole picture.
    ASSERT_TRUE(image.DecodeShrunk(Bytes(jpeg), jpeg.size(), other));
    EXPECT_EQ(image.Width(), 641) << other;
  }
}

}  // namespace
}  // namespace norvista
