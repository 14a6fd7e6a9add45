// The camera's display drawn into its picture: the caption line and its
// place, the macros, the marks, the blue picture without live video, the
// offline picture, the text of a refused login and the focus frame. Checked
// on the picture's pixels; text sizes are measured on the picture itself, so
// no particular font is assumed.
#include "recorder/camera/CamDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/camera/CamViewTestSupport.h"

namespace norvista {
namespace {

using testing::BoxOf;
using testing::FillPicture;
using testing::kBlackRgb;
using testing::kBlueRgb;
using testing::kGreenRgb;
using testing::kGreyRgb;
using testing::kRedRgb;
using testing::kWhiteRgb;
using testing::PixelAt;
using testing::PumpUntil;
using testing::TBox;
using testing::TRgb;

constexpr TColor kBlueColor = 0xFF0000;
constexpr TRgb kBackdrop{90, 90, 90};

class CamDisplayTest : public testing::TCamViewFixture {
 protected:
  // 2023-03-15 12:00:00, the manual clock's start (the clock itself moves
  // when a test needs a frame rate).
  static TDateTime Now() { return 45'000.5; }
};

TEST_F(CamDisplayTest, CaptionLineJoinsItsPartsWithTheirBlanks) {
  // 62 frames in the five-second window: 12.4 frames a second.
  auto cam = ConnectedCamera(62);
  ASSERT_DOUBLE_EQ(cam->Fps(), 12.4);
  const std::string port = std::to_string(cam->Port());
  struct Case {
    const char* caption;
    bool showCaption, showDateTime, showFps;
    std::string expected;
  } cases[] = {
      {"Вход", true, true, true, "Вход 15.03.2023 12:00:00  (12,4 fps) "},
      {"Вход", false, false, false, ""},
      {"   ", true, false, false, "Camera "},
      {"Вход", false, false, true, " (12,4 fps) "},
      {"Вход", false, true, false, "15.03.2023 12:00:00 "},
      {"{HOST}:{PORT}", true, false, false, "127.0.0.1:" + port + " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    cam->SetCaption(c.caption);
    cam->SetShowCaption(c.showCaption);
    cam->SetShowDateTime(c.showDateTime);
    cam->SetShowFPS(c.showFps);
    EXPECT_EQ(TCamDisplay(*cam).CaptionLine(Now()), c.expected);
  }

  // All three parts off draws nothing, not even the opaque background.
  cam->SetShowCaption(false);
  cam->SetShowDateTime(false);
  cam->SetShowFPS(false);
  cam->SetCaptionBkColor(kBlueColor);
  cam->SetCaptionTransparent(false);
  ASSERT_TRUE(cam->Bitmap().SetSize(320, 240));
  FillPicture(cam->Bitmap(), kBackdrop);
  TCamDisplay(*cam).Paint(false, Now());
  EXPECT_TRUE(BoxOf(cam->Bitmap(), kBlueRgb).Empty());
  // The frame is there.
  EXPECT_EQ(PixelAt(cam->Bitmap(), 0, 0), kBlackRgb);
  EXPECT_EQ(PixelAt(cam->Bitmap(), 319, 239), kBlackRgb);
  EXPECT_EQ(PixelAt(cam->Bitmap(), 1, 1), kBackdrop);

  // Transparent: the caption's text without its background.
  cam->SetShowCaption(true);
  cam->SetCaptionTransparent(true);
  FillPicture(cam->Bitmap(), kBackdrop);
  TCamDisplay(*cam).Paint(false, Now());
  EXPECT_TRUE(BoxOf(cam->Bitmap(), kBlueRgb).Empty());
  EXPECT_FALSE(BoxOf(cam->Bitmap(), kWhiteRgb).Empty());
}

TEST_F(CamDisplayTest, CaptionSitsWherePositionAndAlignmentSay) {
  auto cam = ConnectedCamera();
  cam->SetCaption("Ворота");
  cam->SetCaptionBkColor(kBlueColor);
  cam->SetCaptionTransparent(false);
  TFontDesc font = cam->CaptionFont();
  font.size = 12;
  font.bold = true;
  cam->SetCaptionFont(font);
  // Odd sizes, so the halves are cut.
  const int w = 321, h = 241;
  ASSERT_TRUE(cam->Bitmap().SetSize(w, h));
  auto paint = [&](const char* position, const char* align) {
    cam->SetCaptionPosition(position);
    cam->SetCaptionAlign(align);
    FillPicture(cam->Bitmap(), kBackdrop);
    TCamDisplay(*cam).Paint(false, Now());
    return BoxOf(cam->Bitmap(), kBlueRgb);
  };
  // The text's cell, measured where it starts at the top-left corner.
  const TBox cell = paint("top", "left");
  ASSERT_FALSE(cell.Empty());
  EXPECT_EQ(cell.left, 0);
  EXPECT_EQ(cell.top, 0);
  // The font's colour on the background.
  EXPECT_FALSE(BoxOf(cam->Bitmap(), kWhiteRgb).Empty());
  const int tw = cell.Width(), th = cell.Height();

  struct Case {
    const char* position;
    const char* align;
    int left, top;
  } cases[] = {
      {"top", "center", (w - tw) / 2, 0},         {"top", "right", w - tw, 0},
      {"center", "left", 0, (h - th) / 2},        {"center", "center", (w - tw) / 2, (h - th) / 2},
      {"center", "right", w - tw, (h - th) / 2},  {"bottom", "left", 0, h - th},
      {"bottom", "center", (w - tw) / 2, h - th}, {"bottom", "right", w - tw, h - th},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.position) + "/" + c.align);
    const TBox box = paint(c.position, c.align);
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.Width(), tw);
    EXPECT_EQ(box.Height(), th);
  }
  // Bottom and right: the text's bottom-right corner is the picture's.
  const TBox corner = paint("bottom", "right");
  EXPECT_EQ(corner.right, w);
  EXPECT_EQ(corner.bottom, h);
}

TEST_F(CamDisplayTest, MacrosExpandOneAfterTheOtherAndNeverShowThePassword) {
  auto cam = MakeCamera();
  cam->SetHost("cam.example");
  cam->SetPort(8080);
  // A password holding a macro name is never put into the text at all.
  cam->SetPassword("p{PATH}w");
  cam->SetPath("/video.cgi");
  // A value holding a later macro's name is expanded as well; one holding
  // an earlier macro's name is not.
  cam->SetUserName("{FRAMESCOUNT}");
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"{HOST}:{PORT}", "cam.example:8080"},
      {"{PASSWORD}", ""},
      {"[{PASSWORD}] {PATH}", "[] /video.cgi"},
      {"{USERNAME}", "0"},
      {"{DATE} {TIME} | {NOW}", "15.03.2023 12:00:00 | 15.03.2023 12:00:00"},
      {"{FPS} {FRAMESIZE} {MODE} {FRAMELEN} {TRAF}", "0 320x240 JPEG 0 Байт 0 Байт"},
      {"{MOTIONTIME}|{LASTMOTIONTIME}|{LASTERR}|", "0 µS|0:00:00||"},
      {"{HOST}{HOST} {host} {HOST", "cam.examplecam.example {host} {HOST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TCamDisplay(*cam).ExpandMacros(c.text, Now()), c.expected);
  }
  cam->SetPath("{HOST}");
  EXPECT_EQ(TCamDisplay(*cam).ExpandMacros("{PATH}", Now()), "{HOST}");
  // The camera's own entry takes "now" from its clock.
  EXPECT_EQ(cam->ExpandMacros("{NOW}"), "15.03.2023 12:00:00");
}

// {MODE} names the stream's format as the reader reported it; an RTSP camera
// whose codec is not known yet says how it is reached.
TEST_F(CamDisplayTest, ModeNamesTheStreamFormat) {
  struct Case {
    TCamProtocol protocol;
    int mode;  // -1: never reported
    const char* expected;
  } cases[] = {
      {TCamProtocol::HTTP, -1, "JPEG"},          {TCamProtocol::HTTP, MULTI_JPEG, "MJPEG"},
      {TCamProtocol::HTTP, 7, "JPEG"},           {TCamProtocol::RTSP, -1, "RTSP"},
      {TCamProtocol::RTSP, VIDEO_H264, "H.264"}, {TCamProtocol::RTSP, VIDEO_H265, "H.265"},
      {TCamProtocol::RTSP, 7, "RTSP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto cam = MakeCamera();
    cam->SetProtocol(c.protocol);
    if (c.mode >= 0) cam->HandleNotification(TStreamModeChanged{static_cast<TModes>(c.mode)});
    EXPECT_EQ(TCamDisplay(*cam).ExpandMacros("{MODE}", Now()), c.expected);
  }
}

TEST_F(CamDisplayTest, OfflineBarsSplitTheWidthInSevenths) {
  const TRgb colors[7] = {{0, 0, 255},    {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                          {255, 128, 64}, {255, 0, 0},   {255, 0, 255}};
  struct Case {
    int width;
    std::vector<int> edges;
  } cases[] = {
      {700, {0, 100, 200, 300, 400, 500, 600, 700}},
      {703, {0, 100, 200, 301, 401, 502, 602, 703}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    auto cam = MakeCamera();
    cam->SetDisplayRect(TRect{0, 0, c.width, 120});
    // The offline picture takes the display's size.
    ASSERT_TRUE(cam->Bitmap().SetSize(10, 10));
    cam->DrawOffline();
    const TCamImage& bitmap = cam->Bitmap();
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), 120);
    for (int i = 0; i < 7; ++i) {
      for (int y : {0, 119}) {
        EXPECT_EQ(PixelAt(bitmap, c.edges[i], y), colors[i]) << "bar " << i << " first column";
        EXPECT_EQ(PixelAt(bitmap, c.edges[i + 1] - 1, y), colors[i]) << "bar " << i << " last column";
      }
    }
    // "Camera offline", black on white, in the middle.
    const TBox label = BoxOf(bitmap, kWhiteRgb);
    ASSERT_FALSE(label.Empty());
    EXPECT_LE(std::abs(label.left - (c.width - label.right)), 1);
    EXPECT_LE(std::abs(label.top - (120 - label.bottom)), 1);
    EXPECT_FALSE(BoxOf(bitmap, kBlackRgb).Empty());
  }
}

TEST_F(CamDisplayTest, OnDrawOfflineTakesThePlaceOfTheBars) {
  auto cam = MakeCamera();
  cam->SetDisplayRect(TRect{0, 0, 140, 70});
  int calls = 0;
  cam->OnDrawOffline = [&](TIPCam2& sender, TCamImage& bitmap) {
    ++calls;
    EXPECT_EQ(&sender, cam.get());
    EXPECT_EQ(bitmap.Width(), 140);
    EXPECT_EQ(bitmap.Height(), 70);
    FillPicture(bitmap, kBackdrop);
  };
  cam->Paint();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(PixelAt(cam->Bitmap(), 0, 0), kBackdrop);
  EXPECT_EQ(PixelAt(cam->Bitmap(), 70, 35), kBackdrop);
}

TEST_F(CamDisplayTest, MarksShowTheRecordingAndMotionState) {
  auto cam = ConnectedCamera();
  cam->SetShowCaption(false);
  cam->SetShowDateTime(false);
  cam->SetShowFPS(false);
  const int w = 320, h = 240;
  ASSERT_TRUE(cam->Bitmap().SetSize(w, h));

  // Neither mark without recording and motion detection.
  FillPicture(cam->Bitmap(), kBackdrop);
  TCamDisplay(*cam).Paint(false, Now());
  EXPECT_TRUE(BoxOf(cam->Bitmap(), kGreyRgb).Empty());
  EXPECT_TRUE(BoxOf(cam->Bitmap(), kGreenRgb).Empty());

  // Recording on but nothing recorded yet: grey " R" in the top-right
  // corner; motion detection on without motion: green " M " under it.
  cam->SetEnableRecording(true);
  cam->SetMotionDetection(true);
  ASSERT_FALSE(cam->Recording());
  ASSERT_FALSE(cam->PreRecording());
  ASSERT_FALSE(cam->Motion());
  FillPicture(cam->Bitmap(), kBlackRgb);
  TCamDisplay(*cam).Paint(false, Now());
  const TBox r = BoxOf(cam->Bitmap(), kGreyRgb);
  const TBox m = BoxOf(cam->Bitmap(), kGreenRgb);
  ASSERT_FALSE(r.Empty());
  ASSERT_FALSE(m.Empty());
  EXPECT_TRUE(BoxOf(cam->Bitmap(), kRedRgb).Empty());
  EXPECT_GT(r.left, w / 2);
  EXPECT_GT(m.left, w / 2);
  EXPECT_LT(r.bottom, h / 4);
  EXPECT_LE(r.bottom, m.top);
  // The trailing blank keeps the letters off the right edge.
  EXPECT_LT(r.right, w);
  EXPECT_LT(m.right, w);
}

TEST_F(CamDisplayTest, WithoutLiveVideoThePictureIsBlueInABlackFrame) {
  auto cam = ConnectedCamera();
  cam->SetLiveVideo(false);
  cam->SetCaptionBkColor(0x00FF00);
  ASSERT_TRUE(cam->Bitmap().SetSize(64, 48));
  FillPicture(cam->Bitmap(), kBackdrop);
  TCamDisplay(*cam).Paint(false, Now());
  const TCamImage& bitmap = cam->Bitmap();
  for (auto [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{0, 47}, std::pair{63, 47}, std::pair{30, 0}})
    EXPECT_EQ(PixelAt(bitmap, x, y), kBlackRgb) << x << "," << y;
  const TBox blue = BoxOf(bitmap, kBlueRgb);
  EXPECT_EQ(blue.left, 1);
  EXPECT_EQ(blue.top, 1);
  EXPECT_EQ(blue.right, 63);
  EXPECT_EQ(blue.bottom, 47);
  // No caption line on it.
  EXPECT_TRUE(BoxOf(bitmap, kGreenRgb).Empty());
}

TEST_F(CamDisplayTest, FocusFrameIsGreenOnTheOuterEdge) {
  auto cam = MakeCamera();
  cam->SetDisplayRect(TRect{0, 0, 70, 50});
  TCamDisplay(*cam).Paint(true, Now());
  const TBox frame = BoxOf(cam->Bitmap(), kGreenRgb);
  EXPECT_EQ(frame.left, 0);
  EXPECT_EQ(frame.top, 0);
  EXPECT_EQ(frame.right, 70);
  EXPECT_EQ(frame.bottom, 50);
  for (int x = 0; x < 70; ++x) {
    EXPECT_EQ(PixelAt(cam->Bitmap(), x, 0), kGreenRgb);
    EXPECT_EQ(PixelAt(cam->Bitmap(), x, 49), kGreenRgb);
  }
  for (int y = 0; y < 50; ++y) {
    EXPECT_EQ(PixelAt(cam->Bitmap(), 0, y), kGreenRgb);
    EXPECT_EQ(PixelAt(cam->Bitmap(), 69, y), kGreenRgb);
  }
  // One pixel wide: the first bar inside it.
  EXPECT_EQ(PixelAt(cam->Bitmap(), 1, 1), kBlueRgb);
  // Without the focus the edge is the offline picture again.
  TCamDisplay(*cam).Paint(false, Now());
  EXPECT_EQ(PixelAt(cam->Bitmap(), 0, 0), kBlueRgb);
}

TEST_F(CamDisplayTest, RefusedLoginIsWrittenUnderTheOfflineLabel) {
  TFakeCameraConfig config;
  config.faults.status = 401;
  fake = std::make_unique<TFakeCamera>(config);
  ASSERT_TRUE(fake->Start().ok());
  auto cam = MakeCamera();
  cam->SetHost("127.0.0.1");
  cam->SetPort(fake->Port());
  cam->SetDisplayRect(TRect{0, 0, 300, 200});
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->LastError() == 100; }));
  ASSERT_FALSE(cam->IsConnected());
  TCamDisplay(*cam).Paint(false, Now());

  // Rows holding the white background of a text: the offline label, five
  // rows of bars, then the error text of the same height.
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < 200; ++y) {
    bool white = false;
    for (int x = 0; x < 300 && !white; ++x) white = PixelAt(cam->Bitmap(), x, y) == kWhiteRgb;
    if (!white) continue;
    if (!runs.empty() && runs.back().second == y)
      runs.back().second = y + 1;
    else
      runs.push_back({y, y + 1});
  }
  ASSERT_EQ(runs.size(), 2u);
  const int textHeight = runs[0].second - runs[0].first;
  EXPECT_LE(std::abs(runs[0].first - (200 - runs[0].second)), 1);
  EXPECT_EQ(runs[1].first, runs[0].second + 5);
  EXPECT_EQ(runs[1].second - runs[1].first, textHeight);
  const TBox error = BoxOf(cam->Bitmap(), kWhiteRgb, runs[1].first, runs[1].second);
  EXPECT_LE(std::abs(error.left - (300 - error.right)), 1);
}

// The picture keeps its drawing state from one drawing to the next: the
// offline label after a live picture is written in the colour of the last
// mark, without a background.
TEST_F(CamDisplayTest, OfflineLabelTakesTheColoursLastSetOnThePicture) {
  auto cam = ConnectedCamera();
  cam->SetEnableRecording(true);
  TCamDisplay(*cam).Paint(false, Now());  // ends with the grey " R " on no background
  cam->Disconnect();
  cam->DrawOffline();
  EXPECT_TRUE(BoxOf(cam->Bitmap(), kWhiteRgb).Empty());
  const TBox label = BoxOf(cam->Bitmap(), kGreyRgb);
  ASSERT_FALSE(label.Empty());
  EXPECT_GT(label.top, cam->Bitmap().Height() / 4);
  EXPECT_LT(label.bottom, cam->Bitmap().Height() * 3 / 4);
}

// A new size of the window keeps the live picture (stretched) until the
// reader delivers pictures of that size.
TEST_F(CamDisplayTest, ResizeKeepsTheLivePicture) {
  auto cam = ConnectedCamera();
  FillPicture(cam->Bitmap(), kBackdrop);
  // Frames handled before the resize are raised first: the picture is then
  // the last one they handed over, else still the one in hand. Neither is
  // cleared nor drawn again offline.
  std::optional<TRgb> handedOver;
  cam->OnNewBitmap = [&](TIPCam2&, TCamImage& bitmap) { handedOver = PixelAt(bitmap, 160, 120); };
  cam->SetDisplayRect(TRect{0, 0, 200, 150});
  cam->OnNewBitmap = nullptr;
  EXPECT_EQ(cam->Bitmap().Width(), 320);
  EXPECT_EQ(PixelAt(cam->Bitmap(), 160, 120), handedOver.value_or(kBackdrop));
  ASSERT_TRUE(PumpUntil([&] { return cam->Bitmap().Width() == 200 && cam->Bitmap().Height() == 150; }));
}

TEST_F(CamDisplayTest, NewBitmapConsumersSeeTheTextsWithoutAWindow) {
  auto cam = ConnectedCamera();
  cam->SetCaptionBkColor(kBlueColor);
  cam->SetCaptionTransparent(false);
  int bitmaps = 0;
  TRgb corner, opposite;
  cam->OnNewBitmap = [&](TIPCam2&, TCamImage& bitmap) {
    ++bitmaps;
    corner = PixelAt(bitmap, 0, 0);
    opposite = PixelAt(bitmap, bitmap.Width() - 1, bitmap.Height() - 1);
  };
  ASSERT_TRUE(PumpUntil([&] { return bitmaps >= 2; }));
  cam->OnNewBitmap = nullptr;
  // The caption's background over the frame's corner, the frame opposite.
  EXPECT_EQ(corner, kBlueRgb);
  EXPECT_EQ(opposite, kBlackRgb);
}

TEST_F(CamDisplayTest, TitlesBlockIsInThePictureBeforeNewBitmapConsumers) {
  auto cam = ConnectedCamera();
  cam->SetShowCaption(false);
  cam->SetShowDateTime(false);
  cam->SetShowFPS(false);
  cam->SetCaptionTransparent(true);
  cam->SetTitlesRect(TRect{0, 0, 320, 240});
  // Yellow text in the block: pixels that are clearly yellow.
  auto yellowPixels = [](const TCamImage& bitmap) {
    int count = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) {
        const TRgb p = PixelAt(bitmap, x, y);
        if (p.r > 200 && p.g > 200 && p.b < 60) ++count;
      }
    return count;
  };
  int seen = -1;
  cam->OnNewBitmap = [&](TIPCam2&, TCamImage& bitmap) { seen = yellowPixels(bitmap); };
  ASSERT_TRUE(PumpUntil([&] { return seen >= 0; }));
  EXPECT_EQ(seen, 0);

  cam->SetTitles("FIRST LINE\r\nSECOND LINE");
  cam->SetShowTitles(true);  // no titles server listens: the list keeps lines either way
  seen = -1;
  ASSERT_TRUE(PumpUntil([&] { return seen > 0; }));
  cam->SetShowTitles(false);
  cam->OnNewBitmap = nullptr;
}

}  // namespace
}  // namespace norvista
