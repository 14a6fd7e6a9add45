// Pan/tilt/zoom gestures on a connected camera's window, through real widget
// events on Qt's offscreen platform, ending as requests in the fake camera's
// log: clicks, keys, the wheel, the control panel and a joystick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <chrono>
#include <string>
#include <vector>

#include "recorder/camera/view/CamViewWidget.h"
#include "recorder/control/PtzGestures.h"
#include "tests/camera/CamViewTestSupport.h"

namespace norvista {
namespace {

using namespace std::chrono_literals;
using testing::PumpUntil;

// A joystick whose reading the test sets.
class TFakeJoystick : public TJoystickSource {
 public:
  int DeviceCount() override { return devices; }
  bool Read(TJoystickState& out) override {
    ++reads;
    out = state;
    return devices > 0;
  }
  int devices = 1;
  int reads = 0;
  TJoystickState state;
};

class CamGesturesTest : public testing::TCamViewFixture {
 protected:
  // Every command names itself ("/ptz?MoveUpCommand"); stop commands stay
  // empty, and the point-and-move command stays "/" so that clicks are
  // direction clicks.
  void NameCommands(TIPCam2& cam) {
    for (std::string_view key : kCamCommandKeys)
      if (key.find("Stop") == std::string_view::npos && key != "MoveXYCommand")
        cam.SetCommand(key, "/ptz?" + std::string(key));
  }

  void ShowView(TIPCam2& cam, int width = 320, int height = 240) {
    cam.SetDisplayRect(TRect{0, 0, width, height});
    view = std::make_unique<TCamViewWidget>(cam);
    view->show();
    view->activateWindow();
    view->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return view->isVisible() && cam.DisplayRect().Width() == width; }));
  }

  // The commands the fake camera has seen so far, by name.
  std::vector<std::string> Commands() const {
    std::vector<std::string> names;
    for (const std::string& head : fake->RequestLog()) {
      const std::string line = head.substr(0, head.find("\r\n"));
      if (line.rfind("GET /ptz?", 0) != 0) continue;
      names.push_back(line.substr(9, line.rfind(" HTTP/") - 9));
    }
    return names;
  }
  bool WaitCommands(std::size_t n) {
    return PumpUntil([&] { return Commands().size() >= n; }, 20s);
  }

  void Click(int x, int y) {
    const QPoint at(x, y);
    const QPointF global = view->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &release);
  }
  void MoveTo(int x, int y) {
    const QPointF at(x, y);
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &move);
  }
  // `keycode`: the X keycode of the key's place (0 as on the offscreen
  // platform, which gives none).
  bool Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 keycode = 0) {
    QKeyEvent press(QEvent::KeyPress, key, mods, keycode, 0, 0);
    QApplication::sendEvent(view.get(), &press);
    return press.isAccepted();
  }
  void Wheel(int delta, int across = 0, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(across, delta),
                      Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(view.get(), &wheel);
  }
  void Mouse(QEvent::Type type, int x, int y) {
    const QPointF at(x, y);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &e);
  }

  void TearDown() override { view.reset(); }

  // The camera outlives its view: declared first, it goes last.
  std::unique_ptr<TIPCam2> cam;
  std::unique_ptr<TCamViewWidget> view;
};

TEST_F(CamGesturesTest, ClicksKeysAndWheelBecomeTheirCommands) {
  cam = ConnectedCamera();
  NameCommands(*cam);
  cam->SetInvertPTZ(true);
  ShowView(*cam);
  int clicks = 0;
  view->OnClick = [&] { ++clicks; };

  Click(180, 100);                                      // 20 right, 20 up: centre
  Click(260, 80);                                       // 100 right, 40 up: right, turned left by the invert setting
  EXPECT_TRUE(Key(Qt::Key_Left, Qt::ControlModifier));  // inverted: right
  EXPECT_FALSE(Key(Qt::Key_Left));                      // no Ctrl: not a command
  EXPECT_TRUE(Key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier));
  EXPECT_FALSE(Key(Qt::Key_Plus, Qt::ControlModifier));  // the main keyboard's plus
  EXPECT_TRUE(Key(Qt::Key_3, Qt::ControlModifier));
  EXPECT_TRUE(Key(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier));
  EXPECT_FALSE(Key(Qt::Key_F, Qt::AltModifier));
  EXPECT_TRUE(Key(Qt::Key_F1, Qt::ControlModifier | Qt::AltModifier));
  Wheel(120);
  Wheel(-120);
  EXPECT_TRUE(Key(Qt::Key_Space));  // the frozen picture, no command
  EXPECT_TRUE(cam->Frozen());
  EXPECT_EQ(clicks, 2);

  const std::vector<std::string> want = {"MoveCenterCommand", "MoveLeftCommand", "MoveRightCommand",
                                         "ZoomInCommand",     "Preset3Command",  "AutoFocusCommand",
                                         "EnableOut1Command", "ZoomOutCommand",  "ZoomInCommand"};
  ASSERT_TRUE(WaitCommands(want.size())) << Commands().size();
  EXPECT_EQ(Commands(), want);
}

// The keys as the Russian layout sends them (the key code of a letter is
// the upper-case letter, here Cyrillic, with the keycode of its place),
// Shift with digits and F keys, and the same keys where the platform gives
// no keycode.
constexpr int kCyrillicA = 0x0410;    // А, on the key of F
constexpr int kCyrillicSha = 0x0428;  // Ш, I
constexpr int kCyrillicVe = 0x0412;   // В, D
constexpr int kCyrillicTe = 0x0422;   // Т, N
constexpr int kCyrillicEf = 0x0424;   // Ф, A
constexpr int kCyrillicKa = 0x041A;   // К, R

TEST_F(CamGesturesTest, KeysCountByTheirPlaceWhateverLayoutAndShift) {
  cam = ConnectedCamera();
  NameCommands(*cam);
  ShowView(*cam);
  struct TCase {
    int key;
    Qt::KeyboardModifiers mods;
    quint32 keycode;
    const char* want;  // nullptr: no command
  };
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  const TCase cases[] = {
      {kCyrillicA, Qt::NoModifier, 41, "FocusNearCommand"},
      {kCyrillicA, Qt::ControlModifier, 41, "FocusFarCommand"},
      {kCyrillicSha, Qt::NoModifier, 31, "IrisMoreCommand"},
      {kCyrillicVe, Qt::NoModifier, 40, "ModeDayCommand"},
      {kCyrillicTe, Qt::ShiftModifier, 57, "ModeNightCommand"},
      {kCyrillicEf, Qt::NoModifier, 38, "ModeAutoCommand"},
      {kCyrillicKa, Qt::NoModifier, 27, "RestartCommand"},
      {Qt::Key_Exclam, ctrlShift, 10, "Preset1Command"},
      {Qt::Key_QuoteDbl, ctrlShift, 11, "Preset2Command"},  // Shift+2, Russian layout
      {Qt::Key_F, Qt::NoModifier, 30, nullptr},             // a letter F typed on the key of U
      {Qt::Key_F1, ctrlShift, 67, "EnableOut1Command"},
      {Qt::Key_F4, ctrlShift, 70, "DisableOut2Command"},
      // No keycode: the character decides.
      {kCyrillicKa, Qt::NoModifier, 0, "RestartCommand"},
      {kCyrillicSha, Qt::ControlModifier | Qt::AltModifier, 0, "AutoIrisCommand"},
      {Qt::Key_ParenRight, ctrlShift, 0, "Preset10Command"},
      {Qt::Key_Dollar, ctrlShift, 0, "Preset4Command"},
  };
  std::vector<std::string> want;
  for (const TCase& c : cases) {
    EXPECT_EQ(Key(c.key, c.mods, c.keycode), c.want != nullptr) << std::hex << c.key;
    if (c.want != nullptr) want.push_back(c.want);
  }
  ASSERT_TRUE(WaitCommands(want.size())) << Commands().size();
  EXPECT_EQ(Commands(), want);
}

// Only a wheel that turns sends a command, and a double click is one click:
// its second release sends nothing.
TEST_F(CamGesturesTest, WheelWithoutTurnAndDoubleClickSendNothingMore) {
  cam = ConnectedCamera();
  NameCommands(*cam);
  ShowView(*cam);
  int clicks = 0;
  int doubleClicks = 0;
  view->OnClick = [&] { ++clicks; };
  view->OnDblClick = [&] { ++doubleClicks; };

  Wheel(0, 120);                 // sideways
  Wheel(0, 0, Qt::ScrollBegin);  // a touchpad scroll starts
  Wheel(0, 0, Qt::ScrollEnd);    // and ends
  Wheel(-120);                   // towards the user: zoom in
  Mouse(QEvent::MouseButtonPress, 160, 120);
  Mouse(QEvent::MouseButtonRelease, 160, 120);
  Mouse(QEvent::MouseButtonDblClick, 160, 120);
  Mouse(QEvent::MouseButtonRelease, 160, 120);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(doubleClicks, 1);
  // A last command marks the end, so that nothing was left to come.
  EXPECT_TRUE(Key(Qt::Key_Up, Qt::ControlModifier));
  ASSERT_TRUE(WaitCommands(3)) << Commands().size();
  EXPECT_EQ(Commands(), (std::vector<std::string>{"ZoomInCommand", "MoveCenterCommand", "MoveUpCommand"}));
}

TEST_F(CamGesturesTest, PointAndMoveClickInABiggerCameraPicture) {
  TFakeCameraConfig config;
  config.fps = 25;
  config.width = 1280;
  config.height = 960;
  fake = std::make_unique<TFakeCamera>(config);
  ASSERT_TRUE(fake->Start().ok());
  cam = MakeCamera();
  cam->SetHost("127.0.0.1");
  cam->SetPort(fake->Port());
  cam->SetPath("/");
  cam->SetBasicAuthorization(false);
  cam->SetCommand("MoveXYCommand", "/ptz?x={X}&y={Y}");
  ShowView(*cam, 640, 480);
  cam->Connect();
  ASSERT_TRUE(PumpUntil([&] { return cam->IsConnected() && cam->OriginalImageWidth() == 1280; }));
  Click(320, 240);
  ASSERT_TRUE(WaitCommands(1));
  EXPECT_EQ(Commands().front(), "x=640&y=480");
}

TEST_F(CamGesturesTest, PanelButtonsFollowTheRotation) {
  cam = ConnectedCamera();
  NameCommands(*cam);
  cam->SetRotateAngle(90);
  ShowView(*cam);
  TCamControlPanel& panel = view->ControlPanel();
  EXPECT_EQ(std::string(TCamControlPanel::Hint(3)), "Поворот вверх (Ctrl Стрелка вверх)");
  EXPECT_EQ(panel.Button(14)->toolTip().toStdString(), "Команда 4");
  panel.Button(3)->click();   // up, turned: left
  panel.Button(11)->click();  // preset 1
  ASSERT_TRUE(WaitCommands(2));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"MoveLeftCommand", "Preset1Command"}));
}

TEST_F(CamGesturesTest, PanelSlidesInOnlyWhenEnabledAndConnected) {
  cam = MakeCamera();
  ShowView(*cam);
  MoveTo(100, 230);  // disconnected: never
  EXPECT_FALSE(view->PanelShown());
  EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
  view.reset();
  cam.reset();

  cam = ConnectedCamera();
  ShowView(*cam);
  cam->SetEnableControlPanel(false);
  MoveTo(100, 230);
  EXPECT_FALSE(view->PanelShown());
  cam->SetEnableControlPanel(true);
  MoveTo(100, 230);
  EXPECT_TRUE(view->PanelShown());
  EXPECT_TRUE(view->ControlPanel().isVisible());
  EXPECT_EQ(view->ControlPanel().geometry(), QRect(0, 216, 320, 24));
  MoveTo(100, 100);  // above the strip
  EXPECT_FALSE(view->PanelShown());

  // The timer step hides it once the pointer is outside the window.
  MoveTo(100, 230);
  ASSERT_TRUE(view->PanelShown());
  QCursor::setPos(view->mapToGlobal(QPoint(100, 230)));
  cam->DoTimer();
  EXPECT_TRUE(view->PanelShown());
  QCursor::setPos(view->mapToGlobal(QPoint(400, 300)));
  if (view->rect().contains(view->mapFromGlobal(QCursor::pos())))
    GTEST_SKIP() << "this platform does not move the pointer";
  cam->DoTimer();
  EXPECT_FALSE(view->PanelShown());
}

TEST_F(CamGesturesTest, JoystickIsReadOnlyForTheFocusedConnectedCamera) {
  cam = ConnectedCamera();
  NameCommands(*cam);
  TFakeJoystick joystick;
  cam->SetJoystick(&joystick);
  ShowView(*cam);
  ASSERT_TRUE(PumpUntil([&] { return view->hasFocus(); }));
  // Right and zoom in, plus buttons 2 and 3: only the lowest counts.
  joystick.state.x = {0, 320, 300};
  joystick.state.y = {0, 240, 120};
  joystick.state.z = {-100, 100, -90};
  joystick.state.buttons = {false, true, true};
  cam->DoTimer();
  ASSERT_TRUE(WaitCommands(3));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"MoveRightCommand", "ZoomInCommand", "Preset2Command"}));

  // Without the setting, without a device, or without the focus: no reading.
  const int reads = joystick.reads;
  cam->SetUseJoystick(false);
  cam->DoTimer();
  cam->SetUseJoystick(true);
  joystick.devices = 0;
  cam->DoTimer();
  joystick.devices = 1;
  view->clearFocus();
  ASSERT_TRUE(PumpUntil([&] { return !view->hasFocus(); }));
  cam->DoTimer();
  EXPECT_EQ(joystick.reads, reads);
  cam->SetJoystick(nullptr);
}

}  // namespace
}  // namespace norvista
