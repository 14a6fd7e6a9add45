// The main window's logic without a window: the camera list's texts and icon
// slots by camera state, the number, size and duration forms, the statistics
// fields, the list model's rows and captions, and the command rules.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "recorder/app/CameraListModel.h"
#include "recorder/app/CameraSet.h"
#include "recorder/app/CameraTexts.h"
#include "recorder/app/MainCommands.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::PumpUntil;
using testing::TStateCamera;

// Fixture for the window-free list, statistics and command functions: each test gets its own
// temporary home, a manual clock that moves only when the test advances it, and a system clock for
// the cameras' workers.
class MainWindowLogicTest : public ::testing::Test {
 protected:
  // TestApp runs before anything else, so a Qt application object exists for the models, timers
  // and camera threads the tests create.
  void SetUp() override { testing::TestApp(); }

  // Its workers wait on the real clock: the scene remover's pauses would
  // otherwise move the test's clock on.
  std::unique_ptr<TStateCamera> MakeCamera(const std::string& name = "Двор") {
    // The camera reads the manual clock for the times the statistics show and waits on the system
    // clock, so only the test's AdvanceSeconds calls move the shown durations.
    auto cam = std::make_unique<TStateCamera>(home.Path(), clock, &waitClock);
    cam->SetCamName(name);
    cam->SetHost("10.0.0.7");
    cam->SetPort(8080);
    return cam;
  }

  testing::TTempHome home;
  TManualClock clock;
  TSystemClock waitClock;
  // The regional settings decide the decimal comma in expected forms such as "12,5" and "1,5
  // Кбайт".
  TFormatSettings fs = TFormatSettings::Regional();
};

TEST_F(MainWindowLogicTest, RowTextsAndIconsFollowTheCameraState) {
  auto cam = MakeCamera();
  TCamRowTexts row = LoadedRowTexts(*cam);
  // A loaded row holds eight cells: the name, host:port and starting texts for the live columns,
  // with the type left as "-" until RefreshRowTexts has looked at the camera.
  EXPECT_EQ(row, (TCamRowTexts{"Двор", "10.0.0.7:8080", "Отключено", "0", "-", "Нет", "", ""}));
  // The provisional row reads no camera at all: a placeholder name and address, and every live
  // column empty.
  EXPECT_EQ(ProvisionalRowTexts(), (TCamRowTexts{"Новая камера", "192.168.0.20:80", "", "", "", "", "", ""}));

  // A camera that was never connected: the first tick shows its idle state.
  RefreshRowTexts(*cam, row, fs);
  EXPECT_EQ(row[kColConnection], "Отключено");
  EXPECT_EQ(row[kColFps], "0");
  EXPECT_EQ(row[kColType], "JPEG");
  EXPECT_EQ(row[kColRecording], "Отключена");
  EXPECT_EQ(row[kColMotion], "Выключен");
  EXPECT_EQ(row[kColDisk], "0 Байт");
  // Icon slots are indexes the test pins per state: camera 0/1/2 for idle/connecting/connected,
  // connection 4/5/6, recording 8 to 12 and motion 13 to 15.
  EXPECT_EQ(CameraIconSlot(*cam), 0);
  EXPECT_EQ(ConnectionIconSlot(*cam), 4);
  EXPECT_EQ(RecordingIconSlot(*cam), 12);
  EXPECT_EQ(MotionIconSlot(*cam), 15);

  // Recording states in their order of precedence.
  cam->SetEnableRecording(true);
  // Each following Mark call adds a state of higher precedence, so pre-recording (slot 11) shows
  // until recording (slot 10) wins while pre-recording is still on.
  EXPECT_EQ(RecordingText(*cam), "Ожидание");
  EXPECT_EQ(RecordingIconSlot(*cam), 8);
  cam->MarkPreRecording(true);
  EXPECT_EQ(RecordingText(*cam), "Предзапись");
  EXPECT_EQ(RecordingIconSlot(*cam), 11);
  cam->MarkRecording(true);
  EXPECT_EQ(RecordingText(*cam), "Запись");
  EXPECT_EQ(RecordingIconSlot(*cam), 10);

  cam->SetMotionDetection(true);
  EXPECT_EQ(MotionText(*cam), "Нет движения");
  EXPECT_EQ(MotionIconSlot(*cam), 14);

  // Connected wins over connecting; a mode the list does not know keeps the
  // type text it had.
  cam->MarkConnected();
  // The mode is set before the refresh, so the same refresh that shows the connected text also
  // turns the type cell from "JPEG" to "MJPEG".
  cam->MarkMode(MULTI_JPEG);
  RefreshRowTexts(*cam, row, fs);
  EXPECT_EQ(row[kColConnection], "Подключено");
  EXPECT_EQ(row[kColType], "MJPEG");
  EXPECT_EQ(CameraIconSlot(*cam), 2);
  EXPECT_EQ(ConnectionIconSlot(*cam), 6);
  // Mode 7 has no type name; the refresh keeps the row's previous "MJPEG" rather than blanking it,
  // unlike the statistics mode field further down, which turns empty.
  cam->MarkMode(7);
  RefreshRowTexts(*cam, row, fs);
  EXPECT_EQ(row[kColType], "MJPEG");

  // Only the icon columns have icons.
  for (int column = 0; column < kCamColumnCount; ++column) {
    // Exactly four columns carry icons; every other column must report a slot below zero, which
    // the list model passes on as -1.
    const bool icon =
        column == kColCamera || column == kColConnection || column == kColRecording || column == kColMotion;
    EXPECT_EQ(CellIconSlot(*cam, column) >= 0, icon) << column;
  }
}

// The type column and the statistics' mode name the stream's format; an
// RTSP camera shows "RTSP" until its stream tells the codec.
TEST_F(MainWindowLogicTest, TheTypeNamesTheVideoCodecAndRtspBeforeIt) {
  // One case per protocol and stream mode, with the type text both the list row and the statistics
  // must show.
  struct TCase {
    TCamProtocol protocol;
    int mode;  // -1: never connected
    const char* type;
  };
  const TCase cases[] = {
      {TCamProtocol::HTTP, -1, "JPEG"},          {TCamProtocol::HTTP, MULTI_JPEG, "MJPEG"},
      {TCamProtocol::RTSP, -1, "RTSP"},          {TCamProtocol::RTSP, VIDEO_H264, "H.264"},
      {TCamProtocol::RTSP, VIDEO_H265, "H.265"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.type);
    // A fresh camera for each case keeps one case's connection and mode from leaking into the
    // next.
    auto cam = MakeCamera();
    cam->SetProtocol(c.protocol);
    if (c.mode >= 0) {
      cam->MarkConnected();
      cam->MarkMode(c.mode);
    }
    TCamRowTexts row = LoadedRowTexts(*cam);
    // Before any refresh the type is "-" whatever the protocol or mode, so only RefreshRowTexts
    // decides the codec name.
    EXPECT_EQ(row[kColType], "-");
    RefreshRowTexts(*cam, row, fs);
    EXPECT_EQ(row[kColType], c.type);
    if (c.mode >= 0) {
      // Only connected cases are checked here, since the mode field describes the current
      // connection.
      EXPECT_EQ(StatisticsValues(cam.get(), 0, fs)[kStatCurMode], c.type);
    }
  }
}

TEST_F(MainWindowLogicTest, ConnectingCameraShowsConnectingAndNoLinkFields) {
  // Nothing listens on the port: the camera stays connecting.
  auto cam = MakeCamera();
  cam->SetHost("127.0.0.1");
  // FreeLoopbackPort gives a port with no listener, so the connection request cannot complete
  // while the asserts run.
  cam->SetPort(testing::TChildProcess::FreeLoopbackPort());
  cam->Connect();
  ASSERT_TRUE(cam->IsConnecting());
  EXPECT_EQ(ConnectionText(*cam), "Подключение...");
  EXPECT_EQ(CameraIconSlot(*cam), 1);
  EXPECT_EQ(ConnectionIconSlot(*cam), 5);
  // While only connecting, every current-connection field shows the no-link text instead of a
  // time, mode or size.
  const TStatValues values = StatisticsValues(cam.get(), clock.Now(), fs);
  EXPECT_EQ(values[kStatCurWorkTime], "Нет связи");
  EXPECT_EQ(values[kStatCurMode], "Нет связи");
  EXPECT_EQ(values[kStatCurResolution], "Нет связи");
  cam->Disconnect();
}

TEST_F(MainWindowLogicTest, NumberAndDurationForms) {
  // Counts are plain digits: no grouping even at thirteen digits, and the minus sign is kept.
  EXPECT_EQ(CountText(0), "0");
  EXPECT_EQ(CountText(1234567890123), "1234567890123");
  EXPECT_EQ(CountText(-5), "-5");
  struct {
    double fps;
    const char* text;
  } fpsCases[] = {{0, "0"},         {25, "25"},   {12.5, "12,5"},
                  {12.34, "12,34"}, {0.2, "0,2"}, {100.0 / 3.0, "33,3333333333333"}};
  // Rates drop trailing zeros and use the regional comma; 100/3 comes out with fifteen significant
  // digits.
  for (const auto& c : fpsCases) EXPECT_EQ(FpsText(c.fps, fs), c.text) << c.fps;

  // Any fixed start works: each case adds its milliseconds to it with IncMilliSecond and formats
  // the distance.
  const TDateTime start = 45000.25;
  struct {
    std::int64_t ms;
    const char* text;
  } durations[] = {
      {0, "0 дн. 0 ч. 0 м. 0 с. "},
      {999, "0 дн. 0 ч. 0 м. 0 с. "},
      {((1 * 24 + 2) * 60 + 3) * 60 * 1000 + 4 * 1000, "1 дн. 2 ч. 3 м. 4 с. "},
      {59 * 60 * 1000 + 59 * 1000 + 999, "0 дн. 0 ч. 59 м. 59 с. "},
      {400LL * 86400 * 1000 + 23 * 3600 * 1000, "400 дн. 23 ч. 0 м. 0 с. "},
  };
  // Worked case: ((1*24+2)*60+3)*60+4 = 93784 s gives "1 дн. 2 ч. 3 м. 4 с. "; parts of a second
  // are cut, not rounded (999 ms is 0 s), and days are not folded into larger units (400 days).
  for (const auto& c : durations) EXPECT_EQ(DurationText(start, IncMilliSecond(start, c.ms)), c.text) << c.ms;
  // A start after now (the clock was put back) counts the distance.
  EXPECT_EQ(DurationText(IncSecond(start, 61), start), "0 дн. 0 ч. 1 м. 1 с. ");

  EXPECT_EQ(ListHeaderText(3), "Список камер (3)");
  EXPECT_EQ(CameraColumnCaption(0), "Камера (0)");
  EXPECT_EQ(FpsColumnCaption(37.5, fs), "FPS (37,5)");
  // 1536 bytes show as 1,5 Кбайт, so a kilobyte here is 1024 bytes.
  EXPECT_EQ(DiskColumnCaption(1536, fs), "На диске (1,5 Кбайт)");
}

TEST_F(MainWindowLogicTest, StatisticsFieldsOfACamera) {
  auto cam = MakeCamera("Склад");
  // The camera was created at the clock's start, so 93784 s later its total work time reads one
  // day, two hours, three minutes, four seconds.
  clock.AdvanceSeconds(((1 * 24 + 2) * 60 + 3) * 60 + 4);
  TStatValues values = StatisticsValues(cam.get(), clock.Now(), fs);
  EXPECT_EQ(values[kStatName], "Склад");
  EXPECT_EQ(values[kStatTotalWorkTime], "1 дн. 2 ч. 3 м. 4 с. ");
  EXPECT_EQ(values[kStatTotalTraffic], "0 Байт");
  EXPECT_EQ(values[kStatTotalFrames], "0");
  EXPECT_EQ(values[kStatTotalRecorded], "0 из 0");
  EXPECT_EQ(values[kStatReconnections], "1");
  EXPECT_EQ(values[kStatCurFps], "0 кадр/сек");
  EXPECT_EQ(values[kStatCurSpeed], "0 Байт/сек");
  EXPECT_EQ(values[kStatCurWorkTime], "Нет связи");

  // Connected: the current connection's time, mode and picture size.
  cam->MarkConnected();
  // The current work time counts from MarkConnected: 75 s later it reads 1 m 15 s, independent of
  // the earlier total.
  clock.AdvanceSeconds(75);
  values = StatisticsValues(cam.get(), clock.Now(), fs);
  EXPECT_EQ(values[kStatCurWorkTime], "0 дн. 0 ч. 1 м. 15 с. ");
  EXPECT_EQ(values[kStatCurMode], "JPEG");
  EXPECT_EQ(values[kStatCurResolution], "320x240");
  // Mode 9 has no name, and the statistics field becomes empty instead of keeping an older text.
  cam->MarkMode(9);
  EXPECT_EQ(StatisticsValues(cam.get(), clock.Now(), fs)[kStatCurMode], "");

  // No camera: every field empty.
  for (const std::string& value : StatisticsValues(nullptr, clock.Now(), fs)) EXPECT_EQ(value, "");

  // Every field has a label and a tooltip; the groups hold nine and ten.
  int totals = 0;
  // Only the Totals group is counted; the remaining fields of kStatFieldCount belong to the other
  // group.
  for (int field = 0; field < kStatFieldCount; ++field) {
    EXPECT_NE(std::string(StatFieldInfo(field).label), "");
    EXPECT_NE(std::string(StatFieldInfo(field).tooltip), "");
    if (StatFieldInfo(field).group == TStatGroup::Totals) ++totals;
  }
  EXPECT_EQ(totals, 9);
  // Two tooltips are pinned word for word, including the line break inside the first.
  EXPECT_STREQ(StatFieldInfo(kStatTotalDropped).tooltip,
               "Количество отброшенных (лишних) кадров\nс момента создания камеры");
  EXPECT_STREQ(StatFieldInfo(kStatCurMode).tooltip, "Формат принимаемых данных (JPEG / MotionJPEG)");
}

TEST_F(MainWindowLogicTest, StreamingCameraCountsAndDetectsMotion) {
  // The fake camera runs at its default 25 frames a second; StartFakeCamera returns null when it
  // cannot start, hence the assert.
  auto fake = testing::StartFakeCamera();
  ASSERT_NE(fake, nullptr);
  TSystemClock realClock;
  // This camera uses the system clock for everything, because motion and frame timing need time
  // that really passes.
  TIPCam2 cam(home.Path(), realClock);
  cam.SetHost("127.0.0.1");
  cam.SetPort(fake->Port());
  cam.SetPath("/");
  cam.SetBasicAuthorization(false);
  cam.SetMotionDetection(true);
  cam.Connect();
  // The fake camera's pictures change from frame to frame.
  ASSERT_TRUE(PumpUntil([&] { return cam.Motion() && cam.FramesCount() > cam.DropFramesCount() + 10; }));
  EXPECT_EQ(MotionText(cam), "Движение!");
  EXPECT_EQ(MotionIconSlot(cam), 13);
  const TStatValues values = StatisticsValues(&cam, realClock.Now(), fs);
  EXPECT_EQ(values[kStatCurMode], "MJPEG");
  EXPECT_EQ(values[kStatTotalFrames], std::to_string(cam.FramesCount()));
  EXPECT_EQ(values[kStatCurFrames], std::to_string(cam.ConnectionFrameCount()));
  // Recording is off, so nothing is recorded; the "of" figure is the frames seen minus the dropped
  // ones.
  EXPECT_EQ(values[kStatTotalRecorded], "0 из " + std::to_string(cam.FramesCount() - cam.DropFramesCount()));
  EXPECT_EQ(values[kStatCurResolution], "320x240");
  cam.Disconnect();
}

TEST_F(MainWindowLogicTest, ListModelKeepsRowsInStepWithTheCameras) {
  TCameraSet set(home.Path(), clock);
  TCameraListModel model(set, fs);
  // With Fatal reporting the tester checks every row insertion, removal and data change of the
  // model and aborts the test on any inconsistency.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<std::string> removing;
  // The removal hook sees each camera while it still exists, so its name can be read there.
  model.OnCameraRemoving = [&](int, TIPCam2& camera) { removing.push_back(camera.CamName()); };

  EXPECT_EQ(model.columnCount(), kCamColumnCount);
  const char* captions[] = {"Камера", "Хост:порт", "Соединение",        "FPS",
                            "Тип",    "Запись",    "Детектор движения", "На диске"};
  for (int column = 0; column < kCamColumnCount; ++column)
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString().toStdString(), captions[column]);

  model.AddCamera(MakeCamera("Первая"));
  // With provisional texts the second row shows the placeholder name and empty cells until
  // UpdateIdentity reads the camera.
  model.AddCamera(MakeCamera("Вторая"), ProvisionalRowTexts());
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(0, kColCamera)).toString(), "Первая");
  EXPECT_EQ(model.data(model.index(0, kColHostPort)).toString(), "10.0.0.7:8080");
  EXPECT_EQ(model.data(model.index(1, kColCamera)).toString(), "Новая камера");
  EXPECT_EQ(model.data(model.index(1, kColConnection)).toString(), "");
  EXPECT_EQ(model.data(model.index(0, kColConnection), TCameraListModel::kIconSlotRole).toInt(), 4);
  EXPECT_EQ(model.data(model.index(0, kColFps), TCameraListModel::kIconSlotRole).toInt(), -1);
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);

  model.UpdateIdentity(1);
  EXPECT_EQ(model.data(model.index(1, kColCamera)).toString(), "Вторая");
  EXPECT_EQ(model.data(model.index(1, kColHostPort)).toString(), "10.0.0.7:8080");

  // The model stores cameras in the set it was given; the cast holds because every camera added
  // here came from MakeCamera.
  static_cast<TStateCamera&>(set.Camera(0)).MarkConnected();
  // RefreshStatistics refreshes every row and the column captions and returns totals; no frames
  // have arrived, so the summed rate is 0.
  const auto totals = model.RefreshStatistics();
  EXPECT_EQ(totals.fps, 0);
  EXPECT_EQ(model.data(model.index(0, kColConnection)).toString(), "Подключено");
  EXPECT_EQ(model.data(model.index(1, kColConnection)).toString(), "Отключено");
  EXPECT_EQ(model.headerData(kColCamera, Qt::Horizontal).toString(), "Камера (2)");
  EXPECT_EQ(model.headerData(kColFps, Qt::Horizontal).toString(), "FPS (0)");
  EXPECT_EQ(model.headerData(kColDisk, Qt::Horizontal).toString(), "На диске (0 Байт)");

  // Removing a row calls the hook first, then drops the camera from both the model and the set;
  // the second camera moves up to row 0.
  model.RemoveCameraRow(0);
  EXPECT_EQ(removing, std::vector<std::string>{"Первая"});
  ASSERT_EQ(model.rowCount(), 1);
  ASSERT_EQ(set.Count(), 1);
  EXPECT_EQ(set.Camera(0).CamName(), "Вторая");
  EXPECT_EQ(model.data(model.index(0, kColCamera)).toString(), "Вторая");
}

TEST_F(MainWindowLogicTest, CommandTableAndRules) {
  struct {
    TCommandId id;
    const char* name;
    const char* caption;
    const char* hint;
    const char* shortcut;
    bool needsSelection;
    bool checkable;
  } expected[] = {
      {TCommandId::AddCam, "AAddCam", "Новая", "Новая камера", "Ctrl+N", false, false},
      {TCommandId::EditCam, "AEditCam", "Изменить", "Настроить камеру", "Ctrl+E", true, false},
      {TCommandId::DeleteCam, "ADeleteCam", "Удалить", "Удалить камеру", "Ctrl+D", true, false},
      {TCommandId::ShowArchive, "AShowArchive", "Видеоархив", "Видеоархив", "Ctrl+A", true, false},
      {TCommandId::ShowPlayer, "AShowPlayer", "Проигрыватель архива", "Проигрыватель архива", "Ctrl+P", false, false},
      {TCommandId::Connect, "AConnect", "Соединение", "Соединение", "Ctrl+C", true, true},
      {TCommandId::Record, "ARecord", "Запись", "Запись", "Ctrl+R", true, true},
      {TCommandId::Motion, "AMotion", "Детектор", "Детектор", "Ctrl+M", true, true},
      {TCommandId::Help, "AHelp", "Справка", "Вызов справочной системы", "F1", false, false},
      {TCommandId::Settings, "ASettings", "Настройки...", "Настройки", "", false, false},
      {TCommandId::Exit, "AExit", "Выход", "Выход", "", false, false},
      {TCommandId::GoSite, "AGoSite", "Сайт программы...", "Сайт программы", "", false, false},
      {TCommandId::About, "AAbout", "О Программе...", "О Программе", "", false, false},
  };
  // Equal sizes plus the loop below mean the table holds exactly these thirteen commands, each
  // with the listed attributes.
  ASSERT_EQ(MainCommands().size(), std::size(expected));
  for (const auto& e : expected) {
    const TCommandInfo& info = MainCommand(e.id);
    EXPECT_STREQ(info.name, e.name);
    EXPECT_STREQ(info.caption, e.caption) << e.name;
    EXPECT_STREQ(info.hint, e.hint) << e.name;
    EXPECT_STREQ(info.shortcut, e.shortcut) << e.name;
    EXPECT_EQ(info.needsSelection, e.needsSelection) << e.name;
    EXPECT_EQ(info.checkable, e.checkable) << e.name;
  }

  // Nothing selected: all off, no marks.
  const TSelectionCommands none = SelectionCommandsFor(nullptr);
  EXPECT_FALSE(none.enabled);
  EXPECT_FALSE(none.connectChecked || none.recordChecked || none.motionChecked);
  // The marks follow the camera's switches; connect follows the request,
  // not the arrived connection.
  auto cam = MakeCamera();
  cam->SetEnableRecording(true);
  TSelectionCommands state = SelectionCommandsFor(cam.get());
  EXPECT_TRUE(state.enabled);
  EXPECT_TRUE(state.recordChecked);
  EXPECT_FALSE(state.connectChecked);
  EXPECT_FALSE(state.motionChecked);
  cam->MarkConnected();
  cam->SetMotionDetection(true);
  state = SelectionCommandsFor(cam.get());
  // MarkConnected alone leaves connect unmarked, because the mark reflects the connect request
  // (Connect or ApplyConnect), not the arrived connection.
  EXPECT_FALSE(state.connectChecked);
  EXPECT_TRUE(state.motionChecked);

  // Which row the marks follow.
  EXPECT_EQ(MarksRow({}, {}), -1);
  // The cases pin the rule: the last row of the first list that is also in the second, else the
  // first row of the second, else -1.
  EXPECT_EQ(MarksRow({2}, {2}), 2);
  EXPECT_EQ(MarksRow({1, 3}, {0, 1, 3}), 3);
  EXPECT_EQ(MarksRow({}, {1, 4}), 1);  // a row was only deselected
  EXPECT_EQ(MarksRow({5}, {1}), 1);    // a row that is gone again
}

TEST_F(MainWindowLogicTest, CheckCommandsOnACameraAndItsStoredFile) {
  auto cam = MakeCamera("Ворота");
  cam->SetHost("127.0.0.1");
  cam->SetPort(testing::TChildProcess::FreeLoopbackPort());
  cam->SetAutostart(false);
  const std::string path = home / "cfg/IPCams/Ворота.cam";

  // Switching connect on both starts the connection and turns autostart on, which was off before.
  ApplyConnect(*cam, true);
  EXPECT_TRUE(cam->IsConnecting());
  EXPECT_TRUE(cam->Autostart());
  ApplyRecord(*cam, true);
  EXPECT_TRUE(cam->EnableRecording());
  ApplyMotion(*cam, true);
  EXPECT_TRUE(cam->MotionDetection());
  ASSERT_TRUE(cam->LiveVideo());
  StoreCamera(*cam, path);
  // Storing leaves live video on in memory, while the reloaded file below shows it off, so it is
  // not saved as on.
  EXPECT_TRUE(cam->LiveVideo());

  TIPCam2 stored(home.Path(), clock, &waitClock);
  ASSERT_TRUE(stored.LoadFromFile(path).ok());
  EXPECT_TRUE(stored.Autostart());
  EXPECT_TRUE(stored.EnableRecording());
  EXPECT_TRUE(stored.MotionDetection());
  EXPECT_FALSE(stored.LiveVideo());

  ApplyConnect(*cam, false);
  ApplyRecord(*cam, false);
  ApplyMotion(*cam, false);
  EXPECT_FALSE(cam->IsConnecting());
  StoreCamera(*cam, path);
  // Reloading into the same object must overwrite every switch that was on from the earlier load.
  ASSERT_TRUE(stored.LoadFromFile(path).ok());
  EXPECT_FALSE(stored.Autostart());
  EXPECT_FALSE(stored.EnableRecording());
  EXPECT_FALSE(stored.MotionDetection());

  // The archive folder is the record folder plus the camera name and a trailing slash.
  EXPECT_EQ(ArchiveFolder(*cam), cam->RecordDir() + "/Ворота/");
}

TEST_F(MainWindowLogicTest, CameraSetLoadsFilesAndPicksAutostartCameras) {
  // Nothing listens on the port: connected cameras stay connecting.
  testing::TCamFileOptions options;
  // Each later WriteCamFile reuses these options, so Planned is autostart with a connect plan,
  // Manual the same without autostart, and PlannedOff autostart with a disconnect plan.
  options.port = testing::TChildProcess::FreeLoopbackPort();
  options.autostart = true;
  testing::WriteCamFile(home.Path(), clock, "Auto", options);
  options.withPlan = true;
  options.planJob = jtConnect;
  testing::WriteCamFile(home.Path(), clock, "Planned", options);
  options.autostart = false;
  testing::WriteCamFile(home.Path(), clock, "Manual", options);
  options.autostart = true;
  options.planJob = jtDisconnect;
  testing::WriteCamFile(home.Path(), clock, "PlannedOff", options);
  // A text file and a folder whose name ends in .cam must both be skipped by the loader.
  home.WriteFile("cfg/IPCams/notes.txt", "not a camera");
  home.WriteFile("cfg/IPCams/folder.cam/inside", "a folder is no camera");
  // Hidden files are copies put aside, whole settings files all the same.
  options.autostart = true;
  options.withPlan = false;
  testing::WriteCamFile(home.Path(), clock, ".old", options);
  // The hidden ".old.cam" and ".cam" are complete settings files, yet the expected count of four
  // shows they are not loaded.
  home.WriteFile("cfg/IPCams/.cam", home.ReadFile("cfg/IPCams/Auto.cam"));

  TCameraSet set(home.Path(), clock);
  std::vector<std::string> prepared;
  int before = 0;
  TCameraSet::TLoadHooks hooks;
  hooks.beforeEach = [&] { ++before; };
  // The prepare hook runs before an autostart camera's connection begins.
  hooks.prepare = [&](TIPCam2& cam) {
    // Prepared before an autostart camera connects.
    EXPECT_FALSE(cam.IsConnecting());
    prepared.push_back(cam.CamName());
  };
  ASSERT_EQ(set.LoadAll(hooks), 4);
  EXPECT_EQ(set.CameraFiles().size(), 4u);
  EXPECT_EQ(before, 4);
  EXPECT_EQ(prepared.size(), 4u);
  // At load every autostart camera connects whatever its plan says, even one with no plan items or
  // a disconnect plan.
  for (const char* name : {"Auto", "Planned", "PlannedOff"}) EXPECT_TRUE(set.Find(name)->IsConnecting()) << name;
  EXPECT_FALSE(set.Find("Manual")->IsConnecting());

  // The autostart timer's rule: only autostart cameras whose plan says other
  // than "off" come back; a camera without plan items stays idle.
  for (int i = 0; i < set.Count(); ++i) set.Camera(i).Disconnect();
  // The timer step reconnects only Planned: Auto has no plan items, Manual has no autostart and
  // PlannedOff's plan says disconnect.
  set.AutoConnectStep();
  EXPECT_TRUE(set.Find("Planned")->IsConnecting());
  EXPECT_FALSE(set.Find("Auto")->IsConnecting());
  EXPECT_FALSE(set.Find("Manual")->IsConnecting());
  EXPECT_FALSE(set.Find("PlannedOff")->IsConnecting());

  // Closing silences the rule; the cameras go in list order, each alive
  // while the hook sees it.
  set.Find("Planned")->Disconnect();
  // After SetClosing the step does nothing, so Planned stays disconnected.
  set.SetClosing();
  set.AutoConnectStep();
  EXPECT_FALSE(set.Find("Planned")->IsConnecting());
  std::vector<std::string> order;
  std::vector<std::string> listed;
  for (int i = 0; i < set.Count(); ++i) listed.push_back(set.Camera(i).CamName());
  set.OnRemoving = [&](int index, TIPCam2& cam) {
    // Each removal takes the first remaining camera, so the index is always 0 while the names come
    // in the original list order.
    EXPECT_EQ(index, 0);
    order.push_back(cam.CamName());
  };
  int after = 0;
  set.RequestStopAll();
  // RemoveAll runs its callback once per camera after the hook, leaving the set empty.
  set.RemoveAll([&] { ++after; });
  EXPECT_EQ(order, listed);
  EXPECT_EQ(after, 4);
  EXPECT_EQ(set.Count(), 0);
}

}  // namespace
}  // namespace norvista
