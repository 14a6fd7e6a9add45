// What the display and view tests share: a fixture that makes the widget
// application first (fonts need it), a camera in a temporary program folder, one connected to the fake camera, and
// reading and filling the pixels of a picture.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/Clock.h"
#include "recorder/camera/IPCam2.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista::testing {

// A pixel as the picture stores it.
struct TRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TRgb&) const = default;
};

// x from the left, y from the top.
inline TRgb PixelAt(const TCamImage& image, int x, int y) {
  const std::uint8_t* p = image.Bits() + static_cast<std::ptrdiff_t>(y) * image.Stride() + 3 * x;
  return TRgb{p[2], p[1], p[0]};
}

inline void FillPicture(TCamImage& image, TRgb color) {
  for (int y = 0; y < image.Height(); ++y) {
    std::uint8_t* p = image.Bits() + static_cast<std::ptrdiff_t>(y) * image.Stride();
    for (int x = 0; x < image.Width(); ++x, p += 3) {
      p[0] = color.b;
      p[1] = color.g;
      p[2] = color.r;
    }
  }
}

// The smallest rectangle (right and bottom exclusive) holding every pixel of
// exactly `color`; empty (right <= left) when there is none.
struct TBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

inline TBox BoxOf(const TCamImage& image, TRgb color, int fromY = 0, int toY = -1) {
  if (toY < 0) toY = image.Height();
  TBox box{image.Width(), image.Height(), 0, 0};
  bool any = false;
  for (int y = fromY; y < toY; ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      if (!(PixelAt(image, x, y) == color)) continue;
      any = true;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  return any ? box : TBox{};
}

inline constexpr TRgb kBlackRgb{0, 0, 0};
inline constexpr TRgb kWhiteRgb{255, 255, 255};
inline constexpr TRgb kBlueRgb{0, 0, 255};
inline constexpr TRgb kGreenRgb{0, 255, 0};
inline constexpr TRgb kRedRgb{255, 0, 0};
inline constexpr TRgb kGreyRgb{128, 128, 128};

// A camera in a temporary program folder on a manual clock (2023-03-15
// 12:00), and the fake camera it can connect to.
class TCamViewFixture : public ::testing::Test {
 protected:
  void SetUp() override { TestApp<QApplication>(); }

  std::unique_ptr<TIPCam2> MakeCamera() { return std::make_unique<TIPCam2>(home.Path(), clock, &realClock); }

  // A camera connected to a fake camera. With `rateFrames` > 0 the manual
  // clock moves five seconds at that delivered frame, so Fps becomes
  // rateFrames / 5. No more frames are raised until the test runs the event
  // loop again or changes a setting the frame thread reads (which first
  // raises the frames handled before it), so the test owns the picture from
  // here.
  std::unique_ptr<TIPCam2> ConnectedCamera(int rateFrames = 0) {
    TFakeCameraConfig config;
    config.fps = 200;
    fake = std::make_unique<TFakeCamera>(config);
    EXPECT_TRUE(fake->Start().ok());
    auto cam = MakeCamera();
    cam->SetHost("127.0.0.1");
    cam->SetPort(fake->Port());
    cam->SetPath("/");
    cam->SetBasicAuthorization(false);
    int delivered = 0;
    cam->OnNewFrame = [&, rateFrames](TIPCam2&, const std::uint8_t*, std::int32_t) {
      if (++delivered == rateFrames) clock.Advance(5000);
    };
    cam->Connect();
    EXPECT_TRUE(PumpUntil([&] { return cam->IsConnected() && (rateFrames == 0 || cam->Fps() > 0); }));
    cam->OnNewFrame = nullptr;
    return cam;
  }

  // Before the cameras, which use them until they go.
  TTempHome home;
  TManualClock clock;
  TSystemClock realClock;
  std::unique_ptr<TFakeCamera> fake;
};

}  // namespace norvista::testing
