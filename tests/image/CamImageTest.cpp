// The picture's geometry and its pixel operations, in memory rows (row 0 is
// the lowest picture row).
#include "recorder/image/CamImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/image/ImageTestUtil.h"

namespace norvista {
namespace {

using testing::FillWithPlaces;
using testing::kBlack;
using testing::PixelAt;
using testing::SetPixel;
using testing::TBgr;
using testing::Where;

TEST(CamImageSize, StridePaddingAndRowTable) {
  struct Case {
    int width, height, stride, padding;
  } cases[] = {{0, 0, 0, 0},  {1, 2, 4, 1},  {2, 1, 8, 2},     {3, 3, 12, 3},
               {4, 2, 12, 0}, {5, 4, 16, 1}, {640, 3, 1920, 0}};
  for (const auto& c : cases) {
    TCamImage image;
    ASSERT_TRUE(image.SetSize(c.width, c.height));
    EXPECT_EQ(image.Stride(), c.stride) << c.width;
    EXPECT_EQ(image.Padding(), c.padding) << c.width;
    EXPECT_EQ(image.ImageSize(), static_cast<std::size_t>(c.stride) * c.height);
    // The lowest picture row is the last one in memory.
    for (int r = 0; r < c.height; ++r)
      EXPECT_EQ(image.Row(r), image.Bits() + static_cast<std::size_t>(c.height - 1 - r) * c.stride);
    const std::vector<std::uint8_t> black(image.ImageSize(), 0);
    EXPECT_TRUE(image.ImageSize() == 0 || std::memcmp(image.Bits(), black.data(), black.size()) == 0);
  }
}

TEST(CamImageSize, RefusesAbsurdSizesAndKeepsThePicture) {
  const std::pair<int, int> refused[] = {{-1, 1}, {1, -1}, {16385, 1}, {1, 16385}, {16384, 6104}, {20000, 20000}};
  for (const auto& [w, h] : refused) {
    TCamImage image;
    ASSERT_TRUE(image.SetSize(3, 2));
    SetPixel(image, 1, 1, {1, 2, 3});
    EXPECT_FALSE(image.SetSize(w, h)) << w << "x" << h;
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(PixelAt(image, 1, 1), (TBgr{1, 2, 3}));
  }
  TCamImage image;
  EXPECT_TRUE(image.SetSize(16384, 1));
}

TEST(CamImageSize, SameSizeKeepsTheBlockAnotherSizeIsBlack) {
  TCamImage image;
  ASSERT_TRUE(image.SetSize(7, 5));
  FillWithPlaces(image);
  const std::uint8_t* block = image.Bits();
  ASSERT_TRUE(image.SetSize(7, 5));
  EXPECT_EQ(image.Bits(), block);
  EXPECT_EQ(PixelAt(image, 6, 4), Where(6, 4));
  ASSERT_TRUE(image.SetSize(5, 7));
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(PixelAt(image, c, r), kBlack);
}

TEST(CamImageAssign, CopiesSizeAndEveryByte) {
  TCamImage source, copy;
  ASSERT_TRUE(source.SetSize(5, 3));
  FillWithPlaces(source);
  source.Bits()[15] = 0xAB;  // padding travels too
  ASSERT_TRUE(copy.SetSize(9, 9));
  copy.Assign(source);
  ASSERT_EQ(copy.Width(), 5);
  ASSERT_EQ(copy.Height(), 3);
  EXPECT_EQ(std::memcmp(copy.Bits(), source.Bits(), source.ImageSize()), 0);
  copy.Assign(copy);
  EXPECT_EQ(PixelAt(copy, 4, 2), Where(4, 2));
}

TEST(CamImageScale, HalvingTakesEverySecondPixelFromColumnAndRowOne) {
  TCamImage source, dest;
  ASSERT_TRUE(source.SetSize(640, 480));
  ASSERT_TRUE(dest.SetSize(320, 240));
  FillWithPlaces(source);
  source.ScaleInto(dest);
  for (int j = 0; j < 240; ++j)
    for (int i = 0; i < 320; ++i) ASSERT_EQ(PixelAt(dest, i, j), Where(2 * i + 1, 2 * j + 1)) << i << "," << j;
}

TEST(CamImageScale, OddRatiosPickTheCentredSource) {
  // 16.16 steps with the first sample half a step in, worked by hand:
  // 5 -> 3: step 109226, samples 0.83, 2.5, 4.17; 2 -> 5: step 26214,
  // samples 0.2, 0.6, 0.99998, 1.4, 1.8.
  struct Case {
    int from, to;
    std::vector<int> picks;
  } cases[] = {{5, 3, {0, 2, 4}}, {2, 5, {0, 0, 0, 1, 1}}, {3, 3, {0, 1, 2}}, {7, 1, {3}}};
  for (const auto& c : cases) {
    TCamImage source, dest;
    ASSERT_TRUE(source.SetSize(c.from, c.from));
    ASSERT_TRUE(dest.SetSize(c.to, c.to));
    FillWithPlaces(source);
    source.ScaleInto(dest);
    for (int j = 0; j < c.to; ++j)
      for (int i = 0; i < c.to; ++i)
        EXPECT_EQ(PixelAt(dest, i, j), Where(c.picks[i], c.picks[j])) << c.from << "->" << c.to << " " << i << "," << j;
  }
}

TEST(CamImageMirror, LeftRightTwiceIsIdentityAndKeepsTheMiddleColumn) {
  for (int width : {1, 4, 5}) {
    TCamImage image;
    ASSERT_TRUE(image.SetSize(width, 3));
    FillWithPlaces(image);
    image.MirrorLeftRight();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < width; ++c) EXPECT_EQ(PixelAt(image, c, r), Where(width - 1 - c, r)) << width;
    image.MirrorLeftRight();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < width; ++c) EXPECT_EQ(PixelAt(image, c, r), Where(c, r)) << width;
  }
}

TEST(CamImageMirror, TopBottomSwapsRowsButNotTheirPadding) {
  for (int height : {1, 4, 5}) {
    TCamImage image;
    ASSERT_TRUE(image.SetSize(5, height));
    FillWithPlaces(image);
    for (int r = 0; r < height; ++r) image.Row(r)[15] = static_cast<std::uint8_t>(100 + r);
    image.MirrorTopBottom();
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < 5; ++c) EXPECT_EQ(PixelAt(image, c, r), Where(c, height - 1 - r)) << height;
      EXPECT_EQ(image.Row(r)[15], 100 + r) << height;
    }
  }
}

TEST(CamImageDarken, ChangesOnlyPixelsStrictlyInsideWithPictureRowsFromTheTop) {
  struct Case {
    int left, top, right, bottom;
    int firstColumn, lastColumn, firstRow, lastRow;  // picture rows from the top; empty when first > last
  } cases[] = {
      {0, 0, 10, 10, 1, 9, 0, 8},  // columns 1..9, rows 0..8
      {-5, -5, 100, 100, 0, 11, 0, 11}, {3, 4, 5, 7, 4, 4, 4, 5},
      {5, 5, 6, 9, 1, 0, 1, 0},  // no column strictly between 5 and 6
      {2, 2, 8, 3, 1, 0, 1, 0},  // no t with 2 < t + 1 < 3
  };
  for (const auto& c : cases) {
    TCamImage image;
    ASSERT_TRUE(image.SetSize(12, 12));
    for (int r = 0; r < 12; ++r)
      for (int x = 0; x < 12; ++x) SetPixel(image, x, r, {30, 200, 50});
    image.DarkenRect(c.left, c.top, c.right, c.bottom);
    for (int t = 0; t < 12; ++t) {
      for (int x = 0; x < 12; ++x) {
        const bool inside = x >= c.firstColumn && x <= c.lastColumn && t >= c.firstRow && t <= c.lastRow;
        EXPECT_EQ(PixelAt(image, x, 11 - t), (inside ? TBgr{0, 150, 0} : TBgr{30, 200, 50}))
            << c.left << "," << c.top << "," << c.right << "," << c.bottom << " at " << x << "," << t;
      }
    }
  }
}

TEST(CamImageRotate, HalfTurnLeavesSeamsOnTheLeftColumnAndLowestRow) {
  TCamImage image;
  ASSERT_TRUE(image.SetSize(8, 6));
  FillWithPlaces(image);
  image.Rotate(4, 3, 180);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Destination (x, y) takes source (8 - x, 6 - y): x = 0 and y = 0
      // reach just past the right and top edges.
      const TBgr expected = (x == 0 || y == 0) ? kBlack : Where(8 - x, 6 - y);
      EXPECT_EQ(PixelAt(image, x, y), expected) << x << "," << y;
    }
  }
}

TEST(CamImageRotate, ZeroAndFullTurnsKeepThePicture) {
  for (double degrees : {0.0, 360.0, -720.0}) {
    TCamImage image;
    ASSERT_TRUE(image.SetSize(7, 5));
    FillWithPlaces(image);
    image.Rotate(3, 2, degrees);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(PixelAt(image, x, y), Where(x, y)) << degrees;
  }
}

TEST(CamImageRotate, QuarterTurnIsCounterClockwiseOnScreen) {
  TCamImage image;
  ASSERT_TRUE(image.SetSize(6, 6));
  FillWithPlaces(image);
  image.Rotate(3, 3, 90);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      // column = y, row = 6 - x: what was right of the centre is now above
      // it (memory rows count upwards).
      const TBgr expected = x == 0 ? kBlack : Where(y, 6 - x);
      EXPECT_EQ(PixelAt(image, x, y), expected) << x << "," << y;
    }
  }
}

TEST(CamImageRotate, SourceJustBelowThePictureIsOutside) {
  // A small turn about the lower-left corner: along the lowest row the source
  // row is -sin(1 degree) * x, a fraction below 0. Whole pixels are taken by
  // flooring, so these count as outside, as sources just past the right or
  // top edge do; only the corner itself keeps its pixel.
  TCamImage image;
  ASSERT_TRUE(image.SetSize(10, 4));
  FillWithPlaces(image);
  image.Rotate(0, 0, 1);
  EXPECT_EQ(PixelAt(image, 0, 0), Where(0, 0));
  for (int x = 1; x < 10; ++x) EXPECT_EQ(PixelAt(image, x, 0), kBlack) << x;
}

TEST(CamImageRotate, FarCentreOrEmptyPictureDoesNoHarm) {
  TCamImage image;
  image.Rotate(0, 0, 45);
  ASSERT_TRUE(image.SetSize(4, 4));
  FillWithPlaces(image);
  image.Rotate(2'000'000'000, -2'000'000'000, 33);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(image, x, y), kBlack);
}

}  // namespace
}  // namespace norvista
