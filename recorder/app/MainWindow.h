// The recorder's main window "Velmora Norvista": a toolbar and menus with the
// camera commands, the camera list (one row per camera, drawn with state
// icons), the statistics panel of the selected camera with its live picture
// in the preview box, two one-second timers (statistics, and connecting idle
// autostart cameras), and the notification-area icon it hides into. Its
// "Выход" command runs the shutdown sequence behind the progress window.
//
// Threads: the Qt user-interface thread only (the cameras live there too).
//
// Owns the cameras (through its camera set: removing a row destroys its
// camera), their display widgets (children of the preview box, each freed
// before its camera), the list model, the timers and the tray icon. Borrows
// the clocks, the program settings, the single-instance guard and the
// progress window from the entry sequence; they must outlive it.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <QUrl>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/FormatSettings.h"
#include "recorder/app/CameraListModel.h"
#include "recorder/app/CameraSet.h"
#include "recorder/app/CameraTexts.h"
#include "recorder/app/MainCommands.h"
#include "recorder/app/ProgramSettings.h"

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTableView;
class QItemSelection;

namespace norvista {

namespace player {
class TfrmPlayer;
}
class TCamViewWidget;
class TSingleRun;
class TfrmProgress;

struct TMainWindowSetup {
  // Holds the camera folder, norvista.ini, the recordings and the logs.
  std::string programFolder;
  // The running program file (the autostart entry, the about box) and its
  // folder (the help).
  std::string programFile;
  std::string programDir;
  // Required: every "now" of the cameras and of the statistics.
  const TClock* clock = nullptr;
  // Times the cameras' worker threads (the same clock when null).
  const TClock* waitClock = nullptr;
  // The process's program settings; the window keeps its own defaults when
  // null.
  TProgramSettings* settings = nullptr;
  // Registered after the cameras are loaded; may be null.
  TSingleRun* guard = nullptr;
  // Shown by the shutdown sequence; the window makes its own when null.
  TfrmProgress* progress = nullptr;
  // Load the cameras of the camera folder at creation.
  bool loadCameras = true;
};

class TfrmMain : public QMainWindow {
 public:
  static constexpr int kTimerIntervalMs = 1000;
  static constexpr int kPreviewWidth = 320;
  static constexpr int kPreviewHeight = 240;
  // The smallest size the window allows, unless its contents need more.
  static constexpr int kMinWidth = 640;
  static constexpr int kMinHeight = 480;
  // Below the program's own folder.
  static constexpr const char* kHelpFile = "help/index.html";

  explicit TfrmMain(const TMainWindowSetup& setup, QWidget* parent = nullptr);
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // Shown maximised; when starting hidden only the notification-area icon
  // is there (minimised instead where the desktop has no notification area).
  void ShowAtStart();

  QAction* Action(TCommandId id) const;
  QTableView* List() const { return m_list; }
  TCameraListModel& Model() { return *m_model; }
  TCameraSet& Cameras() { return m_cameras; }
  QLabel* ListHeader() const { return m_lblListHeader; }
  QLabel* StatValue(int field) const { return m_statValues.at(static_cast<std::size_t>(field)); }
  QWidget* PreviewBox() const;
  QMenu* ListMenu() const { return m_listMenu; }
  QMenu* TrayMenu() const { return m_trayMenu; }
  QSystemTrayIcon* TrayIcon() const { return m_tray; }
  TfrmProgress& Progress() const { return *m_progress; }
  // The display of a camera of the list; null for others.
  TCamViewWidget* ViewOf(const TIPCam2& camera) const;
  bool Closing() const { return m_cameras.Closing(); }
  // Rows selected now, in list order.
  std::vector<int> SelectedRows() const;
  void SelectRow(int row);

  // The timers' steps.
  void StatisticsStep();
  void AutoConnectStep();

  // The commands (what their actions run).
  void ExecAddCam();
  void ExecEditCam();
  void ExecDeleteCam();
  void ExecShowArchive();
  // One player window, made at the first use; later uses bring it forward
  // with the selected camera chosen.
  void ExecShowPlayer();
  // Null until first opened.
  player::TfrmPlayer* Player() const { return m_player; }
  void ExecHelp();
  void ExecSettings();
  void ExecGoSite();
  void ExecAbout();
  // "Выход", and the way a signal or the run's time limit ends the program.
  // Asked for while a command waits in a dialog or question box, the exit
  // waits for the command: those boxes close (a question answered "Нет"),
  // the command finishes on cameras that are still there, and the shutdown
  // follows.
  void ExecExit();
  // "Развернуть": shown, in front, not minimised.
  void Restore();
  // A second copy asked this one to come forward (code 0).
  void Activate(int notification);
  // The shutdown sequence; runs once.
  void Shutdown();

  // The add-camera dialog: fills the new camera's settings file in the
  // camera folder and returns its path; empty when cancelled. The program
  // sets both dialogs; one left unset acts as a cancelled one.
  std::function<std::string(TIPCam2& camera, QWidget* parent)> RunAddCamDialog;
  // The camera properties dialog on its first tab with this caption; true
  // when closed with OK.
  std::function<bool(TIPCam2& camera, const QString& caption, QWidget* parent)> RunCamPropDialog;
  // Message boxes and the desktop, replaceable for tests.
  std::function<bool(const QString& text, const QString& title)> AskYesNo;
  std::function<void(const QString& text, const QString& title)> ShowError;
  std::function<bool(const QUrl& url)> OpenUrl;
  // After the shutdown sequence, when the window has closed.
  std::function<void()> OnClosed;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildActions();
  void BuildWindow();
  void FitMinimumSize();
  void BuildTray();
  void LoadCameras();
  void PrepareCamera(TIPCam2& camera);
  void BindCamera(TIPCam2& camera);
  void CameraAdded(TIPCam2& camera);
  void CameraRemoving(TIPCam2& camera);
  void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void ApplySelectionCommands(const TSelectionCommands& state);
  void FillStatistics();
  void RunCheckCommand(TCommandId id, bool checked);
  void ShowCamera(TIPCam2& camera, bool shown);
  int FirstSelectedRow() const;
  void ToggleFromTray();
  bool TrayUsable() const;

  // A command that may wait in a modal dialog and then goes on with the
  // cameras runs inside one of these.
  class TCommandScope {
   public:
    explicit TCommandScope(TfrmMain& window) : m_window(window) { ++window.m_commandDepth; }
    ~TCommandScope() { m_window.CommandEnded(); }
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;

   private:
    TfrmMain& m_window;
  };
  void CommandEnded();
  // Closes a modal dialog once its loop runs (a box asks nothing more).
  static void CloseModal(QWidget* widget);

  std::string m_programFolder;
  std::string m_programFile;
  std::string m_programDir;
  const TClock& m_clock;
  TFormatSettings m_fs = TFormatSettings::Regional();
  TProgramSettings m_ownSettings;
  TProgramSettings& m_settings;
  TSingleRun* m_guard;
  std::unique_ptr<TfrmProgress> m_ownProgress;
  TfrmProgress* m_progress;

  // The set before the model: the model holds the set's hooks and goes
  // first.
  TCameraSet m_cameras;
  std::unique_ptr<TCameraListModel> m_model;
  std::map<const TIPCam2*, TCamViewWidget*> m_views;

  std::map<TCommandId, QAction*> m_actions;
  QAction* m_actRestore = nullptr;
  QTableView* m_list = nullptr;
  QLabel* m_lblListHeader = nullptr;
  QLabel* m_preview = nullptr;
  std::array<QLabel*, kStatFieldCount> m_statValues{};
  QMenu* m_listMenu = nullptr;
  QMenu* m_trayMenu = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
  // A child window of this one, freed with it.
  player::TfrmPlayer* m_player = nullptr;
  QTimer m_tmrGetStat;
  QTimer m_tmrAutoConnect;
  bool m_exitRequested = false;
  // Commands under way (a command may run from another one's dialog).
  int m_commandDepth = 0;
  // An exit asked for while a command was under way; it runs when the last
  // one ends.
  bool m_exitPending = false;
  bool m_shutDown = false;
  bool m_shownOnce = false;
};

}  // namespace norvista
