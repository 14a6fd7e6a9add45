// The titles block in the picture: the darkened rectangle, the lines that fit
// with one line left free below the newest, the titles colour, and no block
// without lines. Runs on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "common/Clock.h"
#include "recorder/image/CamImage.h"
#include "recorder/image/qt/CamCanvas.h"
#include "recorder/titles/qt/CamTitles.h"
#include "tests/support/QtTestApp.h"

namespace norvista {
namespace {

using TBgr = std::array<int, 3>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::uint8_t kGrey = 100;
constexpr int kDark = kGrey - 50;

// Pixel at column x, picture row t (0 = top).
TBgr At(const TCamImage& image, int x, int t) {
  const std::uint8_t* p = image.Row(image.Height() - 1 - t) + 3 * x;
  return {p[0], p[1], p[2]};
}

class TitlesBlockTest : public ::testing::Test {
 protected:
  TitlesBlockTest() {
    testing::TestApp<QGuiApplication>();
    // A host that is no address: the client fails at once and stays quiet,
    // so no connection is tried.
    titles.SetTitlesServerIP("no address");
    titles.SetShowTitles(true);
    // The titles font at 96 dots per inch: 14 points are 19 pixels, bold.
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(19);
    font.setWeight(QFont::Bold);
    lineHeight = QFontMetrics(font).height();
    picture.SetSize(kWidth, kHeight);
    Fill();
  }

  void Fill() { std::fill(picture.Bits(), picture.Bits() + picture.ImageSize(), kGrey); }

  bool IsText(int x, int t) const {
    const TBgr p = At(picture, x, t);
    return p != TBgr{kDark, kDark, kDark};
  }

  // The rightmost text column in rows [top, bottom) of the rectangle, or -1.
  // The darkening leaves the rectangle's left column and lowest row as they
  // were, so they are not looked at.
  int RightmostText(const TRect& r, int top, int bottom) const {
    int right = -1;
    for (int t = top; t < std::min(bottom, r.bottom - 1); ++t)
      for (int x = r.left + 1; x < r.right; ++x)
        if (IsText(x, t)) right = std::max(right, x);
    return right;
  }

  TManualClock clock;
  TCamTitles titles{clock};
  TCamImage picture;
  int lineHeight = 0;
};

TEST_F(TitlesBlockTest, TheRectangleIsDarkenedAndTheTextIsInTheTitlesColour) {
  ASSERT_GT(lineHeight, 0);
  const TRect r{20, 30, 300, 30 + 4 * lineHeight};
  titles.SetTitlesRect(r);
  titles.SetTitles("WWWW");
  titles.Draw(picture);
  // Well inside and away from the text: darkened; outside: untouched.
  EXPECT_EQ(At(picture, r.right - 5, r.bottom - 5), (TBgr{kDark, kDark, kDark}));
  EXPECT_EQ(At(picture, r.left - 1, r.top + 5), (TBgr{kGrey, kGrey, kGrey}));
  EXPECT_EQ(At(picture, r.left + 5, r.bottom + 1), (TBgr{kGrey, kGrey, kGrey}));
  EXPECT_EQ(At(picture, r.right, r.top + 5), (TBgr{kGrey, kGrey, kGrey}));
  // Text in yellow over the darkened grey: red and green rise together, blue
  // never does.
  int strongest = 0;
  for (int t = r.top; t < r.top + lineHeight; ++t) {
    for (int x = r.left + 1; x < r.right - 1; ++x) {
      if (!IsText(x, t)) continue;
      const TBgr p = At(picture, x, t);
      EXPECT_LE(p[0], kDark);
      EXPECT_LE(std::abs(p[1] - p[2]), 2);
      strongest = std::max(strongest, p[2]);
    }
  }
  EXPECT_GT(strongest, 200);
}

TEST_F(TitlesBlockTest, WhenTheListDoesNotFitTheNewestLinesAreDrawnWithOneLineFreeBelow) {
  // Five lines fit; of seven lines the last four are drawn, from the top.
  const TRect r{10, 10, 310, 10 + 5 * lineHeight};
  titles.SetTitlesRect(r);
  titles.SetTitles("\n\n\nW\nWW\nWWW\nWWWW");
  titles.Draw(picture);
  int previous = -1;
  for (int band = 0; band < 4; ++band) {
    const int right = RightmostText(r, r.top + band * lineHeight, r.top + (band + 1) * lineHeight);
    EXPECT_GT(right, previous) << "line " << band << " should be longer than the one above";
    previous = right;
  }
  EXPECT_EQ(RightmostText(r, r.top + 4 * lineHeight, r.bottom), -1) << "the line below the newest stays free";
}

TEST_F(TitlesBlockTest, FewerLinesThanFitAreAllDrawnFromTheTop) {
  const TRect r{10, 10, 310, 10 + 5 * lineHeight};
  titles.SetTitlesRect(r);
  titles.SetTitles("WWWW\nWW");
  titles.Draw(picture);
  const int first = RightmostText(r, r.top, r.top + lineHeight);
  const int second = RightmostText(r, r.top + lineHeight, r.top + 2 * lineHeight);
  EXPECT_GT(first, second);
  EXPECT_GT(second, r.left);
  EXPECT_EQ(RightmostText(r, r.top + 2 * lineHeight, r.bottom), -1);
}

TEST_F(TitlesBlockTest, NoLinesOrTitlesOffDrawNothing) {
  titles.SetTitlesRect({10, 10, 200, 100});
  titles.SetTitles("");
  titles.Draw(picture);
  EXPECT_EQ(At(picture, 50, 50), (TBgr{kGrey, kGrey, kGrey}));

  // A clear empties the list: the next picture has no block. An empty line
  // is a line, though.
  titles.SetTitles("\r\n");
  titles.Draw(picture);
  EXPECT_EQ(At(picture, 50, 50), (TBgr{kDark, kDark, kDark}));

  Fill();
  titles.SetTitles("shown");
  titles.SetShowTitles(false);
  titles.Draw(picture);
  EXPECT_EQ(At(picture, 50, 50), (TBgr{kGrey, kGrey, kGrey}));
}

TEST(TitlesColours, SystemColoursAreResolvedToPlainOnes) {
  EXPECT_EQ(ResolveSystemColor(0x00FFFF), 0x00FFFF);
  EXPECT_EQ(ResolveSystemColor(static_cast<TColor>(0xFF000008u)), 0x000000);  // window text
  EXPECT_EQ(ResolveSystemColor(static_cast<TColor>(0xFF000005u)), 0xFFFFFF);  // window
  EXPECT_EQ(ResolveSystemColor(static_cast<TColor>(0xFF0000FFu)), 0x000000);  // no such index
  EXPECT_EQ(ResolveSystemColor(kClNone), 0x000000);
}

}  // namespace
}  // namespace norvista
