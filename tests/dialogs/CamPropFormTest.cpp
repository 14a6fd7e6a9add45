// The camera properties dialog on a real camera whose settings file lives in
// a temporary program folder: filling from the camera, the checks of "ОK"
// (message, tab, focus, nothing changed), storing every tab into the camera
// and its file, renaming the file, the question about the old archive
// folder, and the plan grid editing the camera's plan in place.
#include "recorder/app/dialogs/CamPropForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/FileReplacement.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/support/FullVolume.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

namespace fs = std::filesystem;
using testing::GridPoint;
using testing::IniValue;

// Each test gets a fresh temporary home with a camera named Cam1 saved as cfg/IPCams/Cam1.cam. Its
// archive folder storage/Cam1 holds one scene file, which the archive questions may keep or
// delete.
class CamPropFormTest : public ::testing::Test {
 public:
  // The record folder is set before the save so the file names it; an ASSERT failing in SetUp
  // stops the test before any dialog opens.
  void SetUp() override {
    testing::TestApp<QApplication>();
    camera = std::make_unique<TIPCam2>(home.Path(), clock);
    camera->SetCamName("Cam1");
    camera->SetAutostart(false);
    camera->SetRecordDir(home / "storage");
    fs::create_directories(home / "storage/Cam1");
    home.WriteFile("storage/Cam1/2024-01-01/scene.dat", "frames");
    ASSERT_TRUE(camera->SaveToFile(CamFile("Cam1")).ok());
  }

  // The old dialog is destroyed before the new one is built over the same camera. The asker is
  // replaced so answers and calls from an earlier round do not carry over. The name-taken check
  // reads `taken` when "ОK" runs, so a test may fill it after opening.
  void Open() {
    dialog.reset();
    asker = TScriptedAsker();
    dialog = std::make_unique<TfrmCamProp>(
        *camera, home.Path(), [this](const std::string& name) { return taken.count(name) > 0; }, asker);
    dialog->setWindowTitle("Настройка Cam1");
    dialog->show();
  }

  // Path of a camera's settings file under the temporary home, as the dialog writes it.
  std::string CamFile(const std::string& name) const { return home / ("cfg/IPCams/" + name + ".cam"); }
  // Controls are looked up by object name, so these helpers depend on the names the dialog gives
  // its widgets.
  QLineEdit* Edit(const char* name) const { return dialog->Control<QLineEdit>(name); }
  QCheckBox* Box(const char* name) const { return dialog->Control<QCheckBox>(name); }
  QScrollBar* Bar(const char* name) const { return dialog->Control<QScrollBar>(name); }
  QComboBox* Combo(const char* name) const { return dialog->Control<QComboBox>(name); }
  // The index equals the enum's value, which holds only while the combo lists the protocols in the
  // enum's order.
  void ChooseProtocol(TCamProtocol protocol) const {
    Combo("cmbbxProtocol")->setCurrentIndex(static_cast<int>(protocol));
  }
  QString ValueText(const char* name) const { return dialog->Control<QLabel>(name)->text(); }
  void ClickOk() const { QTest::mouseClick(dialog->OkButton(), Qt::LeftButton); }
  // A failed check leaves the dialog open; only a dialog that closed with Accepted counts.
  bool Accepted() const { return !dialog->isVisible() && dialog->result() == QDialog::Accepted; }

  testing::TTempHome home;
  TSystemClock clock;
  TScriptedAsker asker;
  std::set<std::string> taken;
  std::unique_ptr<TIPCam2> camera;
  // Members are destroyed in reverse order, so the dialog, which works on the camera and the
  // asker, goes first and the temporary home goes last.
  std::unique_ptr<TfrmCamProp> dialog;
};

TEST_F(CamPropFormTest, FillsTheControlsFromTheCamera) {
  camera->SetHost("cam.local");
  camera->SetPort(8080);
  camera->SetPath("/video.mjpg");
  camera->SetHTTPVersion("1.1");
  camera->SetResponseType(2);
  camera->SetPassword("pw");
  camera->SetLogging(true);
  camera->SetImageTimeOut(15000);
  camera->Sheduler().SetActive(true);
  camera->MotionDetector().SetColumns(32);
  camera->MotionDetector().SetRows(24);
  camera->MotionDetector().SetThreshold(1.5);
  Open();

  EXPECT_EQ(dialog->Tabs()->currentIndex(), TfrmCamProp::tabConnection);
  EXPECT_EQ(Edit("edtCamName")->text(), "Cam1");
  EXPECT_EQ(Edit("edtHost")->text(), "cam.local");
  EXPECT_EQ(Edit("edtPort")->text(), "8080");
  EXPECT_EQ(Edit("edtPath")->text(), "/video.mjpg");
  EXPECT_EQ(dialog->Control<QComboBox>("cmbbxHTTPVersion")->currentText(), "1.1");
  EXPECT_EQ(dialog->Control<QComboBox>("cmbbxResponseType")->currentText(), "Совместимость");
  EXPECT_EQ(Edit("edtPassword")->text(), "pw");
  EXPECT_EQ(Edit("edtImageTimeOut")->text(), "15000");
  EXPECT_EQ(Edit("edtRecordDir")->text(), QString::fromStdString(home / "storage"));
  EXPECT_TRUE(Box("chkbxLogging")->isChecked());
  EXPECT_TRUE(Box("chkbxShedulerActive")->isChecked());
  EXPECT_EQ(dialog->ShedulerBar()->ShedulerItems(), &camera->Sheduler().Items());
  EXPECT_TRUE(dialog->Control<QRadioButton>("rbRecord")->isChecked());
  // The threshold bar counts tenths of a percent, so 1.5 % sits at 15.
  EXPECT_EQ(Bar("scrlbrThreshold")->value(), 15);
  // 32 x 24 segments, 1.5 % of them.
  EXPECT_EQ(ValueText("lblThreshold"), "1,5% (12 сегментов)");
  Bar("scrlbrColumns")->setValue(64);
  EXPECT_EQ(ValueText("lblColumns"), "64 шт");
  // 64 x 24 = 1536 segments, and 1.5 % of that is 23.04, shown as 23. The earlier 768 segments
  // gave 11.52, shown as 12, so the count is rounded, not cut.
  EXPECT_EQ(ValueText("lblThreshold"), "1,5% (23 сегментов)");
}

TEST_F(CamPropFormTest, ValueTextsFollowTheScrollBars) {
  Open();
  Bar("scrlbrFramePause")->setValue(150);
  // 1000 / 150 = 6.666…, shown with two decimals and a decimal comma as the upper bound of the
  // frame rate.
  EXPECT_EQ(ValueText("lblFramePause"), "150 мсек (< 6,67 fps)");
  Bar("scrlbrFramePauseOnMotion")->setValue(5);
  EXPECT_EQ(ValueText("lblFramePauseOnMotion"), "5 мсек (< 200 fps)");
  Bar("scrlbrGlobalSensitivity")->setValue(125);
  EXPECT_EQ(ValueText("lblGlobalSensitivity"), "12,5%");
  Bar("scrlbrPreAlarmMaxBufferSize")->setValue(1024);
  // 1024 MiB is shown as 1 ГБайт rather than in MiB.
  EXPECT_EQ(ValueText("lblPreAlarmMaxBufferSize"), "1 ГБайт");
  Bar("scrlbrMaxSceneDuration")->setValue(90);
  EXPECT_EQ(ValueText("lblMaxSceneDuration"), "90 минут");
  Bar("scrlbrMaxSceneAge")->setValue(30);
  EXPECT_EQ(ValueText("lblMaxSceneAge"), "30 Дней");
  Bar("scrlbrPostAlarmRecordingTime")->setValue(7);
  EXPECT_EQ(ValueText("lblPostAlarmRecordingTime"), "7 cек");
  Bar("scrlbrNoMotionInterval")->setValue(45);
  EXPECT_EQ(ValueText("lblNoMotionInterval"), "45 cек");
  Bar("scrlbrReturnFramePauseTime")->setValue(12);
  EXPECT_EQ(ValueText("lblReturnFramePauseTime"), "12 секунд");
  // The free-space bar moves by 10 per step.
  EXPECT_EQ(Bar("scrlbrMinDiskFreeSpace")->singleStep(), 10);
}

// Each scroll bar spans its setting's range in the unit it shows (MiB,
// seconds, tenths of a percent).
TEST_F(CamPropFormTest, ScrollBarsSpanTheirSettingsRangesInTheirUnits) {
  // Each bar's minimum and maximum are compared with the range the setting allows, in the unit the
  // bar shows.
  Open();
  struct TCase {
    const char* bar;
    int min;
    int max;
  };
  const TCase cases[] = {
      {"scrlbrFramePause", 5, 10000},
      {"scrlbrRecordEveryFrame", 1, 100},
      {"scrlbrNoMotionInterval", 1, 600},
      {"scrlbrMaxSceneSize", 1, 2048},
      {"scrlbrMaxSceneDuration", 1, 1440},
      {"scrlbrPreAlarmRecordingTime", 1, 60},
      {"scrlbrPostAlarmRecordingTime", 1, 10},
      {"scrlbrPreAlarmMaxBufferSize", 1, 1024},
      {"scrlbrMaxSceneAge", 1, 3000},
      {"scrlbrMinDiskFreeSpace", 10, 102400},
      {"scrlbrMaxCameraUsedDiskSpace", 10, 204800},
      {"scrlbrAnalyzeEveryFrame", 1, 100},
      {"scrlbrGlobalSensitivity", 0, 1000},
      {"scrlbrColumns", 2, 255},
      {"scrlbrRows", 2, 255},
      {"scrlbrThreshold", 1, 1000},
      {"scrlbrMaxIntensity", 10, 1000},
      {"scrlbrFramePauseOnMotion", 5, 10000},
      {"scrlbrReturnFramePauseTime", 1, 60},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Bar(c.bar)->minimum(), c.min) << c.bar;
    EXPECT_EQ(Bar(c.bar)->maximum(), c.max) << c.bar;
  }
}

// Whatever a scroll bar offers, the camera keeps: both ends of every bar of a
// camera setting come back from the camera after "ОK" as they were chosen.
TEST_F(CamPropFormTest, TheCameraKeepsBothEndsOfEveryScrollBar) {
  // `scale` turns one bar step into the camera's unit: for example MiB into bytes, or seconds into
  // milliseconds.
  struct TCase {
    const char* bar;
    std::int64_t scale;  // the setting's unit per step of the bar
    std::function<std::int64_t(TIPCam2&)> value;
  };
  const TCase cases[] = {
      {"scrlbrFramePause", 1, [](TIPCam2& c) { return c.FramePause(); }},
      {"scrlbrRecordEveryFrame", 1, [](TIPCam2& c) { return c.RecordEveryFrame(); }},
      {"scrlbrNoMotionInterval", 1, [](TIPCam2& c) { return c.NoMotionInterval(); }},
      {"scrlbrMaxSceneSize", 1048576, [](TIPCam2& c) { return c.MaxSceneSize(); }},
      {"scrlbrMaxSceneDuration", 1, [](TIPCam2& c) { return c.MaxSceneDuration(); }},
      {"scrlbrPreAlarmRecordingTime", 1000, [](TIPCam2& c) { return c.PreAlarmRecordingTime(); }},
      {"scrlbrPostAlarmRecordingTime", 1000, [](TIPCam2& c) { return c.PostAlarmRecordingTime(); }},
      {"scrlbrPreAlarmMaxBufferSize", 1048576, [](TIPCam2& c) { return c.PreAlarmMaxBufferSize(); }},
      {"scrlbrMaxSceneAge", 1, [](TIPCam2& c) { return c.MaxSceneAge(); }},
      {"scrlbrMinDiskFreeSpace", 1048576, [](TIPCam2& c) { return c.MinDiskFreeSpace(); }},
      {"scrlbrMaxCameraUsedDiskSpace", 1048576, [](TIPCam2& c) { return c.MaxCameraUsedDiskSpace(); }},
      {"scrlbrColumns", 1, [](TIPCam2& c) { return c.MotionDetector().Columns(); }},
      {"scrlbrRows", 1, [](TIPCam2& c) { return c.MotionDetector().Rows(); }},
      {"scrlbrFramePauseOnMotion", 1, [](TIPCam2& c) { return c.FramePauseOnMotion(); }},
      {"scrlbrReturnFramePauseTime", 1, [](TIPCam2& c) { return c.ReturnFramePauseTime(); }},
  };
  // Each round opens a fresh dialog, so the top round starts from the camera as the bottom round
  // saved it.
  for (const bool top : {false, true}) {
    Open();
    // All bars are set before a single "ОK", so every setting goes through one save.
    for (const TCase& c : cases) Bar(c.bar)->setValue(top ? Bar(c.bar)->maximum() : Bar(c.bar)->minimum());
    ClickOk();
    ASSERT_TRUE(Accepted());
    for (const TCase& c : cases) {
      // The hidden dialog still exists and its bars hold what was saved, so they serve as the
      // expected value.
      const std::int64_t chosen = top ? Bar(c.bar)->maximum() : Bar(c.bar)->minimum();
      // 64-bit values are needed because the largest product, 2048 x 1048576 = 2147483648, is
      // above the 32-bit int range.
      EXPECT_EQ(c.value(*camera), chosen * c.scale) << c.bar << (top ? " at its top" : " at its bottom");
    }
  }
}

// A minimised dialog restored from the task bar is shown again: what the
// user typed, moved and ticked, and the tab in front, stay. The next
// opening starts from the camera again.
TEST_F(CamPropFormTest, MinimiseAndRestoreKeepTheEditsAndTheTab) {
  Open();
  // Logging is flipped relative to the camera's own value, so the check holds whatever the default
  // is.
  const bool logging = camera->Logging();
  Edit("edtHost")->setText("10.9.8.7");
  Bar("scrlbrFramePause")->setValue(250);
  Box("chkbxLogging")->setChecked(!logging);
  // Choosing RTSP while the port is the usual 80 changes it to 554, which the loop below expects
  // to survive.
  ChooseProtocol(TCamProtocol::RTSP);
  Combo("cmbbxRTSPTransport")->setCurrentIndex(1);
  Edit("edtDetectPath")->setText("/sub");
  dialog->Tabs()->setCurrentIndex(TfrmCamProp::tabMotion);
  Bar("scrlbrColumns")->setValue(40);
  // ShownAgainWays gives pairs of a description and an action that hides and shows the dialog
  // again; every way is checked on the same edits.
  for (const auto& [way, again] : testing::ShownAgainWays(dialog.get())) {
    SCOPED_TRACE(way);
    again();
    EXPECT_EQ(dialog->Tabs()->currentIndex(), TfrmCamProp::tabMotion);
    EXPECT_EQ(Edit("edtHost")->text(), "10.9.8.7");
    EXPECT_EQ(Combo("cmbbxProtocol")->currentText(), "RTSP");
    EXPECT_EQ(Edit("edtPort")->text(), "554");
    EXPECT_EQ(Combo("cmbbxRTSPTransport")->currentText(), "UDP");
    EXPECT_EQ(Edit("edtDetectPath")->text(), "/sub");
    EXPECT_FALSE(dialog->Control<QLabel>("lblProxyNotUsed")->isHidden());
    EXPECT_EQ(Bar("scrlbrFramePause")->value(), 250);
    EXPECT_EQ(ValueText("lblFramePause"), "250 мсек (< 4 fps)");
    EXPECT_EQ(Box("chkbxLogging")->isChecked(), !logging);
    EXPECT_EQ(Bar("scrlbrColumns")->value(), 40);
  }
  // Cancel hides the dialog. The show that follows refills every control from the camera, so the
  // RTSP choice, the port and the transport are back to HTTP, 80 and TCP.
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  ASSERT_FALSE(dialog->isVisible());
  dialog->show();
  EXPECT_EQ(dialog->Tabs()->currentIndex(), TfrmCamProp::tabConnection);
  EXPECT_EQ(Edit("edtHost")->text(), QString::fromStdString(camera->Host()));
  EXPECT_EQ(Combo("cmbbxProtocol")->currentText(), "HTTP");
  EXPECT_EQ(Edit("edtPort")->text(), "80");
  EXPECT_EQ(Combo("cmbbxRTSPTransport")->currentText(), "TCP");
  EXPECT_TRUE(Edit("edtDetectPath")->text().isEmpty());
  EXPECT_TRUE(dialog->Control<QLabel>("lblProxyNotUsed")->isHidden());
  EXPECT_EQ(Bar("scrlbrFramePause")->value(), camera->FramePause());
  EXPECT_EQ(Box("chkbxLogging")->isChecked(), logging);
}

// Tab goes through each tab's controls in the order the tab lists them,
// every scroll bar among them, and on to the logging switch below; the arrow
// keys move the scroll bar that has the focus.
TEST_F(CamPropFormTest, TabReachesEveryControlInOrderAndArrowsMoveTheScrollBars) {
  // The test walks the tab order of each tab and then, on the HTTP rounds, drives every scroll bar
  // by keyboard.
  Open();
  // The proxy's controls take part only while it is on.
  Box("chkbxUseProxy")->setChecked(true);
  // The connection tab of an RTSP camera skips what RTSP does not use and
  // reaches its own fields.
  struct TTab {
    TCamProtocol protocol;
    int tab;
    std::vector<std::string> order;
  };
  // The RTSP round is the only one that is not HTTP.
  const auto http = TCamProtocol::HTTP;
  const std::vector<TTab> tabs = {
      {TCamProtocol::RTSP,
       TfrmCamProp::tabConnection,
       {"edtCamName", "chkbxAutostart", "cmbbxProtocol", "cmbbxRTSPTransport", "edtHost", "edtPort", "edtPath",
        "edtDetectPath", "scrlbrFramePause", "chkbxDropFrames", "chkbxBasicAuthorization", "edtImageTimeOut",
        "edtUserName", "edtPassword"}},
      {http, TfrmCamProp::tabConnection, {"edtCamName",       "chkbxAutostart",
                                          "cmbbxProtocol",    "edtHost",
                                          "edtPort",          "edtPath",
                                          "cmbbxHTTPVersion", "scrlbrFramePause",
                                          "chkbxDropFrames",  "chkbxBasicAuthorization",
                                          "edtImageTimeOut",  "cmbbxResponseType",
                                          "edtUserName",      "edtPassword",
                                          "chkbxUseProxy",    "edtProxyHost",
                                          "edtProxyPort",     "edtProxyUserName",
                                          "edtProxyPassword", "chkbxProxyBasicAuthorization"}},
      {http,
       TfrmCamProp::tabRecording,
       {"chkbxEnableRecording",
        "edtRecordDir",
        "btnRecordDir",
        "scrlbrRecordEveryFrame",
        "chkbxCloseSceneIfTimeOut",
        "chkbxUseNoMotionInterval",
        "scrlbrNoMotionInterval",
        "chkbxUseMaxSceneSize",
        "scrlbrMaxSceneSize",
        "chkbxUseMaxSceneDuration",
        "scrlbrMaxSceneDuration",
        "chkbxUsePreAlarmRecordingTime",
        "scrlbrPreAlarmRecordingTime",
        "chkbxUsePostAlarmRecordingTime",
        "scrlbrPostAlarmRecordingTime",
        "scrlbrPreAlarmMaxBufferSize",
        "chkbxUseMaxSceneAge",
        "scrlbrMaxSceneAge",
        "chkbxUseMinDiskFreeSpace",
        "scrlbrMinDiskFreeSpace",
        "chkbxUseMaxCameraUsedDiskSpace",
        "scrlbrMaxCameraUsedDiskSpace"}},
      {http,
       TfrmCamProp::tabMotion,
       {"chkbxMotionDetection", "scrlbrAnalyzeEveryFrame", "scrlbrGlobalSensitivity", "scrlbrColumns", "scrlbrRows",
        "scrlbrThreshold", "scrlbrMaxIntensity", "chkbxShowMotionInfo", "chkbxShowGrid",
        "chkbxChangeFramePauseOnMotion", "scrlbrFramePauseOnMotion", "scrlbrReturnFramePauseTime",
        "chkbxFastMotionAnalysis"}},
  };
  const auto focused = [&] {
    const QWidget* w = dialog->focusWidget();
    return w == nullptr ? std::string("<none>") : w->objectName().toStdString();
  };
  int bars = 0;
  for (const auto& [protocol, tab, expected] : tabs) {
    SCOPED_TRACE(tab);
    SCOPED_TRACE(CamProtocolName(protocol));
    ChooseProtocol(protocol);
    dialog->Tabs()->setCurrentIndex(tab);
    // The walk starts with focus on the first control of the list.
    dialog->Control<QWidget>(expected.front().c_str())->setFocus(Qt::TabFocusReason);
    std::vector<std::string> reached = {focused()};
    // From the first control, size − 1 presses reach the last one, and one more press moves on to
    // the logging switch below the tabs. That makes size + 1 entries in `reached`.
    for (std::size_t i = 1; i <= expected.size(); ++i) {
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
      reached.push_back(focused());
    }
    std::vector<std::string> wanted = expected;
    wanted.push_back("chkbxLogging");
    EXPECT_EQ(reached, wanted);

    // The RTSP connection list also holds scrlbrFramePause, so the bars are driven only on HTTP
    // rounds and each is counted once.
    if (protocol != http) continue;  // the scroll bars once
    for (const std::string& name : expected) {
      // rfind with position 0 is a starts-with test on the object name.
      QScrollBar* bar = name.rfind("scrlbr", 0) == 0 ? Bar(name.c_str()) : nullptr;
      if (bar == nullptr) continue;
      ++bars;
      bar->setValue(bar->minimum());
      bar->setFocus(Qt::TabFocusReason);
      // Right moves the thumb to the right, to the higher value.
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Right);
      EXPECT_EQ(bar->value(), bar->minimum() + bar->singleStep()) << name;
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Right);
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Left);
      // Right, Right, Left comes back to one step above the minimum, so Left undoes exactly one
      // Right.
      EXPECT_EQ(bar->value(), bar->minimum() + bar->singleStep()) << name;
      QTest::keyClick(dialog->focusWidget(), Qt::Key_End);
      EXPECT_EQ(bar->value(), bar->maximum()) << name;
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Home);
      EXPECT_EQ(bar->value(), bar->minimum()) << name;
      // The key presses move the value but leave the focus on the bar.
      EXPECT_EQ(focused(), name);
    }
  }
  // Every scroll bar of the dialog.
  int all = 0;
  for (const QScrollBar* bar : dialog->findChildren<QScrollBar*>())
    if (bar->objectName().startsWith("scrlbr")) ++all;
  // Counting the lists gives 1 connection bar, 10 recording bars and 8 motion bars, 19 in all.
  // Matching the dialog's own count shows no bar is left out of any tab order.
  EXPECT_EQ(bars, 19);
  EXPECT_EQ(all, 19);
}

TEST_F(CamPropFormTest, TheProxySwitchEnablesItsGroup) {
  Open();
  EXPECT_FALSE(Box("chkbxUseProxy")->isChecked());
  // Only direct children are taken. The switch is among them and stays enabled while the rest of
  // the group is greyed.
  const auto group = dialog->Control<QWidget>("grpbxProxy")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // A lower bound keeps the loops below from passing on an empty group.
  ASSERT_GT(group.size(), 8);
  for (QWidget* w : group) {
    if (w != Box("chkbxUseProxy")) {
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
  }
  QTest::mouseClick(Box("chkbxUseProxy"), Qt::LeftButton);
  // After the click every direct child, the switch included, is enabled.
  for (QWidget* w : group) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

// RTSP goes through neither the proxy nor the HTTP settings: their fields
// are disabled (keeping their values) and a label says why; the transport
// and the detection path are RTSP's own. The port follows while it is the
// usual one.
TEST_F(CamPropFormTest, TheProtocolEnablesTheFieldsItUses) {
  Open();
  Box("chkbxUseProxy")->setChecked(true);
  Edit("edtProxyHost")->setText("proxy.lan");
  struct TField {
    const char* name;
    bool http;  // used by HTTP; otherwise by RTSP
  };
  const TField fields[] = {
      {"cmbbxHTTPVersion", true},    {"cmbbxResponseType", true}, {"chkbxUseProxy", true},
      {"edtProxyHost", true},        {"edtProxyPort", true},      {"chkbxProxyBasicAuthorization", true},
      {"cmbbxRTSPTransport", false}, {"edtDetectPath", false},    {"lblDetectPathHint", false},
  };
  // HTTP, RTSP and back to HTTP check both directions. The port follows, 80 to 554 to 80, because
  // it holds the usual value each time.
  const std::pair<TCamProtocol, const char*> steps[] = {
      {TCamProtocol::HTTP, "80"}, {TCamProtocol::RTSP, "554"}, {TCamProtocol::HTTP, "80"}};
  for (const auto& [protocol, port] : steps) {
    SCOPED_TRACE(CamProtocolName(protocol));
    ChooseProtocol(protocol);
    const bool http = protocol == TCamProtocol::HTTP;
    // A field is enabled exactly when its own protocol is chosen.
    for (const TField& f : fields) EXPECT_EQ(dialog->Control<QWidget>(f.name)->isEnabled(), f.http == http) << f.name;
    EXPECT_EQ(dialog->Control<QLabel>("lblProxyNotUsed")->isVisible(), !http);
    EXPECT_EQ(Edit("edtPort")->text(), port);
  }
  EXPECT_EQ(dialog->Control<QLabel>("lblProxyNotUsed")->text(), "Прокси-сервер не используется для RTSP");
  // Disabling the proxy host on RTSP kept its text.
  EXPECT_EQ(Edit("edtProxyHost")->text(), "proxy.lan");
  // 8080 is not the usual HTTP port, so switching to RTSP leaves it as typed.
  Edit("edtPort")->setText("8080");
  ChooseProtocol(TCamProtocol::RTSP);
  EXPECT_EQ(Edit("edtPort")->text(), "8080");
}

// An RTSP camera is stored with its transport and detection path, without
// the proxy's checks; opened again the dialog shows it as it is; switched
// back to HTTP its file loses the RTSP keys.
TEST_F(CamPropFormTest, AnRtspCameraIsStoredAndShownAgain) {
  Open();
  // The proxy is on with no host, yet the save below succeeds: the proxy checks do not run for
  // RTSP.
  Box("chkbxUseProxy")->setChecked(true);
  Edit("edtProxyHost")->clear();
  ChooseProtocol(TCamProtocol::RTSP);
  Edit("edtPath")->setText("/Streaming/Channels/101");
  Combo("cmbbxRTSPTransport")->setCurrentIndex(1);
  // The blanks around the detection path are trimmed on save, as the expectations below show.
  Edit("edtDetectPath")->setText(" /Streaming/Channels/102?type=sub ");
  ClickOk();
  ASSERT_TRUE(Accepted());
  EXPECT_TRUE(asker.Errors().empty());
  EXPECT_EQ(camera->Protocol(), TCamProtocol::RTSP);
  EXPECT_EQ(camera->Port(), 554);
  EXPECT_EQ(camera->RTSPTransport(), TRtspTransport::UDP);
  EXPECT_EQ(camera->DetectPath(), "/Streaming/Channels/102?type=sub");
  const std::string file = CamFile("Cam1");
  EXPECT_EQ(IniValue(file, "Connection", "Protocol"), "RTSP");
  EXPECT_EQ(IniValue(file, "Connection", "Port"), "554");
  EXPECT_EQ(IniValue(file, "Connection", "RTSPTransport"), "UDP");
  EXPECT_EQ(IniValue(file, "Connection", "DetectPath"), "/Streaming/Channels/102?type=sub");

  // A port the user chose for an RTSP camera is shown as it is.
  camera->SetPort(8554);
  Open();
  EXPECT_EQ(Combo("cmbbxProtocol")->currentText(), "RTSP");
  EXPECT_EQ(Edit("edtPort")->text(), "8554");
  EXPECT_EQ(Combo("cmbbxRTSPTransport")->currentText(), "UDP");
  EXPECT_EQ(Edit("edtDetectPath")->text(), "/Streaming/Channels/102?type=sub");
  EXPECT_FALSE(dialog->Control<QWidget>("grpbxProxy")->isEnabled());
  EXPECT_TRUE(dialog->Control<QLabel>("lblProxyNotUsed")->isVisible());

  ChooseProtocol(TCamProtocol::HTTP);
  // Back on HTTP the proxy is still on, so a host is needed for its check to pass.
  Edit("edtProxyHost")->setText("proxy.lan");
  ClickOk();
  ASSERT_TRUE(Accepted());
  EXPECT_EQ(camera->Protocol(), TCamProtocol::HTTP);
  // "<missing>" is what IniValue gives for an absent key: an HTTP camera's file drops all three
  // RTSP keys.
  for (const char* key : {"Protocol", "RTSPTransport", "DetectPath"})
    EXPECT_EQ(IniValue(file, "Connection", key), "<missing>") << key;
}

TEST_F(CamPropFormTest, EditsRefuseWhatCannotBeTyped) {
  // The password is 20 characters, one more than the edit accepts.
  camera->SetPassword("a-password-of-20-chr");
  Open();
  Edit("edtCamName")->clear();
  QTest::keyClicks(Edit("edtCamName"), "Gate: 1/2|*?");
  // The colon, slash, bar, star and question mark are dropped; letters, digits and the blank stay.
  EXPECT_EQ(Edit("edtCamName")->text(), "Gate 12");
  Edit("edtPort")->clear();
  QTest::keyClicks(Edit("edtPort"), "8a0 8080");
  // Letters are refused while blanks are kept, so "8 0" can still reach the port check, which
  // rejects it with its own message.
  EXPECT_EQ(Edit("edtPort")->text(), "80 80");
  // Typed on a Russian layout: the letters are Cyrillic, and paths take them.
  ChooseProtocol(TCamProtocol::RTSP);
  Edit("edtDetectPath")->clear();
  testing::TypeText(Edit("edtDetectPath"), "/поток/2");
  EXPECT_EQ(Edit("edtDetectPath")->text(), "/поток/2");
  Edit("edtImageTimeOut")->clear();
  QTest::keyClicks(Edit("edtImageTimeOut"), "12345678");
  // The time-out edit takes at most six digits: 12345678 becomes 123456.
  EXPECT_EQ(Edit("edtImageTimeOut")->text(), "123456");
  // A stored text longer than the limit is shown whole and may shrink.
  EXPECT_EQ(Edit("edtPassword")->text(), "a-password-of-20-chr");
  QTest::keyClick(Edit("edtPassword"), Qt::Key_Backspace);
  // After Backspace the text has 19 characters, and the "x" typed next is refused, so the limit is
  // 19.
  EXPECT_EQ(Edit("edtPassword")->text(), "a-password-of-20-ch");
  QTest::keyClicks(Edit("edtPassword"), "x");
  EXPECT_EQ(Edit("edtPassword")->text(), "a-password-of-20-ch");
}

// Each failed check: its message, its tab in front, its field focused, the
// dialog still open and neither the camera nor its file changed.
TEST_F(CamPropFormTest, ChecksReportTheFirstFailure) {
  // "Other" collides with an existing file and "Busy" with a name the check reports as taken. The
  // case " Busy " shows the name is trimmed before that check.
  home.WriteFile("cfg/IPCams/Other.cam", "[General]\r\n");
  taken.insert("Busy");
  struct TCase {
    const char* what;
    std::function<void(CamPropFormTest&)> change;
    QString message;
    int tab;
    const char* focus;
  };
  // The change lambdas capture the literal pointers by value, and string literals live for the
  // whole program.
  const auto set = [](const char* edit, const char* text) {
    return [=](CamPropFormTest& t) { t.Edit(edit)->setText(text); };
  };
  const auto proxyOn = [](const char* edit, const char* text) {
    return [=](CamPropFormTest& t) {
      t.Box("chkbxUseProxy")->setChecked(true);
      t.Edit(edit)->setText(text);
    };
  };
  // Every case changes one thing on a freshly opened dialog, so only that check fails. Tab 0 is
  // the connection tab and tab 1 the recording tab.
  const TCase cases[] = {
      {"empty name", set("edtCamName", "  "), "Необходимо указать имя камеры!", 0, "edtCamName"},
      {"name of another file", set("edtCamName", "Other"), "Камера с таким именем уже существует! Задайте другое имя.",
       0, "edtCamName"},
      {"name of a running camera", set("edtCamName", " Busy "),
       "Камера с таким именем уже существует! Задайте другое имя.", 0, "edtCamName"},
      {"empty host", set("edtHost", " "), "Необходимо указать IP-адрес или имя хоста!", 0, "edtHost"},
      {"empty port", set("edtPort", " "), "Не указан порт!", 0, "edtPort"},
      {"port with a blank inside", set("edtPort", "8 0"), "Порт должен быть целым числом!", 0, "edtPort"},
      {"port 0", set("edtPort", "0"), "Порт должен быть целым числом от 1 до 65535!", 0, "edtPort"},
      {"port 65536", set("edtPort", "65536"), "Порт должен быть целым числом от 1 до 65535!", 0, "edtPort"},
      {"empty URI", set("edtPath", ""), "Не указан URI или указан неверный URI!", 0, "edtPath"},
      {"empty time-out", set("edtImageTimeOut", ""), "Не указан таймаут!", 0, "edtImageTimeOut"},
      {"time-out 999", set("edtImageTimeOut", "999"), "Таймаут должен быть целым числом от 1000 до 120000!", 0,
       "edtImageTimeOut"},
      {"time-out 120001", set("edtImageTimeOut", "120001"), "Таймаут должен быть целым числом от 1000 до 120000!", 0,
       "edtImageTimeOut"},
      {"proxy without host", proxyOn("edtProxyHost", ""), "Необходимо указать IP-адрес или имя хоста Proxy!", 0,
       "edtProxyHost"},
      {"proxy port empty", proxyOn("edtProxyPort", ""), "Не указан порт Proxy!", 0, "edtProxyPort"},
      {"proxy port not a number", proxyOn("edtProxyPort", "x"), "Порт Proxy должен быть целым числом!", 0,
       "edtProxyPort"},
      {"proxy port 65536", proxyOn("edtProxyPort", "65536"), "Порт Proxy должен быть целым числом от 1 до 65535!", 0,
       "edtProxyPort"},
      {"no recording folder", set("edtRecordDir", " / "), "Необходимо указать имя папки для записи!", 1,
       "edtRecordDir"},
      {"missing folder answered No", set("edtRecordDir", "<home>/missing"), "Необходимо указать существующую папку!", 1,
       "edtRecordDir"},
  };
  const std::string fileBefore = home.ReadFile("cfg/IPCams/Cam1.cam");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    c.change(*this);
    // "<home>" in a case's folder is replaced by the temporary home's path after the change is
    // applied, so the case table can stay constant.
    Edit("edtRecordDir")->setText(Edit("edtRecordDir")->text().replace("<home>", QString::fromStdString(home.Path())));
    ClickOk();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    // In the missing-folder case the create question is answered No; the refusal that follows is
    // the one error.
    EXPECT_EQ(asker.Errors(), std::vector<QString>{c.message});
    // Every call in a failing round, the create question included, is titled "Ошибка".
    for (const auto& call : asker.calls) EXPECT_EQ(call.title, "Ошибка");
    EXPECT_EQ(dialog->Tabs()->currentIndex(), c.tab);
    EXPECT_EQ(dialog->focusWidget(), dialog->Control<QWidget>(c.focus));
    EXPECT_EQ(camera->CamName(), "Cam1");
    EXPECT_EQ(home.ReadFile("cfg/IPCams/Cam1.cam"), fileBefore);
  }
  // The No answer left no folder behind.
  EXPECT_FALSE(fs::exists(home / "missing"));
}

// With the proxy off, an empty host and a port that is no number pass.
TEST_F(CamPropFormTest, ProxyChecksRunOnlyWithTheProxyOn) {
  Open();
  Edit("edtProxyHost")->setText("");
  Edit("edtProxyPort")->setText("none");
  ClickOk();
  EXPECT_TRUE(Accepted());
  EXPECT_TRUE(asker.Errors().empty());
  // A proxy port that is no whole number keeps the one the camera had.
  EXPECT_EQ(camera->ProxyPort(), 3128);
  // The proxy host is left as it was, since the proxy host edit was emptied but not saved.
  EXPECT_EQ(camera->ProxyHost(), "127.0.0.1");
}

TEST_F(CamPropFormTest, AMissingFolderAnsweredYesIsCreatedAndTheSaveGoesOn) {
  Open();
  const std::string folder = home / "new/deep";
  Edit("edtRecordDir")->setText(QString::fromStdString(folder + "/"));
  // The first answer creates the folder; the second declines deleting the old archive.
  asker.answers = {true, false};
  ClickOk();
  ASSERT_TRUE(Accepted());
  EXPECT_TRUE(fs::is_directory(folder));
  ASSERT_EQ(asker.calls.size(), 2u);
  EXPECT_TRUE(asker.calls[0].question);
  EXPECT_EQ(asker.calls[0].text, "Указанная папка для записи не существует! Создать ее?");
  EXPECT_EQ(asker.calls[0].title, "Ошибка");
  // The archive moved: asked, answered No, the old scenes stay.
  EXPECT_EQ(asker.calls[1].title, "Вопрос");
  EXPECT_TRUE(fs::exists(home / "storage/Cam1/2024-01-01/scene.dat"));
  // The trailing slash typed after the folder is not kept in the saved path.
  EXPECT_EQ(camera->RecordDir(), folder);
  EXPECT_EQ(IniValue(CamFile("Cam1"), "Recording", "RecordDir"), folder);
}

// Values outside a scroll bar's range are shown, and therefore saved, at the
// nearest bound; sizes are shown and saved in whole units.
TEST_F(CamPropFormTest, ValuesAreShownAndSavedAsTheScrollBarsHoldThem) {
  // Each value lies off its bar: 20000 is above 10000, 1.5 MiB is not whole, 5 MiB is below 10,
  // 2500 ms is not whole seconds and 5000 minutes is above 1440.
  camera->SetFramePause(20000);
  camera->SetMaxSceneSize(1572864);  // 1.5 MiB
  camera->SetMinDiskFreeSpace(5 * 1048576);
  camera->SetPreAlarmRecordingTime(2500);
  camera->SetMaxSceneDuration(5000);
  Open();
  struct TCase {
    const char* bar;
    int value;
    const char* text;
    const char* key;
    const char* saved;
  };
  const TCase cases[] = {
      {"scrlbrFramePause", 10000, "10000 мсек (< 0,1 fps)", "FramePause", "10000"},
      {"scrlbrMaxSceneSize", 1, "1 МБайт", "MaxSceneSize", "1048576"},
      {"scrlbrMinDiskFreeSpace", 10, "10 МБайт", "MinDiskFreeSpace", "10485760"},
      {"scrlbrPreAlarmRecordingTime", 2, "2 cек", "PreAlarmRecordingTime", "2000"},
      {"scrlbrMaxSceneDuration", 1440, "1440 минут", "MaxSceneDuration", "1440"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Bar(c.bar)->value(), c.value) << c.bar;
    // c.bar + 6 skips "scrlbr", so the matching label is "lbl" plus the rest of the name.
    EXPECT_EQ(ValueText((std::string("lbl") + (c.bar + 6)).c_str()), c.text) << c.bar;
  }
  ClickOk();
  ASSERT_TRUE(Accepted());
  for (const TCase& c : cases) {
    // FramePause is kept in the Connection section; the other keys here are in Recording.
    const char* section = std::string(c.key) == "FramePause" ? "Connection" : "Recording";
    EXPECT_EQ(IniValue(CamFile("Cam1"), section, c.key), c.saved) << c.key;
  }
}

TEST_F(CamPropFormTest, RenamingWritesTheNewFileDeletesTheOldAndOffersTheOldArchive) {
  Open();
  // The blanks are trimmed, so the camera and its file are named Cam2.
  Edit("edtCamName")->setText(" Cam2 ");
  asker.answers = {true};
  ClickOk();
  ASSERT_TRUE(Accepted());
  EXPECT_EQ(camera->CamName(), "Cam2");
  EXPECT_EQ(camera->Caption(), "Cam2");
  EXPECT_TRUE(fs::is_regular_file(CamFile("Cam2")));
  EXPECT_EQ(IniValue(CamFile("Cam2"), "General", "CamName"), "Cam2");
  EXPECT_FALSE(fs::exists(CamFile("Cam1")));
  const QString storage = QString::fromStdString(home / "storage");
  ASSERT_EQ(asker.Questions().size(), 1u);
  // The lines are separated by "\n\r\n\r", and both folders are the storage folder joined with the
  // old and the new name.
  EXPECT_EQ(asker.Questions()[0], "Видеоархив камеры Cam2 ранее находился в папке " + storage + "/Cam1." + "\n\r\n\r" +
                                      "Новое расположение архива " + storage + "/Cam2." + "\n\r\n\r" +
                                      "Удалить старую папку?");
  EXPECT_EQ(asker.calls[0].title, "Вопрос");
  // Answered Yes: the old archive is gone; nothing was moved.
  EXPECT_FALSE(fs::exists(home / "storage/Cam1"));
  // The old folder was deleted and no new one was made.
  EXPECT_FALSE(fs::exists(home / "storage/Cam2"));
}

TEST_F(CamPropFormTest, AnUnchangedNameIsNotCheckedAndNothingIsAsked) {
  Open();
  ClickOk();
  ASSERT_TRUE(Accepted());
  // With the name and the folder as they were, the save asks nothing at all.
  EXPECT_TRUE(asker.calls.empty());
  EXPECT_TRUE(fs::exists(home / "storage/Cam1/2024-01-01/scene.dat"));
  // The display starts over, hidden and without its texts, in the file too.
  const std::string file = CamFile("Cam1");
  EXPECT_EQ(IniValue(file, "Video", "LiveVideo"), "0");
  EXPECT_EQ(IniValue(file, "Video", "ShowCaption"), "0");
  EXPECT_EQ(IniValue(file, "Video", "ShowDateTime"), "0");
  EXPECT_EQ(IniValue(file, "Video", "ShowFPS"), "0");
  EXPECT_EQ(IniValue(file, "Position", "Width"), "320");
  EXPECT_EQ(IniValue(file, "Position", "Height"), "240");
}

// The new archive folder inside the old one: deleting the old would take the
// new with it, so it is never offered.
TEST_F(CamPropFormTest, AnArchiveMovedIntoTheOldFolderIsNotOfferedForDeletion) {
  Open();
  // The archive is kept in the record folder under the camera's name, so the new archive would be
  // storage/Cam1/Cam1, inside the old one. Because defaultAnswer is Yes, any question would delete
  // the scene file.
  Edit("edtRecordDir")->setText(QString::fromStdString(home / "storage/Cam1"));
  asker.defaultAnswer = true;
  ClickOk();
  ASSERT_TRUE(Accepted());
  EXPECT_TRUE(asker.Questions().empty());
  EXPECT_TRUE(fs::exists(home / "storage/Cam1/2024-01-01/scene.dat"));
}

// The file under the new name could not be written: the failure is
// reported, the dialog stays open and the old file stays, so the camera's
// settings are not lost.
TEST_F(CamPropFormTest, AFailedSaveUnderTheNewNameKeepsTheOldFile) {
  // A folder in place of Cam2.cam makes writing that file fail.
  fs::create_directories(CamFile("Cam2"));
  Open();
  Edit("edtCamName")->setText("Cam2");
  ClickOk();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(asker.Errors(), std::vector<QString>{kCameraSaveFailedMessage});
  EXPECT_TRUE(fs::is_regular_file(CamFile("Cam1")));
}

// A rename on a full disk: the file under the new name cannot be written
// whole, so none is left there and the old one stays as it was.
TEST_F(CamPropFormTest, ARenameOnAFullDiskKeepsTheOldFileAndLeavesNoEmptyNewOne) {
  const std::string good = testing::ReadWholeFile(CamFile("Cam1"));
  ASSERT_FALSE(good.empty());
  // The file is moved aside before the volume is set up in its folder and copied back after, so it
  // sits on the volume that Fill then fills.
  fs::rename(CamFile("Cam1"), home / "Cam1.kept");
  testing::TFullVolume volume(home / "cfg/IPCams", 256);
  // Without a mounted volume the full-disk case cannot be built, so the test is skipped rather
  // than failed.
  if (!volume.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs for the full disk here: " << volume.Error();
  fs::copy_file(home / "Cam1.kept", CamFile("Cam1"));
  ASSERT_TRUE(volume.Fill());
  Open();
  Edit("edtCamName")->setText("Cam2");
  ClickOk();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(asker.Errors(), std::vector<QString>{kCameraSaveFailedMessage});
  EXPECT_EQ(testing::ReadWholeFile(CamFile("Cam1")), good);
  EXPECT_FALSE(fs::exists(CamFile("Cam2")));
}

// The disk fills up during the save, at once or part of the way: the
// failure is reported under "Ошибка", the dialog stays open, the old file
// is as it was, nothing else is left beside it and nothing is asked. Once
// there is room, "ОK" again saves and renames from the name the camera had
// when the dialog opened.
TEST_F(CamPropFormTest, AFullDiskIsReportedAndOkTriesAgain) {
  // Rounds cover a budget of 0 bytes and of 4096 bytes, each with the name kept (Cam1) and changed
  // (Cam2).
  const std::string good = home.ReadFile("cfg/IPCams/Cam1.cam");
  const auto cameraFiles = [this] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(home / "cfg/IPCams")) names.insert(e.path().filename().string());
    return names;
  };
  for (const std::int64_t room : {std::int64_t{0}, std::int64_t{4096}}) {
    for (const char* name : {"Cam1", "Cam2"}) {
      SCOPED_TRACE(std::string(name) + " with room for " + std::to_string(room) + " bytes");
      // A successful Cam2 round renamed the camera, so each round resets the name first.
      camera->SetCamName("Cam1");
      Open();
      Edit("edtCamName")->setText(name);
      {
        // The budget lives only for this block, so only the first "ОK" runs short of room and the
        // second one has room.
        TSettingsDiskBudget disk(room);
        ClickOk();
      }
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_NE(dialog->result(), QDialog::Accepted);
      ASSERT_EQ(asker.calls.size(), 1u);
      EXPECT_FALSE(asker.calls[0].question);
      EXPECT_EQ(asker.calls[0].text, kCameraSaveFailedMessage);
      EXPECT_EQ(asker.calls[0].title, "Ошибка");
      EXPECT_EQ(home.ReadFile("cfg/IPCams/Cam1.cam"), good);
      // No partial or extra file is left beside Cam1.cam.
      EXPECT_EQ(cameraFiles(), std::set<std::string>{"Cam1.cam"});

      ClickOk();
      ASSERT_TRUE(Accepted());
      EXPECT_EQ(cameraFiles(), std::set<std::string>{std::string(name) + ".cam"});
      // Only the rename asks about the old archive.
      EXPECT_EQ(asker.Questions().size(), std::string(name) == "Cam1" ? 0u : 1u);
      if (std::string(name) != "Cam1") {
        // Moving the file back and resetting the name at the top of the loop returns the round to
        // its starting point.
        fs::rename(CamFile(name), CamFile("Cam1"));
      }
      // Back to the file the next round starts from.
      home.WriteFile("cfg/IPCams/Cam1.cam", good);
    }
  }
}

TEST_F(CamPropFormTest, StoresEveryTabIntoTheCameraAndItsFile) {
  Open();
  // Connection.
  Edit("edtHost")->setText(" 10.1.2.3 ");
  Edit("edtPort")->setText("8081");
  Edit("edtPath")->setText("/mjpg/video.mjpg");
  Edit("edtUserName")->setText("viewer");
  Edit("edtPassword")->setText("s3cret");
  Edit("edtImageTimeOut")->setText("30000");
  // Index 1 of the HTTP version combo is saved as "1.1", and index 1 of the response type combo as
  // 2.
  dialog->Control<QComboBox>("cmbbxHTTPVersion")->setCurrentIndex(1);
  dialog->Control<QComboBox>("cmbbxResponseType")->setCurrentIndex(1);
  Box("chkbxDropFrames")->setChecked(false);
  Box("chkbxUseProxy")->setChecked(true);
  Edit("edtProxyHost")->setText("proxy.lan");
  Edit("edtProxyPort")->setText("8000");
  Box("chkbxLogging")->setChecked(true);
  // Recording.
  Box("chkbxEnableRecording")->setChecked(true);
  Bar("scrlbrRecordEveryFrame")->setValue(3);
  Box("chkbxUseMaxSceneSize")->setChecked(false);
  Bar("scrlbrMaxSceneDuration")->setValue(30);
  // 2000 MiB is saved as 2000 x 1048576 = 2097152000 bytes.
  Bar("scrlbrMaxCameraUsedDiskSpace")->setValue(2000);
  Box("chkbxUseMaxCameraUsedDiskSpace")->setChecked(true);
  Bar("scrlbrPostAlarmRecordingTime")->setValue(9);
  Bar("scrlbrPreAlarmMaxBufferSize")->setValue(64);
  // Motion detection.
  Box("chkbxMotionDetection")->setChecked(true);
  Bar("scrlbrColumns")->setValue(16);
  Bar("scrlbrRows")->setValue(12);
  // 125 tenths of a percent is 12.5; the threshold's 30 becomes 3.0.
  Bar("scrlbrGlobalSensitivity")->setValue(125);
  Bar("scrlbrThreshold")->setValue(30);
  Bar("scrlbrMaxIntensity")->setValue(900);
  Box("chkbxChangeFramePauseOnMotion")->setChecked(true);
  Bar("scrlbrReturnFramePauseTime")->setValue(20);
  EXPECT_EQ(Box("chkbxFastMotionAnalysis")->text().toStdString(), "Быстрый анализ по уменьшенному кадру");
  EXPECT_FALSE(Box("chkbxFastMotionAnalysis")->isChecked());
  Box("chkbxFastMotionAnalysis")->setChecked(true);
  // The plan.
  Box("chkbxShedulerActive")->setChecked(true);
  dialog->Tabs()->setCurrentIndex(TfrmCamProp::tabSheduler);
  QTest::mouseClick(dialog->Control<QRadioButton>("rbConnect"), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
  // Dragging from GridPoint(6, 1) to GridPoint(9, 1) in the "rbConnect" mode becomes Job0 "1
  // 6:00:00 9:00:00 1" in the file.
  testing::Drag(dialog->ShedulerBar(), GridPoint(6, 1), {GridPoint(9, 1)}, GridPoint(9, 1));

  ClickOk();
  ASSERT_TRUE(Accepted());
  EXPECT_EQ(camera->Host(), "10.1.2.3");
  EXPECT_EQ(camera->Port(), 8081);
  EXPECT_EQ(camera->Password(), "s3cret");
  EXPECT_EQ(camera->ResponseType(), 2);
  EXPECT_EQ(camera->PostAlarmRecordingTime(), 9000);
  EXPECT_EQ(camera->PreAlarmMaxBufferSize(), 64 * 1048576);
  EXPECT_DOUBLE_EQ(camera->MotionDetector().GlobalSensitivity(), 12.5);
  EXPECT_DOUBLE_EQ(camera->MotionDetector().Threshold(), 3.0);
  EXPECT_TRUE(camera->FastMotionAnalysis());

  const std::string file = CamFile("Cam1");
  struct TKey {
    const char* section;
    const char* key;
    const char* value;
  };
  const TKey keys[] = {
      {"General", "Logging", "1"},
      {"Connection", "Host", "10.1.2.3"},
      {"Connection", "Port", "8081"},
      {"Connection", "Path", "/mjpg/video.mjpg"},
      {"Connection", "Username", "viewer"},
      {"Connection", "ImageTimeOut", "30000"},
      {"Connection", "HTTPVersion", "1.1"},
      {"Connection", "ResponseType", "2"},
      {"Connection", "DropFrames", "0"},
      {"Connection", "UseProxy", "1"},
      {"Connection", "ProxyHost", "proxy.lan"},
      {"Connection", "ProxyPort", "8000"},
      // An HTTP camera's file goes without the RTSP keys.
      {"Connection", "Protocol", "<missing>"},
      {"Connection", "RTSPTransport", "<missing>"},
      {"Connection", "DetectPath", "<missing>"},
      {"Recording", "EnableRecording", "1"},
      {"Recording", "RecordEveryFrame", "3"},
      {"Recording", "UseMaxSceneSize", "0"},
      {"Recording", "MaxSceneDuration", "30"},
      {"Recording", "UseMaxCameraUsedDiskSpace", "1"},
      {"Recording", "MaxCameraUsedDiskSpace", "2097152000"},
      {"Recording", "PostAlarmRecordingTime", "9000"},
      {"Recording", "PreAlarmMaxBufferSize", "67108864"},
      {"MotionDetector", "MotionDetection", "1"},
      {"MotionDetector", "ChangeFramePauseOnMotion", "1"},
      {"MotionDetector", "ReturnFramePauseTime", "20"},
      {"MotionDetector", "FastMotionAnalysis", "1"},
      {"MotionDetector", "Columns", "16"},
      {"MotionDetector", "Rows", "12"},
      {"Sheduler", "Active", "1"},
      {"Sheduler", "Job0", "1 6:00:00 9:00:00 1"},
  };
  // Each key is read back from the written file, not from the camera.
  for (const TKey& k : keys) EXPECT_EQ(IniValue(file, k.section, k.key), k.value) << k.section << "/" << k.key;
  // The password is stored encoded.
  EXPECT_NE(IniValue(file, "Connection", "Password"), "s3cret");
}

TEST_F(CamPropFormTest, TheGridEditsTheCamerasPlanInPlaceEvenWhenCancelled) {
  Open();
  const std::string fileBefore = home.ReadFile("cfg/IPCams/Cam1.cam");
  dialog->Tabs()->setCurrentIndex(TfrmCamProp::tabSheduler);
  QTest::mouseClick(dialog->Control<QRadioButton>("rbAlarmRecord"), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
  EXPECT_EQ(dialog->ShedulerBar()->CurrJobType(), jtAlarmRecord);
  // GridPoint(8, 5) to GridPoint(18, 5) becomes an item with 5, 8 and 18 as ItemIs checks them.
  testing::Drag(dialog->ShedulerBar(), GridPoint(8, 5), {GridPoint(18, 5)}, GridPoint(18, 5));
  ASSERT_EQ(camera->Sheduler().Items().Count(), 1);
  EXPECT_TRUE(testing::ItemIs(camera->Sheduler().Items().Item(0), 5, 8, 18, jtAlarmRecord));

  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(camera->Sheduler().Items().Count(), 1);
  EXPECT_EQ(home.ReadFile("cfg/IPCams/Cam1.cam"), fileBefore);
}

// The camera is off while it changes and runs again afterwards only when it
// starts by itself (talking to a closed port on loopback).
TEST_F(CamPropFormTest, AutostartDecidesWhetherTheCameraConnectsAgain) {
  for (const bool autostart : {false, true}) {
    SCOPED_TRACE(autostart);
    camera->SetHost("127.0.0.1");
    // Port 1 on loopback is closed, so the camera keeps trying to connect without receiving
    // frames.
    camera->SetPort(1);
    camera->Connect();
    Open();
    Box("chkbxAutostart")->setChecked(autostart);
    int hidden = 0;
    // The hook counts how often the dialog hides the display during one "ОK".
    dialog->HideDisplay = [&] { ++hidden; };
    ClickOk();
    ASSERT_TRUE(Accepted());
    EXPECT_EQ(camera->IsConnecting(), autostart);
    EXPECT_EQ(hidden, 2);
    // Disconnecting returns the camera to the same state before the next round.
    camera->Disconnect();
  }
}

}  // namespace
}  // namespace norvista
