// Drawing on a picture through its canvas: the pixels land in the picture's
// own memory rows. Runs on Qt's offscreen platform.
#include "recorder/image/qt/CamCanvas.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tests/image/ImageTestUtil.h"

namespace norvista {
namespace {

using testing::kBlack;
using testing::PixelAt;
using testing::SetPixel;
using testing::TBgr;

// Fonts need a QGuiApplication for the whole run.
class TGuiEnvironment : public ::testing::Environment {
 public:
  // The overwrite flag 0 keeps a platform already chosen in the environment, and offscreen lets
  // fonts and painting work without a display.
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
  }
  void TearDown() override { m_app.reset(); }

 private:
  // QGuiApplication keeps references to argc and argv, so they are members that live as long as
  // m_app rather than locals of SetUp.
  int m_argc = 1;
  char m_name[24] = "image_canvas_tests";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QGuiApplication> m_app;
};
// Registered during static initialisation, so the application exists before the first test, and
// gtest takes ownership of the environment.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TGuiEnvironment);

// Colours are written with red in the low byte, as their TBgr pairs below show: 0x0000FF matches
// {0, 0, 255}, read as blue, green, red.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TBgr kRedBgr{0, 0, 255};
constexpr TBgr kBlueBgr{255, 0, 0};

// Picture pixel at column x, row t from the top.
TBgr At(const TCamImage& image, int x, int t) { return PixelAt(image, x, image.Height() - 1 - t); }

// Each case is compared against a rectangle computed here. Example, "wide pen, hollow" at 1,1,9,10
// with frame 2: columns 1-2 and 7-8 and rows 1-2 and 8-9 are red, and the inside stays black.
TEST(CamCanvas, RectangleFramesWithThePenAndFillsWithTheBrushRightAndBottomExclusive) {
  struct Case {
    const char* what;
    TPenStyle pen;
    int penWidth;
    TBrushStyle brush;
    int left, top, right, bottom;
    int frame;  // pen width actually inside the rectangle; 0 without pen
    bool filled;
  } cases[] = {
      {"pen and brush", TPenStyle::Solid, 1, TBrushStyle::Solid, 2, 3, 8, 9, 1, true},
      {"no pen", TPenStyle::Null, 1, TBrushStyle::Solid, 2, 3, 8, 9, 0, true},
      {"wide pen, hollow", TPenStyle::Solid, 2, TBrushStyle::Null, 1, 1, 9, 10, 2, false},
      {"over the edges", TPenStyle::Solid, 1, TBrushStyle::Solid, -2, -2, 4, 14, 1, true},
      {"reversed edges", TPenStyle::Solid, 1, TBrushStyle::Solid, 8, 9, 2, 3, 1, true},
  };
  for (const auto& c : cases) {
    TCamImage image;
    ASSERT_TRUE(image.SetSize(12, 12));
    TCamCanvas canvas(image);
    canvas.SetPen(c.pen, c.penWidth, kRed);
    canvas.SetBrush(c.brush, THatchStyle::Horizontal, kBlue);
    canvas.Rectangle(c.left, c.top, c.right, c.bottom);
    // Normalising the edges makes "reversed edges" expect exactly what "pen and brush" draws.
    // Clipping "over the edges" needs no handling, because only columns and rows 0 to 11 are
    // checked.
    const int l = std::min(c.left, c.right), r = std::max(c.left, c.right);
    const int t0 = std::min(c.top, c.bottom), b = std::max(c.top, c.bottom);
    for (int t = 0; t < 12; ++t) {
      for (int x = 0; x < 12; ++x) {
        TBgr expected = kBlack;
        if (x >= l && x < r && t >= t0 && t < b) {
          // Right and bottom are exclusive, so the frame's far side lies on r - 1 and b - 1, not
          // on r and b.
          const bool onFrame = x < l + c.frame || x >= r - c.frame || t < t0 + c.frame || t >= b - c.frame;
          expected = onFrame ? kRedBgr : (c.filled ? kBlueBgr : kBlack);
        }
        // At counts rows from the top, while the picture keeps its rows bottom-up, so t = 0 is
        // memory row 11.
        ASSERT_EQ(At(image, x, t), expected) << c.what << " at " << x << "," << t;
      }
    }
  }
}

TEST(CamCanvas, FrameOfTheWholePictureReachesTheLowestMemoryRow) {
  TCamImage image;
  ASSERT_TRUE(image.SetSize(6, 4));
  TCamCanvas canvas(image);
  canvas.SetPen(TPenStyle::Solid, 1, kRed);
  canvas.SetBrush(TBrushStyle::Null, THatchStyle::Horizontal, kBlue);
  // The frame's bottom edge is row 3 from the top, which is memory row 0, the row a wrong flip or
  // an off-by-one would miss.
  canvas.Rectangle(0, 0, 6, 4);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(image, x, 0), kRedBgr) << x;
  // Memory row 1 is row 2 from the top, inside the frame, and with a Null brush it stays black.
  EXPECT_EQ(PixelAt(image, 1, 1), kBlack);
}

// The canvas is made on an empty picture. After SetSize it must draw into the new pixel memory,
// and At(9, 7) is the bottom-right pixel of that memory.
TEST(CamCanvas, FollowsThePictureAcrossANewSize) {
  TCamImage image;
  TCamCanvas canvas(image);
  canvas.SetPen(TPenStyle::Null, 1, kRed);
  canvas.SetBrush(TBrushStyle::Solid, THatchStyle::Horizontal, kBlue);
  canvas.Rectangle(0, 0, 4, 4);  // nothing to draw on yet
  ASSERT_TRUE(image.SetSize(10, 8));
  canvas.Rectangle(0, 0, 10, 8);
  EXPECT_EQ(At(image, 9, 7), kBlueBgr);
}

// Columns and rows (from the top) of the pixels that are not black.
struct TInk {
  // Extreme starting values let the first inked pixel replace all four bounds. If nothing is
  // inked, count stays 0 and the bounds keep these values.
  int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
TInk InkOf(const TCamImage& image) {
  TInk ink;
  for (int t = 0; t < image.Height(); ++t) {
    for (int x = 0; x < image.Width(); ++x) {
      if (At(image, x, t) == kBlack) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, t);
      ink.bottom = std::max(ink.bottom, t);
    }
  }
  return ink;
}

// With a transparent background only the glyphs are inked, and they must fall within the cell that
// TextWidth and TextHeight measure from 10, 5.
TEST(CamCanvas, TextOutDrawsInsideItsMeasuredCell) {
  TCamImage image;
  ASSERT_TRUE(image.SetSize(120, 40));
  TCamCanvas canvas(image);
  canvas.SetFont("DejaVu Sans", 16);
  canvas.SetTextColor(kClWhite);
  canvas.SetBkMode(TBkMode::Transparent);
  const int width = canvas.TextWidth("HHH");
  const int height = canvas.TextHeight("HHH");
  EXPECT_GT(width, 0);
  EXPECT_GT(canvas.TextWidth("HHHHHH"), width);
  EXPECT_EQ(canvas.TextWidth(""), 0);
  canvas.TextOut(10, 5, "HHH");
  const TInk ink = InkOf(image);
  ASSERT_GT(ink.count, 0);
  EXPECT_GE(ink.left, 10);
  EXPECT_LT(ink.right, 10 + width);
  EXPECT_GE(ink.top, 5);
  EXPECT_LT(ink.bottom, 5 + height);
}

// With an opaque background every pixel of the cell is blue or white, so the ink count is exactly
// the cell's area. The Cyrillic text also checks non-ASCII measuring.
TEST(CamCanvas, OpaqueTextFillsExactlyItsCell) {
  TCamImage image;
  ASSERT_TRUE(image.SetSize(120, 40));
  TCamCanvas canvas(image);
  canvas.SetFont("DejaVu Sans", -12);
  canvas.SetTextColor(kClWhite);
  canvas.SetBkColor(kBlue);
  canvas.SetBkMode(TBkMode::Opaque);
  canvas.TextOut(3, 4, "Камера 1");
  const int width = canvas.TextWidth("Камера 1");
  const int height = canvas.TextHeight("Камера 1");
  const TInk ink = InkOf(image);
  EXPECT_EQ(ink.count, width * height);
  EXPECT_EQ(ink.left, 3);
  EXPECT_EQ(ink.top, 4);
  EXPECT_EQ(ink.right, 3 + width - 1);
  EXPECT_EQ(ink.bottom, 4 + height - 1);
}

// A positive height of 20 gives a cell of 18 to 20 pixels. A negative one sets the character
// height, so the cell grows past 20. Weight 700 must come out wider than 400.
TEST(CamCanvas, FontHeightIsTheCellWhenPositiveAndTheCharacterWhenNegative) {
  TCamImage image;
  ASSERT_TRUE(image.SetSize(10, 10));
  TCamCanvas canvas(image);
  canvas.SetFont("DejaVu Sans", 20);
  EXPECT_LE(canvas.TextHeight("A"), 20);
  EXPECT_GE(canvas.TextHeight("A"), 18);
  canvas.SetFont("DejaVu Sans", -20);
  EXPECT_GT(canvas.TextHeight("A"), 20);
  canvas.SetFontFull("DejaVu Sans", 0, false, false, false, 700, -20);
  const int bold = canvas.TextWidth("MMMM");
  canvas.SetFontFull("DejaVu Sans", 0, false, false, false, 400, -20);
  EXPECT_GT(bold, canvas.TextWidth("MMMM"));
}

TEST(CamCanvas, DrawTextBreaksAtLineEndsAndClipsToTheRectangle) {
  TCamImage image;
  ASSERT_TRUE(image.SetSize(100, 80));
  TCamCanvas canvas(image);
  canvas.SetFont("DejaVu Sans", 16);
  canvas.SetTextColor(kClWhite);
  canvas.SetBkMode(TBkMode::Transparent);
  const int line = canvas.TextHeight("H");

  // Two lines, the second below the first.
  canvas.DrawText("H\r\nH", {5, 2, 95, 78}, 0);
  TInk ink = InkOf(image);
  EXPECT_GE(ink.top, 2);
  EXPECT_GE(ink.bottom, 2 + line);
  EXPECT_LT(ink.bottom, 2 + 2 * line);
  EXPECT_LT(ink.right, 5 + canvas.TextWidth("H"));  // not side by side

  // A rectangle narrower and lower than the text keeps every pixel inside.
  ASSERT_TRUE(image.SetSize(101, 80));
  canvas.SetBkMode(TBkMode::Opaque);
  canvas.SetBkColor(kBlue);
  canvas.DrawText("HHHHHHHHHHHHHHHHHHHH\nH\nH", {10, 10, 40, 10 + line + line / 2}, 0);
  ink = InkOf(image);
  ASSERT_GT(ink.count, 0);
  EXPECT_EQ(ink.left, 10);
  EXPECT_EQ(ink.top, 10);
  EXPECT_EQ(ink.right, 39);
  EXPECT_EQ(ink.bottom, 10 + line + line / 2 - 1);
}

TEST(CamCanvas, DrawToStretchesWithoutBlending) {
  TCamImage image;
  ASSERT_TRUE(image.SetSize(3, 2));
  const TBgr colors[2][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{255, 255, 255}, {10, 20, 30}, {0, 0, 0}}};
  for (int t = 0; t < 2; ++t)
    for (int x = 0; x < 3; ++x) SetPixel(image, x, 1 - t, colors[t][x]);
  TCamCanvas canvas(image);
  QImage target(9, 6, QImage::Format_RGB32);
  target.fill(Qt::gray);
  {
    QPainter painter(&target);
    canvas.DrawTo(painter, 0, 0, 9, 6);
  }
  // Each source pixel becomes a 3 by 3 block. Exact colours at the block edges show that no
  // neighbours were blended.
  for (int ty = 0; ty < 6; ++ty) {
    for (int tx = 0; tx < 9; ++tx) {
      const TBgr c = colors[ty / 3][tx / 3];
      // TBgr holds blue, green, red, so index 2 is red, the first argument of qRgb.
      EXPECT_EQ(target.pixel(tx, ty), qRgb(c[2], c[1], c[0])) << tx << "," << ty;
    }
  }
}

}  // namespace
}  // namespace norvista
