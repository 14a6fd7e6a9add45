// The main window as a user meets it, on the off-screen platform: cameras
// loaded from the program folder, the list's rows, captions and drawing, the
// selection with its commands, statistics and preview, the check-mark
// commands against fake cameras on 127.0.0.1 and the files they store, the
// delete question and its effect on the files, adding and editing through
// the dialog hooks, the desktop's handler, hiding, and the shutdown sequence
// with every scene closed.
#include "recorder/app/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Codepage.h"
#include "common/widgets/VersionInfo.h"
#include "recorder/app/AutoStart.h"
#include "recorder/app/CameraListDelegate.h"
#include "recorder/app/ProgressForm.h"
#include "recorder/app/SettingsForm.h"
#include "recorder/app/dialogs/Asker.h"
#include "recorder/app/dialogs/CamPropForm.h"
#include "recorder/app/dialogs/NewCamForm.h"
#include "recorder/app/player/PlayerWindow.h"
#include "recorder/camera/view/CamViewWidget.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TempHome.h"
#include "tools/scene/SceneFormat.h"
#include "tools/scene/SceneTool.h"

namespace norvista {
namespace {

namespace fs = std::filesystem;
using testing::PumpUntil;

// Converts to UTF-8 std::string so that gtest compares and prints the Russian captions as readable
// text rather than as QString objects.
std::string Text(const QString& text) { return text.toStdString(); }

// Every scene (data and index pair) below `folder`.
std::vector<scenetool::TScenePair> ScenesBelow(const std::string& folder) {
  std::vector<scenetool::TScenePair> scenes;
  std::error_code ec;
  // A camera that never recorded has no folder, so this gives an empty list; the error_code
  // overloads keep a missing or unreadable path from throwing.
  if (!fs::is_directory(folder, ec)) return scenes;
  // The walk stops at the first error that increment reports, so an unreadable subfolder ends it
  // with the scenes found so far.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    scenetool::TScenePair pair;
    // Only .dat files are tried; ScenePairFor decides whether a matching index exists, and a file
    // without one is skipped.
    if (it->path().extension() == ".dat" && scenetool::ScenePairFor(it->path().string(), pair)) scenes.push_back(pair);
  }
  return scenes;
}

// Joins every file in Log/<camName>, each passed through Cp1251ToUtf8 so the Russian phrases
// searched for below can match. directory_iterator gives no fixed order, so the result only suits
// substring searches. A missing folder gives an empty string.
std::string CameraLog(const std::string& home, const std::string& camName) {
  std::string text;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(home) / "Log" / camName, ec), end; !ec && it != end; it.increment(ec))
    text += Cp1251ToUtf8(testing::ReadWholeFile(it->path().string()));
  return text;
}

// Waits for the next message box and asks for the quit from inside it, as
// SIGTERM, SIGINT and the run's time limit do; `text` gets the box's text.
// Boxes and dialogs still open long after the quit are closed, so a quit
// that does not end them shows as a failure rather than a hang.
void QuitInsideNextBox(TfrmMain& window, std::string& text) {
  using Clock = std::chrono::steady_clock;
  // If no message box appears within 10 seconds, the timer stops itself without ever asking for
  // the quit.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  // The timer has no parent and deletes itself through deleteLater. It outlives this function and
  // fires inside whatever modal event loop runs next, which is how it reaches a box opened from
  // deep inside a command.
  auto* timer = new QTimer;
  // Polls every 5 ms; the window's own timers keep running in the same loop.
  timer->setInterval(5);
  // The timer is the connection's context object, so the lambda cannot run after the timer is
  // gone.
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, &window, &text, deadline, quitAt = std::optional<Clock::time_point>()]() mutable {
                     const Clock::time_point now = Clock::now();
                     QWidget* modal = QApplication::activeModalWidget();
                     const auto stop = [timer] {
                       timer->stop();
                       timer->deleteLater();
                     };
                     // First phase: wait for a QMessageBox to be the active modal widget; dialogs
                     // of other types are passed over.
                     if (!quitAt) {
                       auto* box = qobject_cast<QMessageBox*>(modal);
                       if (box == nullptr) {
                         if (now >= deadline) stop();
                         return;
                       }
                       // The text is taken before the quit, because ExecExit is expected to close
                       // the box.
                       text = Text(box->text());
                       quitAt = now;
                       // The quit runs from inside the box's own event loop, as a signal handler's
                       // quit would.
                       window.ExecExit();
                       return;
                     }
                     // Second phase: no modal left means everything ended after the quit, and the
                     // watcher retires.
                     if (modal == nullptr) return stop();
                     // Five seconds of grace before an open box or dialog counts as a failure.
                     if (now - *quitAt < std::chrono::seconds(5)) return;
                     ADD_FAILURE() << "still open after the quit: " << Text(modal->windowTitle());
                     // QMessageBox is a QDialog too, so reject() also closes a stuck box and lets
                     // the blocked call return.
                     if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
                     // After ten seconds the watcher gives up even if something is still open.
                     if (now - *quitAt > std::chrono::seconds(10)) stop();
                   });
  timer->start();
}

// The program's message boxes, noting after each how many cameras the
// window still has.
struct TCountingAsker final : TAsker {
  // Real boxes are used so that QuitInsideNextBox, which looks for an active QMessageBox, finds
  // them.
  TMessageBoxAsker boxes;
  // Must be set before the first Ask or Error: calling an empty std::function throws
  // std::bad_function_call.
  std::function<void()> afterEach;
  bool Ask(QWidget* parent, const QString& text, const QString& title) override {
    const bool answer = boxes.Ask(parent, text, title);
    // Counted after the box returns, so the number is the camera count at the moment control goes
    // back to the code that asked.
    afterEach();
    return answer;
  }
  void Error(QWidget* parent, const QString& text, const QString& title) override {
    boxes.Error(parent, text, title);
    afterEach();
  }
};

class MainWindowTest : public ::testing::Test {
 protected:
  // The widgets need a QApplication; TestApp provides it before any window is built.
  void SetUp() override { testing::TestApp<QApplication>(); }

  // Each call builds a window over the temporary home. Its clocks and settings are the fixture's,
  // so a test can change them first, as the hidden-start test does with hideOnStart.
  std::unique_ptr<TfrmMain> MakeWindow() {
    TMainWindowSetup setup;
    setup.programFolder = home.Path();
    setup.programFile = home / "bin/norvista";
    setup.programDir = home / "bin";
    setup.clock = &clock;
    setup.waitClock = &waitClock;
    setup.settings = &settings;
    auto window = std::make_unique<TfrmMain>(setup);
    // The desktop handler is replaced: URLs are only recorded, and true reports that the open
    // succeeded.
    window->OpenUrl = [this](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    // Errors are collected as "title: text" rather than shown. The delete-error quit test replaces
    // this to show a real box.
    window->ShowError = [this](const QString& text, const QString& title) {
      errors.push_back(Text(title) + ": " + Text(text));
    };
    return window;
  }

  // Writes a settings file under the home with the fixture's clock; the options default to a
  // disconnected, non-autostart camera.
  void WriteCam(const std::string& name, const testing::TCamFileOptions& options = {}) {
    testing::WriteCamFile(home.Path(), clock, name, options);
  }
  // Points the camera at the fake camera's port with autostart on, so the window starts connecting
  // as soon as it loads the file.
  testing::TCamFileOptions Streaming(const TFakeCamera& fake, bool recording = false) {
    testing::TCamFileOptions options;
    options.port = fake.Port();
    options.autostart = true;
    options.recording = recording;
    return options;
  }
  // The camera as its settings file has it now. Its scene remover runs on the
  // real clock, as the window's cameras' do: on the test's clock, years
  // behind the files' real creation dates, it would take the recorded scenes
  // for old ones and delete them.
  std::unique_ptr<TIPCam2> Stored(const std::string& name) {
    // A separate object read from disk, so it shows what the window saved, not what it holds in
    // memory.
    auto cam = std::make_unique<TIPCam2>(home.Path(), clock, &waitClock);
    // EXPECT rather than ASSERT, so a camera object is still returned and the caller's own checks
    // report the fault.
    EXPECT_TRUE(cam->LoadFromFile(home / ("cfg/IPCams/" + name + ".cam")).ok());
    return cam;
  }
  // Clears first, then adds the rows one by one. Each select emits its own selection change, as a
  // user's clicks would.
  static void SelectRows(TfrmMain& window, const std::vector<int>& rows) {
    window.List()->clearSelection();
    for (int row : rows)
      window.List()->selectionModel()->select(window.Model().index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // Serves as the program folder: cfg, storage, Log and bin all lie below it.
  testing::TTempHome home;
  // The cameras' "now" moves only when told; their threads wait in real time.
  TManualClock clock;
  TSystemClock waitClock;
  TProgramSettings settings;
  // URLs the window asked the desktop to open, in order.
  std::vector<QUrl> opened;
  // Errors the window reported through ShowError, in order.
  std::vector<std::string> errors;
};

TEST_F(MainWindowTest, CommandsMenusAndToolbarAsTheUserSeesThem) {
  auto window = MakeWindow();
  EXPECT_EQ(Text(window->windowTitle()), "Velmora Norvista");
  // At least 640 x 480; more where the statistics panel needs it.
  EXPECT_GE(window->minimumWidth(), 640);
  EXPECT_GE(window->minimumHeight(), 480);
  // Each command in the MainCommands table is checked against its QAction, so a change to the
  // table shows up here as well as in the window.
  for (const TCommandInfo& info : MainCommands()) {
    QAction* action = window->Action(info.id);
    EXPECT_EQ(Text(action->objectName()), info.name);
    EXPECT_EQ(Text(action->text()), info.caption);
    EXPECT_EQ(Text(action->toolTip()), info.hint);
    // An empty shortcut in the table gives an empty QKeySequence, which matches an action without
    // a shortcut.
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(info.shortcut))) << info.name;
    EXPECT_EQ(action->isCheckable(), info.checkable) << info.name;
    // Without a camera the commands that need one are off.
    EXPECT_EQ(action->isEnabled(), !info.needsSelection) << info.name;
  }

  // Lists actions by object name, with "-" for separators, so the layout check does not depend on
  // captions.
  const auto names = [](const QList<QAction*>& actions) {
    std::vector<std::string> out;
    for (QAction* a : actions) out.push_back(a->isSeparator() ? "-" : Text(a->objectName()));
    return out;
  };
  std::vector<std::string> menus;
  std::vector<std::vector<std::string>> items;
  // Each menu-bar entry is a menu; its caption and its items' names are collected in order.
  for (QAction* menu : window->menuBar()->actions()) {
    menus.push_back(Text(menu->text()));
    items.push_back(names(menu->menu()->actions()));
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"Файл", "Камеры", "Управление", "Помощь"}));
  EXPECT_EQ(items[0], (std::vector<std::string>{"ASettings", "-", "AExit"}));
  EXPECT_EQ(items[1],
            (std::vector<std::string>{"AAddCam", "AEditCam", "ADeleteCam", "-", "AShowArchive", "AShowPlayer"}));
  EXPECT_EQ(items[2], (std::vector<std::string>{"AConnect", "ARecord", "AMotion"}));
  EXPECT_EQ(items[3], (std::vector<std::string>{"AHelp", "AGoSite", "AAbout"}));
  EXPECT_EQ(names(window->ListMenu()->actions()),
            (std::vector<std::string>{"ARecord", "-", "AAddCam", "AEditCam", "ADeleteCam", "-", "AShowArchive",
                                      "AShowPlayer"}));
  // The notification-area menu holds only Restore and Exit; the hidden-start test relies on Exit
  // being the last of them.
  EXPECT_EQ(names(window->TrayMenu()->actions()), (std::vector<std::string>{"ARestore", "AExit"}));
  EXPECT_EQ(Text(window->TrayMenu()->actions().front()->text()), "Развернуть");
  // Looked up by object name, so renaming the toolbar breaks this lookup.
  auto* toolbar = window->findChild<QToolBar*>("ToolBar");
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(names(toolbar->actions()),
            (std::vector<std::string>{"AAddCam", "AEditCam", "ADeleteCam", "-", "AConnect", "ARecord", "AMotion", "-",
                                      "AShowArchive", "AShowPlayer", "-", "AHelp"}));
  EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

  // The statistics panel's fields carry their tooltips; the preview box
  // says what it is for.
  EXPECT_EQ(Text(window->StatValue(kStatTotalFrames)->toolTip()),
            "Количество полученных с момента\nсоздания камеры кадров");
  EXPECT_EQ(Text(window->StatValue(kStatCurSpeed)->toolTip()), "Текущая скорость потока данных с камеры");
  // The preview box is read as a QLabel because its placeholder text is what shows when no camera
  // is selected.
  EXPECT_EQ(Text(static_cast<QLabel*>(window->PreviewBox())->text()), "Изображение с выбранной камеры");
  EXPECT_EQ(window->PreviewBox()->size(), QSize(320, 240));
}

TEST_F(MainWindowTest, ThePlayerOpensOnceWithTheSelectedCameraChosen) {
  WriteCam("A");
  WriteCam("B");
  auto window = MakeWindow();
  // The player window is made on first use only.
  EXPECT_EQ(window->Player(), nullptr);
  // Rows are found by camera name, because the test does not rely on the list's order matching the
  // order of the files.
  SelectRows(*window, {window->Cameras().IndexOf(*window->Cameras().Find("B"))});
  window->Action(TCommandId::ShowPlayer)->trigger();
  player::TfrmPlayer* opened = window->Player();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->isVisible());
  EXPECT_FALSE(opened->isModal());
  EXPECT_EQ(Text(opened->windowTitle()), "Проигрыватель архива");
  // Chosen holds settings-file paths, not camera names.
  const std::string fileA = home / "cfg/IPCams/A.cam";
  const std::string fileB = home / "cfg/IPCams/B.cam";
  EXPECT_EQ(opened->Chosen(), std::vector<std::string>{fileB});
  // A second use brings the same window with the newly selected camera
  // chosen as well, in focus.
  SelectRows(*window, {window->Cameras().IndexOf(*window->Cameras().Find("A"))});
  window->Action(TCommandId::ShowPlayer)->trigger();
  // The same pointer: the window reuses the player instead of opening a second one.
  EXPECT_EQ(window->Player(), opened);
  // The newly selected camera is appended after B.
  EXPECT_EQ(opened->Chosen(), (std::vector<std::string>{fileB, fileA}));
  // The camera added last becomes the current one.
  EXPECT_EQ(opened->CurrentCamera()->settingsFile, fileA);
}

TEST_F(MainWindowTest, LoadsCamerasAndTheTimerFillsRowsAndCaptions) {
  auto fake = testing::StartFakeCamera();
  ASSERT_NE(fake, nullptr);
  // The only autostart camera, streaming from the fake camera.
  WriteCam("Вход", Streaming(*fake));
  WriteCam("Склад");
  // A file that is not a .cam file in the camera folder is skipped, so there are exactly two rows.
  home.WriteFile("cfg/IPCams/readme.txt", "no camera");

  auto window = MakeWindow();
  TCameraListModel& model = window->Model();
  ASSERT_EQ(model.rowCount(), 2);
  TIPCam2* entry = window->Cameras().Find("Вход");
  TIPCam2* store = window->Cameras().Find("Склад");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(store, nullptr);
  const int storeRow = window->Cameras().IndexOf(*store);
  // A disconnected camera's row: name, WriteCam's default host with port 80, state, zero frames,
  // "-", "Нет" and two empty columns.
  EXPECT_EQ(model.RowTexts(storeRow), (TCamRowTexts{"Склад", "127.0.0.1:80", "Отключено", "0", "-", "Нет", "", ""}));
  // Only the autostart camera connects; displays are hidden, without live
  // video or texts, in the preview box's corner.
  EXPECT_TRUE(entry->IsConnecting());
  EXPECT_FALSE(store->IsConnecting());
  for (TIPCam2* cam : {entry, store}) {
    TCamViewWidget* view = window->ViewOf(*cam);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), window->PreviewBox());
    EXPECT_EQ(view->geometry(), QRect(0, 0, 320, 240));
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(cam->LiveVideo());
    EXPECT_FALSE(cam->ShowCaption() || cam->ShowDateTime() || cam->ShowFPS());
  }

  // Connection and stream type are settled before the clock is moved, so the rate window starts
  // from a known frame.
  ASSERT_TRUE(PumpUntil([&] { return entry->IsConnected() && entry->Mode() == MULTI_JPEG; }));
  // A whole rate window later the next frame gives the frame rate.
  clock.AdvanceSeconds(5);
  ASSERT_TRUE(PumpUntil([&] { return entry->Fps() > 0; }));
  // The timer's step, called directly so the test need not wait for the window's timer.
  window->StatisticsStep();
  const int entryRow = window->Cameras().IndexOf(*entry);
  EXPECT_EQ(Text(window->ListHeader()->text()), "Список камер (2)");
  EXPECT_EQ(Text(model.headerData(kColCamera, Qt::Horizontal).toString()), "Камера (2)");
  const TFormatSettings fs = TFormatSettings::Regional();
  // The expected header uses the same FpsText with the regional settings, so the check holds in
  // any locale.
  EXPECT_EQ(Text(model.headerData(kColFps, Qt::Horizontal).toString()), "FPS (" + FpsText(entry->Fps(), fs) + ")");
  EXPECT_EQ(model.RowTexts(entryRow)[kColConnection], "Подключено");
  EXPECT_EQ(model.RowTexts(entryRow)[kColType], "MJPEG");
  EXPECT_EQ(model.RowTexts(entryRow)[kColRecording], "Отключена");
  EXPECT_EQ(model.RowTexts(storeRow)[kColConnection], "Отключено");
  EXPECT_EQ(model.data(model.index(entryRow, kColCamera), TCameraListModel::kIconSlotRole).toInt(), 2);
  // Nothing selected: the panel stays empty.
  for (int field = 0; field < kStatFieldCount; ++field) EXPECT_EQ(Text(window->StatValue(field)->text()), "");
}

TEST_F(MainWindowTest, SelectionDrivesCommandsPreviewAndStatistics) {
  WriteCam("A");
  // B is stored with recording on; it is not connected.
  WriteCam("B", testing::TCamFileOptions{.recording = true});
  auto window = MakeWindow();
  // Shown, because isVisible is true only when the window itself is visible.
  window->show();
  TIPCam2& a = *window->Cameras().Find("A");
  TIPCam2& b = *window->Cameras().Find("B");
  const int rowA = window->Cameras().IndexOf(a);
  const int rowB = window->Cameras().IndexOf(b);
  QAction* record = window->Action(TCommandId::Record);

  // With one row selected, every per-camera command is on.
  SelectRows(*window, {rowA});
  for (TCommandId id : {TCommandId::EditCam, TCommandId::DeleteCam, TCommandId::ShowArchive, TCommandId::Connect,
                        TCommandId::Record, TCommandId::Motion})
    EXPECT_TRUE(window->Action(id)->isEnabled());
  EXPECT_FALSE(record->isChecked());
  EXPECT_TRUE(window->ViewOf(a)->isVisible());
  EXPECT_TRUE(a.LiveVideo());
  // The panel shows the camera at once.
  EXPECT_EQ(Text(window->StatValue(kStatName)->text()), "A");
  EXPECT_EQ(Text(window->StatValue(kStatCurWorkTime)->text()), "Нет связи");
  EXPECT_EQ(Text(window->StatValue(kStatCurFrames)->text()), "0");

  // A second row added: both pictures shown, marks from the new row.
  window->List()->selectionModel()->select(window->Model().index(rowB, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(window->ViewOf(a)->isVisible());
  EXPECT_TRUE(window->ViewOf(b)->isVisible());
  // The check marks are taken from the row just added, B, which records.
  EXPECT_TRUE(record->isChecked());
  // The first selected row still fills the panel.
  window->StatisticsStep();
  // Which row is first depends on the load order, so either name is accepted.
  EXPECT_EQ(Text(window->StatValue(kStatName)->text()), rowA < rowB ? "A" : "B");

  // B deselected: its picture goes; the marks follow the row still selected.
  window->List()->selectionModel()->select(window->Model().index(rowB, 0),
                                           QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  EXPECT_FALSE(window->ViewOf(b)->isVisible());
  EXPECT_FALSE(b.LiveVideo());
  // The marks now come from A, which does not record.
  EXPECT_FALSE(record->isChecked());
  EXPECT_EQ(Text(window->StatValue(kStatName)->text()), "A");

  window->List()->clearSelection();
  // An empty selection switches the per-camera commands off again.
  for (TCommandId id : {TCommandId::EditCam, TCommandId::DeleteCam, TCommandId::ShowArchive, TCommandId::Connect,
                        TCommandId::Record, TCommandId::Motion})
    EXPECT_FALSE(window->Action(id)->isEnabled());
  EXPECT_FALSE(record->isChecked());
  EXPECT_FALSE(window->ViewOf(a)->isVisible());
  EXPECT_FALSE(a.LiveVideo());
  for (int field = 0; field < kStatFieldCount; ++field) EXPECT_EQ(Text(window->StatValue(field)->text()), "");
  // The step still refreshes the list header when nothing is selected.
  window->StatisticsStep();
  EXPECT_EQ(Text(window->ListHeader()->text()), "Список камер (2)");
}

// At the smallest size the window allows, every caption of the statistics
// panel shows whole, with its value field beside it at full width, and the
// preview keeps its size.
TEST_F(MainWindowTest, StatisticsCaptionsShowWholeAtTheSmallestSize) {
  WriteCam("A");
  auto window = MakeWindow();
  window->show();
  // A selected camera fills the panel, so its values have real widths.
  SelectRows(*window, {0});
  window->resize(window->minimumSize());
  // Lets the layouts apply the new size before widths are measured.
  QApplication::processEvents();
  // Guards against the platform refusing the size, which would make the checks below meaningless.
  ASSERT_EQ(window->size(), window->minimumSize());
  EXPECT_GE(window->minimumWidth(), 640);
  EXPECT_GE(window->minimumHeight(), 480);
  for (int field = 0; field < kStatFieldCount; ++field) {
    const QLabel* value = window->StatValue(field);
    // Each value label sits in a QFormLayout on its parent, which pairs it with its caption.
    const auto* form = qobject_cast<QFormLayout*>(value->parentWidget()->layout());
    ASSERT_NE(form, nullptr);
    // labelForField takes a non-const QWidget*, hence the const_cast.
    const auto* caption = qobject_cast<QLabel*>(form->labelForField(const_cast<QLabel*>(value)));
    ASSERT_NE(caption, nullptr);
    SCOPED_TRACE(Text(caption->text()));
    // Compared with the size hints: a caption smaller than its hint would be cut off.
    EXPECT_GE(caption->width(), caption->sizeHint().width());
    EXPECT_GE(caption->height(), caption->sizeHint().height());
    EXPECT_GE(value->width(), value->minimumWidth());
    EXPECT_GE(value->height(), value->sizeHint().height());
    // Inside the window.
    const QRect shown(value->mapTo(window.get(), QPoint(0, 0)), value->size());
    EXPECT_TRUE(window->rect().contains(shown));
  }
  const QWidget* preview = window->findChild<QWidget*>("pnlPreview");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->size(), QSize(320, 240));
  EXPECT_TRUE(window->rect().contains(QRect(preview->mapTo(window.get(), QPoint(0, 0)), preview->size())));
}

TEST_F(MainWindowTest, SelectedRowsAreDrawnWithBorderFillAndIcons) {
  WriteCam("A");
  WriteCam("B");
  auto window = MakeWindow();
  // Large enough for every column to get its width.
  window->resize(1000, 700);
  window->show();
  SelectRows(*window, {0});
  QTableView* list = window->List();
  // Grabs the list as drawn, including the delegate's painting.
  const QImage image = list->viewport()->grab().toImage();
  const int top0 = list->rowViewportPosition(0);
  const int top1 = list->rowViewportPosition(1);
  // Four pixels in from the right edge of the type column.
  const int typeRight = list->columnViewportPosition(kColType) + list->columnWidth(kColType) - 4;
  const int middle = list->rowHeight(0) / 2;
  // Row 0 is selected: its middle is the fill and its top pixel row is the border. Row 1 is not
  // selected and shows the palette's base colour.
  EXPECT_EQ(QColor(image.pixel(typeRight, top0 + middle)), TCameraListDelegate::kSelectedFill);
  EXPECT_EQ(QColor(image.pixel(typeRight, top0)), TCameraListDelegate::kSelectedBorder);
  EXPECT_EQ(QColor(image.pixel(typeRight, top1 + middle)), list->palette().color(QPalette::Base));
  // The camera's state icon sits 5 pixels in, 1 down; a disconnected
  // camera's is grey.
  EXPECT_EQ(QColor(image.pixel(TCameraListDelegate::kIconLeft + 5, top1 + TCameraListDelegate::kTop + 8)),
            QColor(150, 150, 150));
}

TEST_F(MainWindowTest, CheckCommandsApplyToEverySelectedCameraAndStoreIt) {
  auto fakeA = testing::StartFakeCamera();
  auto fakeB = testing::StartFakeCamera();
  ASSERT_TRUE(fakeA && fakeB);
  testing::TCamFileOptions a = Streaming(*fakeA);
  // Autostart off, so neither camera connects until the command is given.
  a.autostart = false;
  testing::TCamFileOptions b = Streaming(*fakeB);
  b.autostart = false;
  WriteCam("A", a);
  WriteCam("B", b);
  // Never selected: it shows that the commands touch only the selected cameras.
  WriteCam("Other");
  auto window = MakeWindow();
  window->show();
  TIPCam2& camA = *window->Cameras().Find("A");
  TIPCam2& camB = *window->Cameras().Find("B");
  TIPCam2& other = *window->Cameras().Find("Other");
  // Both are selected, so each command applies to the two together.
  SelectRows(*window, {window->Cameras().IndexOf(camA), window->Cameras().IndexOf(camB)});

  QAction* connect = window->Action(TCommandId::Connect);
  ASSERT_FALSE(connect->isChecked());
  // Trigger toggles the check and applies the new state to every selected camera.
  connect->trigger();
  EXPECT_TRUE(connect->isChecked());
  for (TIPCam2* cam : {&camA, &camB}) {
    EXPECT_TRUE(cam->IsConnecting());
    EXPECT_TRUE(cam->Autostart());
    // Stored with autostart on and live video off; the picture stays shown.
    const auto stored = Stored(cam->CamName());
    EXPECT_TRUE(stored->Autostart());
    EXPECT_FALSE(stored->LiveVideo());
    EXPECT_TRUE(cam->LiveVideo());
    EXPECT_TRUE(window->ViewOf(*cam)->isVisible());
  }
  EXPECT_FALSE(other.IsConnecting());
  EXPECT_FALSE(Stored("Other")->Autostart());
  // Both must be connected before motion detection is switched on.
  ASSERT_TRUE(PumpUntil([&] { return camA.IsConnected() && camB.IsConnected(); }));

  QAction* motion = window->Action(TCommandId::Motion);
  motion->trigger();
  EXPECT_TRUE(camA.MotionDetection() && camB.MotionDetection());
  // Read back from the files, so each change is saved at once and not only at exit.
  EXPECT_TRUE(Stored("A")->MotionDetection() && Stored("B")->MotionDetection());

  // The second trigger clears the check: both cameras disconnect and autostart is stored off.
  connect->trigger();
  EXPECT_FALSE(connect->isChecked());
  for (TIPCam2* cam : {&camA, &camB}) {
    EXPECT_FALSE(cam->IsConnecting());
    EXPECT_FALSE(cam->Autostart());
    EXPECT_FALSE(Stored(cam->CamName())->Autostart());
  }
  // With autostart off the timer leaves them alone.
  window->AutoConnectStep();
  EXPECT_FALSE(camA.IsConnecting());
}

TEST_F(MainWindowTest, RecordUncheckedClosesTheSceneAndStoresRecordingOff) {
  auto fake = testing::StartFakeCamera();
  ASSERT_NE(fake, nullptr);
  // Streaming and recording from the start.
  WriteCam("Касса", Streaming(*fake, true));
  auto window = MakeWindow();
  TIPCam2& cam = *window->Cameras().Find("Касса");
  // Waits up to 20 seconds for ten recorded frames, so a scene exists to close.
  ASSERT_TRUE(PumpUntil([&] { return cam.RecordFramesCount() >= 10; }, std::chrono::seconds(20)));
  SelectRows(*window, {0});
  QAction* record = window->Action(TCommandId::Record);
  // Selecting the row makes the check follow the camera's recording setting.
  ASSERT_TRUE(record->isChecked());
  window->StatisticsStep();
  EXPECT_EQ(window->Model().RowTexts(0)[kColRecording], "Запись");
  EXPECT_EQ(window->Model().data(window->Model().index(0, kColRecording), TCameraListModel::kIconSlotRole).toInt(), 10);

  // Clears the check, turning recording off for the selected camera.
  record->trigger();
  EXPECT_FALSE(record->isChecked());
  EXPECT_FALSE(cam.EnableRecording());
  EXPECT_FALSE(Stored("Касса")->EnableRecording());
  // Recording off does not disconnect the camera.
  EXPECT_TRUE(cam.IsConnecting());
  // The scene-closed line is already in the log when the trigger returns.
  EXPECT_NE(CameraLog(home.Path(), "Касса").find(" - Сцена закрыта "), std::string::npos);
  // The row says so once the next frame has passed by the recording.
  ASSERT_TRUE(PumpUntil([&] { return !cam.Recording(); }));
  // Every scene left on disk must still pass verification after the close.
  const auto scenes = ScenesBelow(home / "storage/Касса");
  ASSERT_FALSE(scenes.empty());
  for (const auto& scene : scenes) EXPECT_TRUE(scenetool::VerifyScene(scene).Ok()) << scene.dataFile;
  window->StatisticsStep();
  EXPECT_EQ(window->Model().RowTexts(0)[kColRecording], "Отключена");
}

TEST_F(MainWindowTest, DeleteAsksThenRemovesFilesButKeepsRecordings) {
  for (const char* name : {"A", "B", "C", "D"}) WriteCam(name);
  // A recording of B's that the delete must leave in place.
  home.WriteFile("storage/B/2024-01-01/old.dat", "scene bytes");
  auto window = MakeWindow();
  window->show();
  const auto rowOf = [&](const char* name) { return window->Cameras().IndexOf(*window->Cameras().Find(name)); };
  // D is never selected, so it must survive every delete below.
  SelectRows(*window, {rowOf("A"), rowOf("B"), rowOf("C")});

  // The real question; "No" changes nothing.
  std::string question;
  std::string title;
  // Arms a handler for the next modal widget. It checks that this is a question box with Yes and
  // No captions, records its text and title, and clicks the given button.
  const auto answer = [&](QMessageBox::StandardButton button) {
    testing::OnNextModal([&, button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      question = Text(box->text());
      title = Text(box->windowTitle());
      EXPECT_EQ(box->icon(), QMessageBox::Question);
      EXPECT_EQ(Text(box->button(QMessageBox::Yes)->text()), "Да");
      EXPECT_EQ(Text(box->button(QMessageBox::No)->text()), "Нет");
      box->button(button)->click();
    });
  };
  // Armed before the trigger, because the box blocks inside the trigger.
  answer(QMessageBox::No);
  window->Action(TCommandId::DeleteCam)->trigger();
  // The question counts the selected rows: three.
  EXPECT_EQ(question, "Вы действительно хотите удалить выбранные камеры (3 шт.) ?");
  EXPECT_EQ(title, "Удаление камер");
  // "No" leaves all four cameras and their files.
  EXPECT_EQ(window->Cameras().Count(), 4);
  EXPECT_TRUE(fs::exists(home / "cfg/IPCams/A.cam"));

  // C's settings file cannot go (a folder has taken its name); A's is gone
  // already, which counts as deleted.
  fs::remove(home / "cfg/IPCams/C.cam");
  home.WriteFile("cfg/IPCams/C.cam/keep", "x");
  fs::remove(home / "cfg/IPCams/A.cam");
  answer(QMessageBox::Yes);
  window->Action(TCommandId::DeleteCam)->trigger();
  // A (file already gone) and B are removed; C stays because its file could not go; D was never
  // selected.
  EXPECT_EQ(window->Cameras().Count(), 2);
  EXPECT_EQ(window->Model().rowCount(), 2);
  EXPECT_EQ(window->Cameras().Find("A"), nullptr);
  EXPECT_EQ(window->Cameras().Find("B"), nullptr);
  ASSERT_NE(window->Cameras().Find("C"), nullptr);
  EXPECT_FALSE(fs::exists(home / "cfg/IPCams/B.cam"));
  EXPECT_TRUE(fs::exists(home / "cfg/IPCams/D.cam"));
  // One error, for C only, arrives through the ShowError hook as "title: text".
  EXPECT_EQ(errors, std::vector<std::string>{
                        "Ошибка удаления: Не удается удалить файл настроек камеры \"C\"! Камера не удалена!"});
  // Recordings stay where they are.
  EXPECT_EQ(home.ReadFile("storage/B/2024-01-01/old.dat"), "scene bytes");
}

TEST_F(MainWindowTest, ListKeysAndDoubleClickRunTheCommands) {
  WriteCam("A");
  auto window = MakeWindow();
  window->show();
  int asked = 0;
  // The hook counts the questions and answers No, so nothing is deleted.
  window->AskYesNo = [&](const QString&, const QString&) {
    ++asked;
    return false;
  };
  std::vector<std::string> captions;
  // Returning false reports a cancelled dialog; only the caption is recorded.
  window->RunCamPropDialog = [&](TIPCam2&, const QString& caption, QWidget*) {
    captions.push_back(Text(caption));
    return false;
  };
  // Without a selection the keys do nothing.
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  // Sent straight to the list, as the key would reach it with the list focused.
  QApplication::sendEvent(window->List(), &del);
  EXPECT_EQ(asked, 0);
  SelectRows(*window, {0});
  QApplication::sendEvent(window->List(), &del);
  EXPECT_EQ(asked, 1);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Return on a selected row opens the properties dialog, whose caption carries the camera's name.
  QApplication::sendEvent(window->List(), &enter);
  EXPECT_EQ(captions, std::vector<std::string>{"Настройка A"});
}

// As "make run" starts it: a program folder of its own, the built program's
// templates beside it. The demo camera's model is offered and a camera is
// made from it.
TEST_F(MainWindowTest, TheBuiltProgramsTemplatesAreOfferedOnAProgramFolderOfItsOwn) {
  // Records every question or error instead of showing it.
  TScriptedAsker asker;
  TfrmNewCam dialog(home.Path(), clock, asker);
  // The program folder is the directory of the built program, so the templates found are the ones
  // built beside it.
  dialog.SetProgramDir(fs::path(NORVISTA_APP).parent_path().string());
  dialog.show();
  // Opens the model menu, whose groups are submenus.
  dialog.ModelButton()->click();
  QAction* demo = nullptr;
  // Searches every group's submenu for the demo item; if the caption repeats, the last one found
  // wins.
  for (QAction* group : dialog.ModelMenu()->actions())
    if (group->menu() != nullptr)
      for (QAction* item : group->menu()->actions())
        if (item->text() == "Демонстрационная камера") demo = item;
  ASSERT_NE(demo, nullptr);
  demo->trigger();
  // Closes the menu the button opened.
  dialog.ModelMenu()->close();
  dialog.NameEdit()->setText("Demo");
  dialog.HostEdit()->setText("127.0.0.1");
  dialog.OkButton()->click();
  // The streamed message is built only when the check fails, so front() is called only on a
  // non-empty list.
  EXPECT_TRUE(asker.calls.empty()) << Text(asker.calls.front().text);
  // The dialog saves the new camera under cfg/IPCams in the home, named after the name field.
  EXPECT_EQ(dialog.CamFile(), home / "cfg/IPCams/Demo.cam");
}

// Started on a program folder of its own, the program writes an autostart
// entry that starts it there again.
TEST_F(MainWindowTest, TheAutostartEntryCarriesTheProgramFolder) {
  testing::TTempHome config;
  // Redirects the autostart folder to a temporary one, so no real configuration is touched.
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  auto window = MakeWindow();
  window->show();
  // The handler ticks the autostart box and saves the settings dialog that the command opens.
  testing::OnNextModal([](QWidget* modal) {
    auto* dialog = dynamic_cast<TfrmSettings*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->AutoStartBox()->setChecked(true);
    dialog->SaveButton()->click();
  });
  window->Action(TCommandId::Settings)->trigger();
  // The command has returned by now, so the entry is already written.
  unsetenv("XDG_CONFIG_HOME");
  std::vector<std::string> words;
  const std::string entry = config.ReadFile("autostart/norvista.desktop");
  // Searching for "\nExec=" skips keys that merely end in Exec, but an Exec on the first line
  // would not be found.
  const auto exec = entry.find("\nExec=");
  ASSERT_NE(exec, std::string::npos) << entry;
  // The value runs from just after "Exec=" (6 characters) to the end of its line; SplitExecLine
  // undoes the desktop-entry quoting.
  ASSERT_TRUE(SplitExecLine(entry.substr(exec + 6, entry.find('\n', exec + 1) - exec - 6), words)) << entry;
  // The program file, then --home with the folder it runs on.
  EXPECT_EQ(words, (std::vector<std::string>{home / "bin/norvista", "--home", home.Path()})) << entry;
}

TEST_F(MainWindowTest, AddCameraThroughTheDialogHook) {
  auto fake = testing::StartFakeCamera();
  ASSERT_NE(fake, nullptr);
  WriteCam("A");
  auto window = MakeWindow();
  window->show();

  // Cancelled with nothing selected: the provisional row goes, nothing is
  // selected.
  bool sawProvisional = false;
  // While the dialog is open, the provisional camera is row 1 after A, it is the only selected row
  // and its view is shown. Returning an empty path means cancelled.
  window->RunAddCamDialog = [&](TIPCam2& cam, QWidget*) {
    const int row = window->Cameras().IndexOf(cam);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(window->Model().RowTexts(row), ProvisionalRowTexts());
    EXPECT_EQ(cam.CamName(), "Новая камера");
    EXPECT_EQ(window->SelectedRows(), std::vector<int>{row});
    EXPECT_TRUE(window->ViewOf(cam)->isVisible());
    sawProvisional = true;
    return std::string();
  };
  window->Action(TCommandId::AddCam)->trigger();
  EXPECT_TRUE(sawProvisional);
  // The provisional camera is gone again.
  EXPECT_EQ(window->Cameras().Count(), 1);
  EXPECT_TRUE(window->SelectedRows().empty());
  // Cancelled with a row selected: that row is selected again.
  SelectRows(*window, {0});
  // Cancel puts back the selection that was there before the add.
  window->Action(TCommandId::AddCam)->trigger();
  EXPECT_EQ(window->SelectedRows(), std::vector<int>{0});

  // OK: the file the dialog wrote is loaded and the camera connects.
  window->RunAddCamDialog = [&](TIPCam2&, QWidget*) {
    testing::TCamFileOptions options;
    options.port = fake->Port();
    WriteCam("Двор", options);
    return home / "cfg/IPCams/Двор.cam";
  };
  window->Action(TCommandId::AddCam)->trigger();
  ASSERT_EQ(window->Cameras().Count(), 2);
  // The new camera takes row 1.
  TIPCam2& added = window->Cameras().Camera(1);
  EXPECT_EQ(added.CamName(), "Двор");
  EXPECT_EQ(window->Model().RowTexts(1)[kColCamera], "Двор");
  EXPECT_EQ(window->Model().RowTexts(1)[kColHostPort], "127.0.0.1:" + std::to_string(fake->Port()));
  EXPECT_EQ(window->SelectedRows(), std::vector<int>{1});
  // It connects although the file written here leaves autostart at its default.
  EXPECT_TRUE(added.IsConnecting());
  EXPECT_TRUE(PumpUntil([&] { return added.IsConnected(); }));
}

TEST_F(MainWindowTest, EditCameraThroughTheDialogHook) {
  WriteCam("A", testing::TCamFileOptions{.recording = true});
  auto window = MakeWindow();
  window->show();
  // The hook changes host and port and returns true, meaning accepted.
  window->RunCamPropDialog = [&](TIPCam2& cam, const QString& caption, QWidget*) {
    EXPECT_EQ(Text(caption), "Настройка A");
    cam.SetHost("10.1.2.3");
    cam.SetPort(8081);
    return true;
  };
  SelectRows(*window, {0});
  // Cleared by hand before the edit, so the check below proves the edit took the marks from the
  // camera again.
  window->Action(TCommandId::Record)->setChecked(false);
  window->Action(TCommandId::EditCam)->trigger();
  EXPECT_EQ(window->Model().RowTexts(0)[kColHostPort], "10.1.2.3:8081");
  EXPECT_TRUE(window->Action(TCommandId::Record)->isChecked());
  // Not autostart, so Connect stays unchecked.
  EXPECT_FALSE(window->Action(TCommandId::Connect)->isChecked());
  EXPECT_TRUE(window->ViewOf(window->Cameras().Camera(0))->isVisible());
  EXPECT_TRUE(window->Cameras().Camera(0).LiveVideo());
}

// A quit asked for while "Удалить старую папку?" is open: the box closes as
// answered "Нет", the edit is finished and saved on the camera it began
// with, and only then does the shutdown take the cameras down.
TEST_F(MainWindowTest, AQuitInsideTheOldArchiveQuestionWaitsForTheEdit) {
  WriteCam("A");
  // The new record folder must already exist.
  fs::create_directories(home / "moved");
  // A recording in the old folder; "Нет" must leave it in place.
  home.WriteFile("storage/A/2024-01-01/old.dat", "scene bytes");
  auto window = MakeWindow();
  window->show();
  ASSERT_EQ(window->Cameras().Count(), 1);
  // The camera now records below storage, so moving it to "moved" brings up the old-folder
  // question.
  window->Cameras().Camera(0).SetRecordDir(home / "storage");
  bool closed = false;
  window->OnClosed = [&] { closed = true; };
  std::vector<int> camerasAfterBox;
  // Real boxes, so the quit watcher finds the question.
  TCountingAsker asker;
  asker.afterEach = [&] { camerasAfterBox.push_back(window->Cameras().Count()); };
  // The real properties dialog, with the counting asker for its boxes.
  window->RunCamPropDialog = [&](TIPCam2& camera, const QString& caption, QWidget* parent) {
    return norvista::RunCamPropDialog(camera, home.Path(), caption, {}, asker, parent);
  };
  std::string question;
  // Changes the record folder, arms the quit and clicks OK. The old-folder question opens inside
  // that click.
  testing::OnNextModal([&](QWidget* modal) {
    auto* dialog = dynamic_cast<TfrmCamProp*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->Control<QLineEdit>("edtRecordDir")->setText(QString::fromStdString(home / "moved"));
    QuitInsideNextBox(*window, question);
    dialog->OkButton()->click();
  });
  SelectRows(*window, {0});
  // Called directly, since the command's handler is what is being checked.
  window->ExecEditCam();

  EXPECT_NE(question.find("Удалить старую папку?"), std::string::npos) << question;
  // One box, and the camera was still there when it returned.
  EXPECT_EQ(camerasAfterBox, std::vector<int>{1});
  EXPECT_EQ(Stored("A")->RecordDir(), home / "moved");
  // "Нет" leaves the old recording where it was.
  EXPECT_EQ(home.ReadFile("storage/A/2024-01-01/old.dat"), "scene bytes");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(window->Closing());
  // After the edit has been saved, the shutdown removes every camera.
  EXPECT_EQ(window->Cameras().Count(), 0);
}

// A quit asked for while "Не удается удалить файл настроек…" is open with
// more rows to go: the box closes, the other rows are still handled (a
// further failure's box closes by itself), and the shutdown follows.
TEST_F(MainWindowTest, AQuitInsideTheDeleteErrorWaitsForTheOtherRows) {
  for (const char* name : {"A", "B", "C", "D"}) WriteCam(name);
  auto window = MakeWindow();
  window->show();
  ASSERT_EQ(window->Cameras().Count(), 4);
  // Two settings files cannot go (folders have taken their names).
  for (const char* name : {"B", "C"}) {
    fs::remove(home / ("cfg/IPCams/" + std::string(name) + ".cam"));
    home.WriteFile("cfg/IPCams/" + std::string(name) + ".cam/keep", "x");
  }
  bool closed = false;
  window->OnClosed = [&] { closed = true; };
  // Every delete question is answered Yes.
  window->AskYesNo = [](const QString&, const QString&) { return true; };
  // The cameras when each box opened and when it returned.
  std::vector<std::pair<int, int>> cameras;
  // Shows a real error box so the quit can be asked from inside it, and records the camera count
  // before and after each box.
  window->ShowError = [&](const QString& text, const QString& title) {
    errors.push_back(Text(text));
    const int before = window->Cameras().Count();
    QMessageBox::critical(window.get(), title, text);
    cameras.emplace_back(before, window->Cameras().Count());
  };
  const auto rowOf = [&](const char* name) { return window->Cameras().IndexOf(*window->Cameras().Find(name)); };
  SelectRows(*window, {rowOf("A"), rowOf("B"), rowOf("C"), rowOf("D")});
  std::string first;
  // Armed before the delete, so it acts in the first error box.
  QuitInsideNextBox(*window, first);
  window->ExecDeleteCam();

  // Both failures are reported, even though the quit came in the first box.
  ASSERT_EQ(errors.size(), 2u);
  // The box the quit came in is the first error.
  EXPECT_EQ(first, errors[0]);
  // Sorted, since the order in which B and C fail is not fixed.
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::string>{"Не удается удалить файл настроек камеры \"B\"! Камера не удалена!",
                                              "Не удается удалить файл настроек камеры \"C\"! Камера не удалена!"}));
  // Every box returned to the cameras it was opened over.
  ASSERT_EQ(cameras.size(), 2u);
  // No camera was taken down while a box was open.
  for (const auto& [before, after] : cameras) EXPECT_EQ(after, before);
  // A and D are deleted even though the quit came first.
  EXPECT_FALSE(fs::exists(home / "cfg/IPCams/A.cam"));
  EXPECT_FALSE(fs::exists(home / "cfg/IPCams/D.cam"));
  EXPECT_TRUE(closed);
  EXPECT_EQ(window->Cameras().Count(), 0);
}

TEST_F(MainWindowTest, ArchiveHelpAndSiteGoToTheDesktop) {
  WriteCam("A");
  auto window = MakeWindow();
  SelectRows(*window, {0});
  // Never recorded: no folder, nothing opens.
  window->Action(TCommandId::ShowArchive)->trigger();
  EXPECT_TRUE(opened.empty());
  // Writing a file creates the camera's storage folder.
  home.WriteFile("storage/A/2024-01-01/x.dat", "");
  window->Action(TCommandId::ShowArchive)->trigger();
  ASSERT_EQ(opened.size(), 1u);
  // The folder is opened with a trailing slash.
  EXPECT_EQ(Text(opened[0].toLocalFile()), home / "storage/A/");

  window->Action(TCommandId::Help)->trigger();
  // With no help file, an error is reported and nothing is opened.
  EXPECT_EQ(errors, std::vector<std::string>{"Ошибка: Файл справочной системы не найден!"});
  // The help is looked for below the program's bin folder.
  home.WriteFile("bin/help/index.html", "<html></html>");
  window->Action(TCommandId::Help)->trigger();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(Text(opened[1].toLocalFile()), home / "bin/help/index.html");

  window->Action(TCommandId::GoSite)->trigger();
  ASSERT_EQ(opened.size(), 3u);
  // The site address is opened as a URL, not as a local file.
  EXPECT_EQ(Text(opened[2].toString()), ProductWebAddress());
}

TEST_F(MainWindowTest, CloseButtonHidesAndOnlyExitCloses) {
  WriteCam("A");
  auto window = MakeWindow();
  bool closed = false;
  window->OnClosed = [&] { closed = true; };
  // A normal start maximises the window.
  window->ShowAtStart();
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
  // Closing only hides or minimises; the cameras stay.
  window->close();
  // The off-screen desktop has no notification area: minimised instead.
  EXPECT_FALSE(window->Closing());
  EXPECT_FALSE(closed);
  EXPECT_EQ(window->Cameras().Count(), 1);
  EXPECT_TRUE(window->isMinimized() || window->isHidden());
  // Restore brings the window back, no longer minimised.
  window->Restore();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());

  // Only Exit closes: the cameras are taken down and the window hides.
  window->Action(TCommandId::Exit)->trigger();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(window->Closing());
  EXPECT_EQ(window->Cameras().Count(), 0);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, HiddenStartShowsNoWindow) {
  // Set before MakeWindow, because the window reads the settings when it is built.
  settings.hideOnStart = true;
  auto window = MakeWindow();
  window->ShowAtStart();
  // Without a notification area it waits minimised, never maximised.
  EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(window->isHidden() || window->isMinimized());
  // "Выход" from the notification-area menu ends a hidden window too.
  window->hide();
  bool closed = false;
  window->OnClosed = [&] { closed = true; };
  // The last action of the notification-area menu is Exit.
  window->TrayMenu()->actions().back()->trigger();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(window->Closing());
}

TEST_F(MainWindowTest, ShutdownTakesEveryCameraDownBehindTheProgressWindow) {
  std::vector<std::unique_ptr<TFakeCamera>> fakes;
  // Three cameras streaming from fake cameras with recording on.
  for (int i = 0; i < 3; ++i) {
    fakes.push_back(testing::StartFakeCamera());
    ASSERT_NE(fakes.back(), nullptr);
    WriteCam("Cam" + std::to_string(i), Streaming(*fakes.back(), true));
  }
  // Idle cameras are never connected; Extra is there to be deleted.
  WriteCam("Idle1");
  WriteCam("Idle2");
  WriteCam("Extra");
  auto window = MakeWindow();
  window->show();
  ASSERT_EQ(window->Cameras().Count(), 6);
  // Waits up to 30 seconds until every recording camera has ten frames stored.
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (int i = 0; i < 3; ++i)
          if (window->Cameras().Find("Cam" + std::to_string(i))->RecordFramesCount() < 10) return false;
        return true;
      },
      std::chrono::seconds(30)));
  // A row removed during the run moves the hidden bar on; the shutdown
  // starts it afresh.
  window->AskYesNo = [](const QString&, const QString&) { return true; };
  SelectRows(*window, {window->Cameras().IndexOf(*window->Cameras().Find("Extra"))});
  window->Action(TCommandId::DeleteCam)->trigger();
  ASSERT_EQ(window->Cameras().Count(), 5);
  // The delete moves the bar to 1, so the check below shows that the shutdown resets it to 0.
  EXPECT_EQ(window->Progress().Position(), 1);
  // A selected row, so the shutdown runs with a selection in place.
  SelectRows(*window, {0});

  // What the progress window shows while each camera goes.
  struct TSeen {
    bool visible;
    int position;
  };
  std::vector<TSeen> seen;
  // Wraps each camera's OnDisconnect, keeping the earlier handler and calling it after recording
  // what the progress window shows.
  for (int row = 0; row < window->Cameras().Count(); ++row) {
    TIPCam2& cam = window->Cameras().Camera(row);
    auto repaint = cam.OnDisconnect;
    // The earlier handler is captured by value, because the member is overwritten in this same
    // statement.
    cam.OnDisconnect = [&, repaint](TIPCam2& sender) {
      seen.push_back({window->Progress().isVisible(), window->Progress().Position()});
      if (repaint) repaint(sender);
    };
  }
  bool closed = false;
  window->OnClosed = [&] { closed = true; };
  window->Action(TCommandId::Exit)->trigger();

  EXPECT_TRUE(closed);
  EXPECT_TRUE(window->Closing());
  EXPECT_EQ(window->Cameras().Count(), 0);
  EXPECT_EQ(window->Model().rowCount(), 0);
  // Five cameras are left, and each is disconnected once.
  ASSERT_EQ(seen.size(), 5u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].visible) << i;
    // The position equals the number of cameras already done, so it starts at 0.
    EXPECT_EQ(seen[i].position, static_cast<int>(i)) << i;
  }
  EXPECT_EQ(window->Progress().Minimum(), 0);
  // The maximum is the camera count minus one: five cameras give 0 to 4.
  EXPECT_EQ(window->Progress().Maximum(), 4);
  EXPECT_EQ(window->Progress().Position(), 4);
  // The progress window hides once the last camera is down.
  EXPECT_FALSE(window->Progress().isVisible());
  EXPECT_EQ(Text(window->Progress().windowTitle()), "Завершение работы программы...");
  EXPECT_EQ(Text(window->Progress().Text()), "Отключение от камер, подождите...");
  // Timers and handlers are silent now.
  window->StatisticsStep();
  window->AutoConnectStep();

  for (int i = 0; i < 3; ++i) {
    const std::string name = "Cam" + std::to_string(i);
    const auto scenes = ScenesBelow(home / ("storage/" + name));
    ASSERT_FALSE(scenes.empty()) << name;
    // The frames of all scenes are added up, since recording may have split into several scenes.
    std::int64_t frames = 0;
    for (const auto& scene : scenes) {
      const auto report = scenetool::VerifyScene(scene);
      EXPECT_TRUE(report.Ok()) << scene.dataFile;
      frames += report.frames;
    }
    EXPECT_GE(frames, 10) << name;
    const std::string log = CameraLog(home.Path(), name);
    // Each log must show the scene closed and the connection broken.
    EXPECT_NE(log.find(" - Сцена закрыта "), std::string::npos) << log;
    EXPECT_NE(log.find(" - Соединение разорвано"), std::string::npos) << log;
  }
}

TEST_F(MainWindowTest, ShutdownWithoutCamerasLeavesTheRangeAlone) {
  auto window = MakeWindow();
  window->show();
  window->Action(TCommandId::Exit)->trigger();
  EXPECT_TRUE(window->Closing());
  EXPECT_EQ(window->Progress().Minimum(), 0);
  // With no cameras the range keeps 0 to 100; the bar is not set up.
  EXPECT_EQ(window->Progress().Maximum(), 100);
  EXPECT_FALSE(window->Progress().isVisible());
  // No busy cursor is left over after the shutdown.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace norvista
