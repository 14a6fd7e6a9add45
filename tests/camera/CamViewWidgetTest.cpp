// The camera's window under Qt's offscreen platform: what reaches the screen
// (the picture, the frozen copy, the strip left for the control panel, the
// focus frame), the display rectangle following the widget, and the keys
// that focus navigation would otherwise take.
#include "recorder/camera/view/CamViewWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "tests/camera/CamViewTestSupport.h"

namespace norvista {
namespace {

using testing::FillPicture;
using testing::PixelAt;
using testing::PumpUntil;
using testing::TRgb;

constexpr TRgb kRed{255, 0, 0};
constexpr TRgb kBlue{0, 0, 255};

TRgb ScreenAt(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return TRgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
              static_cast<std::uint8_t>(c.blue())};
}

void PressKey(QWidget& target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(&target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(&target, &release);
}

// A disconnected camera whose offline picture is one colour the test
// chooses, so every paint redraws the picture in the current colour.
class CamViewWidgetTest : public testing::TCamViewFixture {
 protected:
  void SetUp() override {
    TCamViewFixture::SetUp();
    cam = MakeCamera();
    cam->OnDrawOffline = [this](TIPCam2&, TCamImage& bitmap) { FillPicture(bitmap, color); };
    window = std::make_unique<QWidget>();
    window->resize(500, 400);
  }
  void TearDown() override {
    // The window and its views before the camera they borrow.
    window.reset();
    cam.reset();
  }

  // The camera's view as a child of the shown window.
  TCamViewWidget& ShowView() {
    view = new TCamViewWidget(*cam, window.get());
    window->show();
    return *view;
  }
  QImage Screen() { return view->grab().toImage(); }

  TRgb color = kRed;
  std::unique_ptr<TIPCam2> cam;
  std::unique_ptr<QWidget> window;
  TCamViewWidget* view = nullptr;
};

TEST_F(CamViewWidgetTest, DisplayRectangleFollowsTheWidget) {
  cam->SetDisplayRect(TRect{5, 6, 105, 86});
  ShowView();
  // Placed where the camera's settings put it.
  EXPECT_EQ(view->geometry(), QRect(5, 6, 100, 80));
  view->setGeometry(10, 20, 400, 300);
  ASSERT_TRUE(PumpUntil([&] { return cam->DisplayRect() == TRect{10, 20, 410, 320}; }));
  // A paint sizes the offline picture to the window: one to one.
  const QImage screen = Screen();
  EXPECT_EQ(cam->Bitmap().Width(), 400);
  EXPECT_EQ(cam->Bitmap().Height(), 300);
  // (Inside the focus frame: the only view of the window has the focus.)
  EXPECT_EQ(ScreenAt(screen, 398, 298), kRed);
}

// A settings file read into the camera moves and sizes its window.
TEST_F(CamViewWidgetTest, PositionFromTheSettingsFileMovesTheWindow) {
  ShowView();
  EXPECT_EQ(view->geometry(), QRect(0, 0, 320, 240));
  const std::string file = home / "cfg/IPCams/Camera.cam";
  {
    TIPCam2 other(home.Path(), clock, &realClock);
    other.SetDisplayRect(TRect{7, 8, 157, 108});
    ASSERT_TRUE(other.SaveToFile(file).ok());
  }
  ASSERT_TRUE(cam->LoadFromFile(file).ok());
  EXPECT_EQ(view->geometry(), QRect(7, 8, 150, 100));
  EXPECT_EQ(cam->DisplayRect(), (TRect{7, 8, 157, 108}));
}

// The window shows a live picture exactly as it was drawn for its frame
// (texts and marks once, before the recording decision), not drawn over
// again when it reaches the screen.
TEST_F(CamViewWidgetTest, LivePictureIsShownAsDrawnForItsFrame) {
  auto live = ConnectedCamera();
  live->SetEnableRecording(true);
  auto liveView = std::make_unique<TCamViewWidget>(*live);
  // No focus: a focus change draws the display again.
  liveView->setFocusPolicy(Qt::NoFocus);
  liveView->show();
  TCamImage drawn;
  int frames = 0;
  live->OnNewBitmap = [&](TIPCam2&, TCamImage& bitmap) {
    drawn.Assign(bitmap);
    ++frames;
  };
  ASSERT_TRUE(PumpUntil([&] { return frames >= 3 && live->Recording(); }));
  const QImage screen = liveView->grab().toImage();
  ASSERT_EQ(screen.width(), drawn.Width());
  ASSERT_EQ(screen.height(), drawn.Height());
  int differing = 0;
  for (int y = 0; y < drawn.Height(); ++y)
    for (int x = 0; x < drawn.Width(); ++x) differing += ScreenAt(screen, x, y) == PixelAt(drawn, x, y) ? 0 : 1;
  EXPECT_EQ(differing, 0);
  live->OnNewBitmap = nullptr;
  liveView.reset();
}

TEST_F(CamViewWidgetTest, FrozenPictureStaysOnScreenWhileThePictureGoesOn) {
  ShowView();
  EXPECT_EQ(ScreenAt(Screen(), 160, 120), kRed);

  // Space freezes whatever the modifiers, and is no key for the gesture hook.
  int hooked = 0;
  view->OnKeyDown = [&](QKeyEvent&) { return ++hooked, true; };
  PressKey(*view, Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(cam->Frozen());
  EXPECT_EQ(hooked, 0);

  color = kBlue;
  const QImage frozen = Screen();
  EXPECT_EQ(ScreenAt(frozen, 160, 120), kRed);
  EXPECT_EQ(ScreenAt(frozen, 0, 0), kRed);
  // The picture itself was drawn anew for that paint.
  EXPECT_EQ(PixelAt(cam->Bitmap(), 160, 120), kBlue);

  PressKey(*view, Qt::Key_Space);
  ASSERT_FALSE(cam->Frozen());
  EXPECT_EQ(ScreenAt(Screen(), 160, 120), kBlue);
}

TEST_F(CamViewWidgetTest, ControlPanelStripIsLeftUnderThePicture) {
  ShowView();
  view->resize(200, 150);
  ASSERT_TRUE(PumpUntil([&] { return cam->DisplayRect().Height() == 150; }));
  view->SetPanelShown(true);
  EXPECT_TRUE(view->PanelShown());
  const QImage screen = Screen();
  // The picture is stretched onto the 126 rows above the strip (its
  // edges hold the focus frame), then 24 rows that are not the picture.
  for (int y : {1, 60, 124}) EXPECT_EQ(ScreenAt(screen, 100, y), kRed) << y;
  for (int y : {126, 140, 149}) EXPECT_NE(ScreenAt(screen, 100, y), kRed) << y;
  // The display keeps the window's whole size.
  EXPECT_EQ(cam->DisplayRect().Height(), 150);

  view->SetPanelShown(false);
  EXPECT_EQ(ScreenAt(Screen(), 100, 148), kRed);
}

TEST_F(CamViewWidgetTest, KeepsTabAndArrowKeysAndShowsItsFocus) {
  // The offline bars, so the frame stands out against the first one.
  cam->OnDrawOffline = nullptr;
  auto* layout = new QVBoxLayout(window.get());
  auto* edit = new QLineEdit(window.get());
  auto* camView = new TCamViewWidget(*cam, window.get());
  layout->addWidget(edit);
  layout->addWidget(camView);
  window->show();
  window->activateWindow();
  camView->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return camView->hasFocus(); }));
  EXPECT_EQ(ScreenAt(camView->grab().toImage(), 0, 0), (TRgb{0, 255, 0}));

  std::vector<int> keys;
  camView->OnKeyDown = [&](QKeyEvent& e) {
    keys.push_back(e.key());
    return true;
  };
  const std::vector<int> sent = {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down};
  for (int key : sent) PressKey(*camView, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
  EXPECT_EQ(keys, sent);
  EXPECT_TRUE(camView->hasFocus());
  EXPECT_FALSE(edit->hasFocus());

  // Keys the hook leaves alone go on to the parent as usual.
  camView->OnKeyDown = [](QKeyEvent&) { return false; };
  QKeyEvent other(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(camView, &other);
  EXPECT_FALSE(other.isAccepted());

  // The focus frame goes with the focus.
  edit->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return edit->hasFocus(); }));
  EXPECT_EQ(ScreenAt(camView->grab().toImage(), 0, 0), (TRgb{0, 0, 255}));
}

}  // namespace
}  // namespace norvista
