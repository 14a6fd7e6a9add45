// The motion detector on pictures made on the spot: the grid, the threshold
// in brightness steps, the pairing of frames, resets, bands and hold-off,
// what it draws, the mask from bitmap files and its settings section.
#include "recorder/motion/MotionDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/Codepage.h"
#include "common/DateTime.h"
#include "tests/image/AllocationProbe.h"
#include "tests/support/Golden.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::TAllocationProbe;
using testing::TTempHome;

using TBgr = std::array<std::uint8_t, 3>;

constexpr TBgr kRed{0, 0, 255};
constexpr TBgr kWhite{255, 255, 255};

TBgr Grey(int level) {
  const auto v = static_cast<std::uint8_t>(level);
  return {v, v, v};
}

TBgr PixelAt(const TCamImage& image, int column, int memoryRow) {
  const std::uint8_t* p = image.Row(memoryRow) + 3 * column;
  return {p[0], p[1], p[2]};
}

void SetPixel(TCamImage& image, int column, int memoryRow, TBgr bgr) {
  std::uint8_t* p = image.Row(memoryRow) + 3 * column;
  p[0] = bgr[0];
  p[1] = bgr[1];
  p[2] = bgr[2];
}

// Columns x0..x1-1, memory rows y0..y1-1.
void FillRect(TCamImage& image, int x0, int y0, int x1, int y1, TBgr bgr) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) SetPixel(image, x, y, bgr);
}

void Fill(TCamImage& image, TBgr bgr) { FillRect(image, 0, 0, image.Width(), image.Height(), bgr); }

// A 24-bit bottom-up bitmap file whose pixel (x, memory row y) is colour(x, y).
// A bottom-up bitmap file of 24 bits per pixel, or of 16 (5-5-5, each
// colour cut to its top five bits).
std::string Bitmap(int width, int height, const std::function<TBgr(int, int)>& colour, int bpp = 24) {
  const int stride = (bpp * width + 31) / 32 * 4;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(stride * height);
  std::string s(54 + dataSize, '\0');
  const auto put = [&s](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  s[0] = 'B';
  s[1] = 'M';
  put(2, 54 + dataSize, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, static_cast<std::uint32_t>(bpp), 2);
  put(34, dataSize, 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const TBgr c = colour(x, y);
      if (bpp == 16) {
        put(54 + y * stride + 2 * x, (c[2] >> 3) << 10 | (c[1] >> 3) << 5 | c[0] >> 3, 2);
      } else {
        for (int i = 0; i < 3; ++i) s[54 + y * stride + 3 * x + i] = static_cast<char>(c[i]);
      }
    }
  return s;
}

class MotionDetectorTest : public ::testing::Test {
 protected:
  MotionDetectorTest() {
    // Outlines would change the pictures the tests analyse again; the tests
    // of drawing switch them on.
    m_detector.SetShowMotionInfo(false);
    m_detector.OnMotion = [this](TMotionDetector& sender, double intensity) {
      EXPECT_EQ(&sender, &m_detector);
      m_events.emplace_back(true, intensity);
    };
    m_detector.OnNoMotion = [this](TMotionDetector& sender, double intensity) {
      EXPECT_EQ(&sender, &m_detector);
      m_events.emplace_back(false, intensity);
    };
  }

  static void Size(TCamImage& image, int width, int height, TBgr bgr) {
    image.SetSize(width, height);
    Fill(image, bgr);
  }

  TManualClock m_clock;
  TMotionDetector m_detector{m_clock};
  // (motion?, intensity) of every notification, in order.
  std::vector<std::pair<bool, double>> m_events;
};

TEST_F(MotionDetectorTest, SettingsAfterConstruction) {
  TMotionDetector d(m_clock);
  EXPECT_EQ(d.Columns(), 64);
  EXPECT_EQ(d.Rows(), 48);
  EXPECT_EQ(d.GlobalSensitivity(), 5);
  EXPECT_EQ(d.AnalyzeEveryFrame(), 1);
  EXPECT_TRUE(d.ShowMotionInfo());
  EXPECT_FALSE(d.ShowGrid());
  EXPECT_FALSE(d.ShowMask());
  EXPECT_EQ(d.Threshold(), 1.5);
  EXPECT_EQ(d.MaxIntensity(), 90);
  EXPECT_EQ(d.MinBrightness(), 10);
  EXPECT_EQ(d.MaxBrightness(), 80);
  EXPECT_EQ(d.AfterMotionInterval(), 0);
  EXPECT_EQ(d.Mask(), "");
  EXPECT_EQ(d.LastMotionTime(), 0);
  EXPECT_FALSE(d.Analyze(nullptr));
  EXPECT_TRUE(m_events.empty());
}

TEST_F(MotionDetectorTest, SettersKeepTheValueOutsideTheAcceptedOnes) {
  struct TSetting {
    const char* name;
    std::function<void(TMotionDetector&, double)> set;
    std::function<double(const TMotionDetector&)> get;
    std::vector<std::pair<double, double>> valueThenResult;
  };
  using D = TMotionDetector;
  const auto i32 = [](double v) { return static_cast<std::int32_t>(v); };
  const std::vector<TSetting> settings = {
      {"Columns",
       [&](D& d, double v) { d.SetColumns(i32(v)); },
       [](const D& d) { return d.Columns(); },
       {{256, 64}, {1, 64}, {255, 255}, {2, 2}, {0, 2}}},
      {"Rows",
       [&](D& d, double v) { d.SetRows(i32(v)); },
       [](const D& d) { return d.Rows(); },
       {{256, 48}, {1, 48}, {255, 255}, {2, 2}}},
      {"GlobalSensitivity",
       [](D& d, double v) { d.SetGlobalSensitivity(v); },
       [](const D& d) { return d.GlobalSensitivity(); },
       {{-0.01, 5}, {100.01, 5}, {0, 0}, {100, 100}}},
      {"Threshold",
       [](D& d, double v) { d.SetThreshold(v); },
       [](const D& d) { return d.Threshold(); },
       {{0.1, 1.5}, {0, 1.5}, {100.5, 1.5}, {0.11, 0.11}, {100, 100}}},
      {"MaxIntensity",
       [](D& d, double v) { d.SetMaxIntensity(v); },
       [](const D& d) { return d.MaxIntensity(); },
       {{-1, 90}, {101, 90}, {0, 0}, {100, 100}}},
      {"MinBrightness",
       [](D& d, double v) { d.SetMinBrightness(v); },
       [](const D& d) { return d.MinBrightness(); },
       {{-1, 10}, {101, 10}, {0, 0}, {100, 100}}},
      {"MaxBrightness",
       [](D& d, double v) { d.SetMaxBrightness(v); },
       [](const D& d) { return d.MaxBrightness(); },
       {{-1, 80}, {101, 80}, {0, 0}, {100, 100}}},
      {"AfterMotionInterval",
       [&](D& d, double v) { d.SetAfterMotionInterval(i32(v)); },
       [](const D& d) { return d.AfterMotionInterval(); },
       {{-1, 0}, {600'001, 0}, {600'000, 600'000}}},
      // No check: the value is kept and below 1 works as 1.
      {"AnalyzeEveryFrame",
       [&](D& d, double v) { d.SetAnalyzeEveryFrame(i32(v)); },
       [](const D& d) { return d.AnalyzeEveryFrame(); },
       {{0, 0}, {-3, -3}, {1000, 1000}}},
  };
  for (const TSetting& s : settings) {
    TMotionDetector d(m_clock);
    for (const auto& [value, result] : s.valueThenResult) {
      s.set(d, value);
      EXPECT_EQ(s.get(d), result) << s.name << " set to " << value;
    }
  }
}

// A grey picture of 100 that gets brighter: the change of Y = (77 red +
// 150 green + 29 blue) / 256 against the sensitivity in steps, rounded
// halves to the even step.
TEST_F(MotionDetectorTest, ThresholdInBrightnessSteps) {
  struct TCase {
    double sensitivity;
    TBgr picture;
    double intensity;
  };
  const TCase cases[] = {
      {4, Grey(110), 100},          // 10.24 -> 10
      {4.5, Grey(110), 0},          // 11.52 -> 12
      {4.5, Grey(112), 100},        //
      {4.1015625, Grey(110), 100},  // 10.5 -> 10
      {4.4921875, Grey(111), 0},    // 11.5 -> 12
      {4.4921875, Grey(112), 100},  //
      {0, Grey(100), 100},          // 0: every segment, even unchanged ones
      {4, {100, 100, 134}, 100},    // red: Y 110
      {4, {134, 100, 100}, 0},      // blue: Y 103
      {4, {100, 118, 100}, 100},    // green: Y 110
      {4, {100, 117, 100}, 0},      // green: Y 109
  };
  for (const TCase& c : cases) {
    TMotionDetector d(m_clock);
    d.SetGlobalSensitivity(c.sensitivity);
    d.SetMaxIntensity(100);
    TCamImage image;
    Size(image, 64, 48, Grey(100));
    EXPECT_FALSE(d.Analyze(&image));
    Fill(image, c.picture);
    const std::string name = std::to_string(c.sensitivity) + " to " + std::to_string(c.picture[0]) + "," +
                             std::to_string(c.picture[1]) + "," + std::to_string(c.picture[2]);
    EXPECT_EQ(d.Analyze(&image), c.intensity > 0) << name;
    EXPECT_EQ(d.Intensity(), c.intensity) << name;
  }
}

// The segment sizes, the effective count and where each segment starts,
// through the grid dots on a black picture.
TEST_F(MotionDetectorTest, GridFromTheBottomLeftCorner) {
  struct TCase {
    int width, height, columns, rows;
    int segmentWidth, segmentHeight, across, down;
  };
  const TCase cases[] = {
      {100, 75, 64, 48, 2, 2, 50, 38},  // top row one pixel high
      {12, 9, 3, 3, 4, 3, 3, 3},        // exact fit
      {7, 5, 3, 2, 3, 3, 3, 2},         // last column and row narrower
      {640, 480, 255, 255, 3, 2, 214, 240},
  };
  for (const TCase& c : cases) {
    m_detector.SetColumns(c.columns);
    m_detector.SetRows(c.rows);
    m_detector.SetShowGrid(true);
    TCamImage image;
    Size(image, c.width, c.height, Grey(0));
    m_detector.Analyze(&image);
    std::set<std::pair<int, int>> dots;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (PixelAt(image, x, y) == kWhite) dots.insert({x, y});
    std::set<std::pair<int, int>> expected;
    for (int r = 0; r < c.down; ++r)
      for (int col = 0; col < c.across; ++col) expected.insert({col * c.segmentWidth, r * c.segmentHeight});
    EXPECT_EQ(dots, expected) << c.width << "x" << c.height;
  }
}

// 100 x 75 with 64 x 48 segments: 2 x 2 pixels, 1900 of them, and the top
// row one pixel high, so the two top pixels of the right edge are in two
// segments of the 1900.
TEST_F(MotionDetectorTest, OnePixelHighTopRow) {
  TCamImage image;
  Size(image, 100, 75, Grey(100));
  m_detector.Analyze(&image);
  SetPixel(image, 99, 74, Grey(255));
  SetPixel(image, 99, 73, Grey(255));
  m_detector.Analyze(&image);
  EXPECT_DOUBLE_EQ(m_detector.Intensity(), 2 * 100.0 / 1900);
}

// Sensitivity 0 counts every unmasked segment on every frame but the first
// after a reset, the frames that only fill the first table included.
TEST_F(MotionDetectorTest, SensitivityZeroCountsEverySegmentAfterTheFirstFrame) {
  m_detector.SetGlobalSensitivity(0);
  m_detector.SetAnalyzeEveryFrame(3);
  m_detector.SetMaxIntensity(100);
  TCamImage image;
  Size(image, 64, 48, Grey(90));
  std::vector<double> intensities;
  for (int frame = 0; frame < 5; ++frame) {
    m_detector.Analyze(&image);
    intensities.push_back(m_detector.Intensity());
  }
  m_detector.Reset();
  for (int frame = 0; frame < 2; ++frame) {
    m_detector.Analyze(&image);
    intensities.push_back(m_detector.Intensity());
  }
  EXPECT_EQ(intensities, (std::vector<double>{0, 100, 100, 100, 100, 0, 100}));
}

// Whatever resets the detector, the next frame only fills the tables: no
// motion even though it differs; the one after that compares again.
TEST_F(MotionDetectorTest, FirstFrameAfterAResetNeverReportsMotion) {
  struct TCase {
    const char* name;
    std::function<void(TMotionDetector&, TCamImage&)> reset;
  };
  const TCase cases[] = {
      {"Reset", [](TMotionDetector& d, TCamImage&) { d.Reset(); }},
      {"Columns", [](TMotionDetector& d, TCamImage&) { d.SetColumns(32); }},
      {"Rows", [](TMotionDetector& d, TCamImage&) { d.SetRows(24); }},
      {"GlobalSensitivity", [](TMotionDetector& d, TCamImage&) { d.SetGlobalSensitivity(4); }},
      {"frame size", [](TMotionDetector&, TCamImage& image) { image.SetSize(80, 60); }},
  };
  for (const TCase& c : cases) {
    TMotionDetector d(m_clock);
    d.SetShowMotionInfo(false);
    d.SetMaxIntensity(100);
    int motions = 0;
    int quiet = 0;
    d.OnMotion = [&](TMotionDetector&, double) { ++motions; };
    d.OnNoMotion = [&](TMotionDetector&, double) { ++quiet; };
    TCamImage image;
    Size(image, 64, 48, Grey(50));
    EXPECT_FALSE(d.Analyze(&image)) << c.name;
    Fill(image, Grey(150));
    EXPECT_TRUE(d.Analyze(&image)) << c.name;
    c.reset(d, image);
    Fill(image, Grey(50));
    EXPECT_FALSE(d.Analyze(&image)) << c.name;
    EXPECT_EQ(d.Intensity(), 0) << c.name;
    Fill(image, Grey(150));
    EXPECT_TRUE(d.Analyze(&image)) << c.name;
    EXPECT_EQ(motions, 2) << c.name;
    EXPECT_EQ(quiet, 2) << c.name;
  }
}

// AnalyzeEveryFrame: frame i has its first 2^i - 1 segments (of 256) white,
// so the intensity of a comparison names the frames compared.
TEST_F(MotionDetectorTest, FramePairingWithAnalyzeEveryFrame) {
  struct TCase {
    const char* name;
    int period;
    bool selectorSet;
    // The frame each frame 0..8 is compared with; -1: none.
    std::array<int, 9> comparedWith;
  };
  const TCase cases[] = {
      {"2, selector clear", 2, false, {-1, -1, 1, -1, 2, -1, 5, -1, 6}},
      {"2, selector set", 2, true, {-1, -1, 0, -1, 3, -1, 4, -1, 7}},
      {"3, selector clear", 3, false, {-1, -1, -1, 2, -1, -1, 3, -1, -1}},
      {"1", 1, false, {-1, 0, 1, 2, 3, 4, 5, 6, 7}},
      {"0 works as 1", 0, true, {-1, 0, 1, 2, 3, 4, 5, 6, 7}},
  };
  const auto whiteSegments = [](int frame) { return (1 << frame) - 1; };
  for (const TCase& c : cases) {
    TMotionDetector d(m_clock);
    d.SetShowMotionInfo(false);
    d.SetColumns(16);
    d.SetRows(16);
    TCamImage image;
    Size(image, 16, 16, Grey(0));
    // One analysing frame turns the selector over; a reset keeps it.
    if (c.selectorSet) d.Analyze(&image);
    d.Reset();
    d.SetAnalyzeEveryFrame(c.period);
    for (int frame = 0; frame < 9; ++frame) {
      Fill(image, Grey(0));
      for (int k = 0; k < whiteSegments(frame); ++k) SetPixel(image, k % 16, k / 16, kWhite);
      d.Analyze(&image);
      const int other = c.comparedWith[frame];
      const int changed = other < 0 ? 0 : whiteSegments(frame) - whiteSegments(other);
      EXPECT_DOUBLE_EQ(d.Intensity(), changed / 256.0 * 100) << c.name << ", frame " << frame;
    }
  }
}

// Four one-pixel segments of grey 128; two change by 16 keeping the mean:
// intensity 50, brightness 128 / 256 = 50 %. Each band end counts.
TEST_F(MotionDetectorTest, BandEndsCountAsMotion) {
  struct TCase {
    const char* name;
    std::function<void(TMotionDetector&)> set;
    bool motion;
  };
  const TCase cases[] = {
      {"Threshold 50", [](TMotionDetector& d) { d.SetThreshold(50); }, true},
      {"Threshold 50.01", [](TMotionDetector& d) { d.SetThreshold(50.01); }, false},
      {"MaxIntensity 50", [](TMotionDetector& d) { d.SetMaxIntensity(50); }, true},
      {"MaxIntensity 49.99", [](TMotionDetector& d) { d.SetMaxIntensity(49.99); }, false},
      {"MinBrightness 50", [](TMotionDetector& d) { d.SetMinBrightness(50); }, true},
      {"MinBrightness 50.01", [](TMotionDetector& d) { d.SetMinBrightness(50.01); }, false},
      {"MaxBrightness 50", [](TMotionDetector& d) { d.SetMaxBrightness(50); }, true},
      {"MaxBrightness 49.99", [](TMotionDetector& d) { d.SetMaxBrightness(49.99); }, false},
  };
  for (const TCase& c : cases) {
    TMotionDetector d(m_clock);
    d.SetColumns(2);
    d.SetRows(2);
    c.set(d);
    std::vector<std::pair<bool, double>> events;
    d.OnMotion = [&](TMotionDetector&, double i) { events.emplace_back(true, i); };
    d.OnNoMotion = [&](TMotionDetector&, double i) { events.emplace_back(false, i); };
    TCamImage image;
    Size(image, 2, 2, Grey(128));
    d.Analyze(&image);
    SetPixel(image, 0, 0, Grey(144));
    SetPixel(image, 1, 1, Grey(112));
    EXPECT_EQ(d.Analyze(&image), c.motion) << c.name;
    EXPECT_EQ(d.Intensity(), 50) << c.name;
    const std::vector<std::pair<bool, double>> expected = {{false, 0}, {c.motion, 50}};
    EXPECT_EQ(events, expected) << c.name;
  }
}

// After a motion notification nothing is notified for AfterMotionInterval
// milliseconds, of either kind, and the result is false.
TEST_F(MotionDetectorTest, HoldOffAfterMotion) {
  m_detector.SetAfterMotionInterval(5000);
  m_detector.SetMaxIntensity(100);
  TCamImage image;
  Size(image, 64, 48, Grey(50));
  bool bright = false;
  const auto nextFrame = [&] {
    bright = !bright;
    Fill(image, Grey(bright ? 150 : 50));
    return m_detector.Analyze(&image);
  };
  m_detector.Analyze(&image);
  EXPECT_TRUE(nextFrame());
  const TDateTime motionTime = m_clock.Now();
  EXPECT_EQ(m_detector.LastMotionTime(), motionTime);
  m_events.clear();

  m_clock.Advance(4999);
  EXPECT_FALSE(nextFrame());
  EXPECT_EQ(m_detector.Intensity(), 100);  // still measured
  m_detector.Reset();
  EXPECT_FALSE(nextFrame());  // a quiet frame is held off too
  EXPECT_TRUE(m_events.empty());
  EXPECT_EQ(m_detector.LastMotionTime(), motionTime);

  m_clock.Advance(1);
  EXPECT_TRUE(nextFrame());
  EXPECT_EQ(m_detector.LastMotionTime(), m_clock.Now());
  m_clock.Advance(5000);
  Fill(image, Grey(bright ? 150 : 50));
  EXPECT_FALSE(m_detector.Analyze(&image));
  const std::vector<std::pair<bool, double>> expected = {{true, 100}, {false, 0}};
  EXPECT_EQ(m_events, expected);
}

// The outline of a segment with motion is its own border pixels, red, no
// fill; the picture keeps it, so the next analysis of the same picture sees
// those segments changed again.
TEST_F(MotionDetectorTest, OutlinesOfSegmentsWithMotion) {
  struct TCase {
    int width, height, columns, rows;
    int segmentWidth, segmentHeight;
    std::set<int> changed;
  };
  const TCase cases[] = {
      // The bottom middle segment: picture rows 6..8 from the top.
      {12, 9, 3, 3, 4, 3, {1}},
      // All but the centre; the last column one pixel wide, the top row one
      // pixel high.
      {7, 7, 3, 3, 3, 3, {0, 1, 2, 3, 5, 6, 7, 8}},
      // Neighbours on one line.
      {40, 4, 2, 2, 20, 2, {0, 1}},
  };
  for (const TCase& c : cases) {
    TMotionDetector d(m_clock);
    d.SetColumns(c.columns);
    d.SetRows(c.rows);
    TCamImage image;
    Size(image, c.width, c.height, Grey(0));
    d.Analyze(&image);
    const int across = (c.width + c.segmentWidth - 1) / c.segmentWidth;
    const int segments = across * ((c.height + c.segmentHeight - 1) / c.segmentHeight);
    const auto segmentOf = [&](int x, int y) { return y / c.segmentHeight * across + x / c.segmentWidth; };
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (c.changed.count(segmentOf(x, y))) SetPixel(image, x, y, Grey(200));
    d.Analyze(&image);
    EXPECT_DOUBLE_EQ(d.Intensity(), c.changed.size() * 100.0 / segments) << c.width << "x" << c.height;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const bool inside = c.changed.count(segmentOf(x, y)) > 0;
        const bool border = inside && (x % c.segmentWidth == 0 || (x + 1) % c.segmentWidth == 0 || x + 1 == c.width ||
                                       y % c.segmentHeight == 0 || (y + 1) % c.segmentHeight == 0 || y + 1 == c.height);
        EXPECT_EQ(PixelAt(image, x, y), border   ? kRed
                                        : inside ? Grey(200)
                                                 : Grey(0))
            << c.width << "x" << c.height << " at " << x << "," << y;
      }
    d.Analyze(&image);
    EXPECT_DOUBLE_EQ(d.Intensity(), c.changed.size() * 100.0 / segments) << c.width << "x" << c.height;
    d.Analyze(&image);
    EXPECT_EQ(d.Intensity(), 0) << c.width << "x" << c.height;
  }
}

// Black segment corners of the mask picture exclude segments; masked
// segments still count among all segments. The mask has its own size.
TEST_F(MotionDetectorTest, MaskExcludesSegments) {
  TTempHome home;
  // 8 x 6, black in its bottom-left 4 x 3 pixels.
  const auto corner = [](int x, int y) { return x < 4 && y < 3 ? TBgr{0, 0, 0} : kWhite; };
  home.WriteFile("corner.bmp", Bitmap(8, 6, corner));
  home.WriteFile("none.bmp", Bitmap(8, 6, [](int, int) { return Grey(1); }));
  home.WriteFile("broken.bmp", "BM not a bitmap");

  m_detector.SetGlobalSensitivity(0);
  m_detector.SetMaxIntensity(100);
  m_detector.SetColumns(2);
  m_detector.SetRows(2);
  TCamImage image;
  Size(image, 20, 12, Grey(70));
  const auto intensity = [&] {
    m_detector.Reset();
    m_detector.Analyze(&image);
    m_detector.Analyze(&image);
    return m_detector.Intensity();
  };
  EXPECT_EQ(intensity(), 100);
  m_detector.SetMask(home / "corner.bmp");
  EXPECT_EQ(m_detector.Mask(), home / "corner.bmp");
  EXPECT_EQ(intensity(), 75);
  // 3 rows: the mask's segments are 2 pixels high, the two lower rows have
  // black corners on the left.
  m_detector.SetRows(3);
  EXPECT_DOUBLE_EQ(intensity(), 4 * 100.0 / 6);

  // A missing file and an empty name are ignored; a file that cannot be
  // read is taken as the name but keeps the flags.
  m_detector.SetMask(home / "missing.bmp");
  m_detector.SetMask("");
  EXPECT_EQ(m_detector.Mask(), home / "corner.bmp");
  m_detector.SetMask(home / "broken.bmp");
  EXPECT_EQ(m_detector.Mask(), home / "broken.bmp");
  EXPECT_DOUBLE_EQ(intensity(), 4 * 100.0 / 6);

  m_detector.SetMask(home / "none.bmp");
  EXPECT_EQ(intensity(), 100);

  // The same mask with 16 bits per pixel.
  home.WriteFile("corner16.bmp", Bitmap(8, 6, corner, 16));
  m_detector.SetRows(2);
  m_detector.SetMask(home / "corner16.bmp");
  EXPECT_EQ(intensity(), 75);
}

TEST_F(MotionDetectorTest, AnalysingAllocatesNothing) {
  m_detector.SetShowMotionInfo(true);
  m_detector.SetShowGrid(true);
  m_detector.SetAfterMotionInterval(1000);
  TCamImage image;
  Size(image, 640, 480, Grey(20));
  m_detector.Analyze(&image);
  m_events.reserve(8);
  TAllocationProbe probe;
  for (int level : {200, 20, 200}) {
    Fill(image, Grey(level));
    m_detector.Analyze(&image);
  }
  EXPECT_EQ(probe.Largest(), 0u);
}

class MotionSectionTest : public MotionDetectorTest {
 protected:
  std::string Write(const std::string& lines) {
    const std::string path = m_home / "cam/settings.ini";
    m_home.WriteFile("cam/settings.ini", "[MotionDetector]\r\n" + lines);
    return path;
  }

  TTempHome m_home;
};

TEST_F(MotionSectionTest, SavedSectionReadsBackInKeyOrder) {
  m_home.WriteFile("mask.bmp", Bitmap(4, 4, [](int, int) { return kWhite; }));
  TMotionDetector d(m_clock);
  d.SetColumns(40);
  d.SetRows(30);
  d.SetGlobalSensitivity(4.5);
  d.SetAnalyzeEveryFrame(3);
  d.SetShowMotionInfo(false);
  d.SetShowGrid(true);
  d.SetShowMask(true);
  d.SetThreshold(2.25);
  d.SetMinBrightness(5);
  d.SetMaxBrightness(95.5);
  d.SetMaxIntensity(70);
  d.SetAfterMotionInterval(1500);
  d.SetMask(m_home / "mask.bmp");
  const std::string path = m_home / "new/folder/settings.ini";
  EXPECT_TRUE(d.SaveSection(path));

  const std::string text = testing::ReadWholeFile(path);
  const std::vector<std::string> lines = {"Columns=40",
                                          "Rows=30",
                                          "GlobalSensitivity=4,5",
                                          "AnalyzeEveryFrame=3",
                                          "ShowMotionInfo=0",
                                          "ShowGrid=1",
                                          "ShowMask=1",
                                          "Threshold=2,25",
                                          "MinBrightness=5",
                                          "MaxBrightness=95,5",
                                          "MaxIntensity=70",
                                          "AfterMotionInterval=1500",
                                          "Mask=" + (m_home / "mask.bmp")};
  std::size_t at = text.find("[MotionDetector]");
  ASSERT_NE(at, std::string::npos);
  for (const std::string& line : lines) {
    const std::size_t next = text.find(line, at);
    EXPECT_NE(next, std::string::npos) << line;
    at = next == std::string::npos ? at : next;
  }

  TMotionDetector e(m_clock);
  EXPECT_TRUE(e.LoadSection(path));
  EXPECT_EQ(e.Columns(), 40);
  EXPECT_EQ(e.Rows(), 30);
  EXPECT_EQ(e.GlobalSensitivity(), 4.5);
  EXPECT_EQ(e.AnalyzeEveryFrame(), 3);
  EXPECT_FALSE(e.ShowMotionInfo());
  EXPECT_TRUE(e.ShowGrid());
  EXPECT_TRUE(e.ShowMask());
  EXPECT_EQ(e.Threshold(), 2.25);
  EXPECT_EQ(e.MinBrightness(), 5);
  EXPECT_EQ(e.MaxBrightness(), 95.5);
  EXPECT_EQ(e.MaxIntensity(), 70);
  EXPECT_EQ(e.AfterMotionInterval(), 1500);
  EXPECT_EQ(e.Mask(), m_home / "mask.bmp");
}

// The section as written, byte for byte: a new detector's values into no
// file, and every value changed (a mask in a Russian-named folder) into a
// camera file whose section already has keys in another order. The
// temporary folder's name is shown as <home>. Loading the written file and
// saving it over itself changes nothing.
TEST_F(MotionSectionTest, SavedSectionIsTheGoldenOne) {
  m_home.WriteFile("маски/двор.bmp", Bitmap(4, 4, [](int, int) { return kWhite; }));
  const auto change = [&](TMotionDetector& d) {
    d.SetColumns(40);
    d.SetRows(30);
    d.SetGlobalSensitivity(4.5);
    d.SetAnalyzeEveryFrame(3);
    d.SetShowMotionInfo(false);
    d.SetShowGrid(true);
    d.SetShowMask(true);
    d.SetThreshold(2.25);
    d.SetMinBrightness(5);
    d.SetMaxBrightness(95.5);
    d.SetMaxIntensity(70);
    d.SetAfterMotionInterval(1500);
    d.SetMask(m_home / "маски/двор.bmp");
  };
  struct TCase {
    const char* golden;
    std::string before;  // UTF-8; empty: no file
    bool changed;
  };
  const TCase cases[] = {
      {"motion-defaults.ini", "", false},
      {"motion-changed.ini",
       "[Main]\r\nName=Ворота\r\n[MotionDetector]\r\nMask=старая.bmp\r\nRows=24\r\nColumns=32\r\n"
       "[Sheduler]\r\nActive=0\r\n",
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.golden);
    if (!c.before.empty()) m_home.WriteFile("cam/Ворота.cam", Utf8ToCp1251(c.before));
    const std::string path = m_home / "cam/Ворота.cam";
    TMotionDetector d(m_clock);
    if (c.changed) change(d);
    ASSERT_TRUE(d.SaveSection(path));
    std::string bytes = m_home.ReadFile("cam/Ворота.cam");
    const std::string home = Utf8ToCp1251(m_home.Path());
    for (std::size_t at = bytes.find(home); at != std::string::npos; at = bytes.find(home, at))
      bytes.replace(at, home.size(), "<home>");
    EXPECT_TRUE(testing::MatchesGolden(bytes, c.golden));

    // Saved over the file it came from, what was loaded changes nothing.
    const std::string written = m_home.ReadFile("cam/Ворота.cam");
    TMotionDetector e(m_clock);
    ASSERT_TRUE(e.LoadSection(path));
    ASSERT_TRUE(e.SaveSection(path));
    EXPECT_EQ(m_home.ReadFile("cam/Ворота.cam"), written);
    std::filesystem::remove_all(m_home / "cam");
  }
}

// Missing keys read their defaults (not the values after construction); a
// value that does not read as its kind ends the reading at its key.
TEST_F(MotionSectionTest, ReadingStopsAtTheFirstValueThatDoesNotParse) {
  struct TCase {
    const char* lines;
    std::int32_t columns, rows;
    double sensitivity, threshold, maxIntensity;
    bool showGrid;
  };
  const TCase cases[] = {
      {"", 32, 24, 4, 1.5, 90, false},
      {"Columns=10\r\nGlobalSensitivity=3,5\r\nThreshold=2.5\r\nMaxIntensity=70\r\n", 10, 24, 3.5, 1.5, 90, false},
      {"Columns=10\r\nRows=twelve\r\nThreshold=2,5\r\n", 10, 48, 5, 1.5, 90, false},
      {"Rows=12\r\nGlobalSensitivity=3.5\r\nShowGrid=1\r\n", 32, 12, 5, 1.5, 90, false},
      {"ShowGrid=7\r\nThreshold=\r\nMaxIntensity=70\r\n", 32, 24, 4, 1.5, 90, true},
      {"ShowGrid=on\r\nThreshold=3\r\n", 32, 24, 4, 1.5, 90, false},
      // Refused values are not errors: the reading goes on.
      {"Columns=300\r\nThreshold=0,05\r\nMaxIntensity=70\r\n", 64, 24, 4, 1.5, 70, false},
  };
  for (const TCase& c : cases) {
    TMotionDetector d(m_clock);
    EXPECT_TRUE(d.LoadSection(Write(c.lines))) << c.lines;
    EXPECT_EQ(d.Columns(), c.columns) << c.lines;
    EXPECT_EQ(d.Rows(), c.rows) << c.lines;
    EXPECT_EQ(d.GlobalSensitivity(), c.sensitivity) << c.lines;
    EXPECT_EQ(d.Threshold(), c.threshold) << c.lines;
    EXPECT_EQ(d.MaxIntensity(), c.maxIntensity) << c.lines;
    EXPECT_EQ(d.ShowGrid(), c.showGrid) << c.lines;
  }
}

TEST_F(MotionSectionTest, NothingIsReadWithoutTheFile) {
  TMotionDetector d(m_clock);
  EXPECT_FALSE(d.LoadSection(m_home / "missing.ini"));
  EXPECT_EQ(d.Columns(), 64);
  EXPECT_EQ(d.GlobalSensitivity(), 5);
}

// A shrunk picture of even d x d blocks stands for the frame exactly: the
// frame-sized analysis and the shrunk one with the frame's size agree on
// every decision and intensity (here 96 x 80 with 8 x 8 segments of 12 x 10
// pixels, so blocks of 4 rows straddle the segments' lower and upper edges).
TEST_F(MotionDetectorTest, ShrunkPictureOfEvenBlocksGivesTheFramesResults) {
  constexpr int kWidth = 96, kHeight = 80, kScale = 4;
  m_detector.SetColumns(8);
  m_detector.SetRows(8);
  m_detector.SetGlobalSensitivity(4);
  EXPECT_EQ(m_detector.ReducedScale(kWidth, kHeight), 4);  // segments 12 x 10: 2 x 4 fits, 2 x 8 does not
  TMotionDetector whole(m_clock);
  whole.SetColumns(8);
  whole.SetRows(8);
  whole.SetGlobalSensitivity(4);
  whole.SetShowMotionInfo(false);
  TCamImage frame, shrunk;
  ASSERT_TRUE(frame.SetSize(kWidth, kHeight));
  ASSERT_TRUE(shrunk.SetSize(kWidth / kScale, kHeight / kScale));
  // Each step moves a bright block of blocks and changes the background.
  for (int step = 0; step < 6; ++step) {
    for (int by = 0; by < kHeight / kScale; ++by)
      for (int bx = 0; bx < kWidth / kScale; ++bx) {
        const bool lit = bx >= 3 * step && bx < 3 * step + 5 && by >= 2 && by < 9;
        const TBgr colour = lit ? TBgr{200, 220, 240} : Grey(60 + 3 * step + (bx * 7 + by * 3) % 20);
        SetPixel(shrunk, bx, by, colour);
        FillRect(frame, bx * kScale, by * kScale, bx * kScale + kScale, by * kScale + kScale, colour);
      }
    const bool expected = whole.Analyze(&frame);
    EXPECT_EQ(m_detector.Analyze(&shrunk, kWidth, kHeight), expected) << step;
    EXPECT_DOUBLE_EQ(m_detector.Intensity(), whole.Intensity()) << step;
  }
  EXPECT_TRUE(std::any_of(m_events.begin(), m_events.end(), [](const auto& e) { return e.first; }));
  // The frame's own size, or a picture that is no shrink of it, is analysed as it is.
  TCamImage other;
  ASSERT_TRUE(other.SetSize(30, 30));
  Fill(other, Grey(90));
  EXPECT_FALSE(m_detector.Analyze(&other, kWidth, kHeight));
  EXPECT_EQ(m_detector.ReducedScale(10, 10), 1);
}

}  // namespace
}  // namespace norvista
