// The archive player "Проигрыватель архива": a list of the cameras (up to
// four chosen at once), a calendar with the recorded days in bold, the
// chosen cameras side by side played in step on one clock, the timeline of
// the chosen day, and the controls (play and pause, speed, frame steps,
// previous and next scene, zoom). Frames are shown at their recorded times.
//
// Beside it: "Экспорт…" on its toolbar exports the range selected on the
// timeline (the whole chosen day when none is) of the camera in focus, and
// the search in the recorded titles of the chosen cameras over the chosen
// day sits at its right; a found line is shown by a click.
//
// Thread: the user-interface thread. Owns its views (each with its loader
// thread) and the play clock; borrows the clock it is given, which must
// outlive it.
#pragma once

#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/FormatSettings.h"
#include "recorder/app/archiveui/ExportDialog.h"
#include "recorder/app/player/core/PlaybackClock.h"
#include "recorder/app/player/core/PlayerRules.h"
#include "recorder/archive/Archive.h"

class QAction;
class QCalendarWidget;
class QComboBox;
class QGridLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolButton;

namespace norvista {
class TTitleSearchPanel;
}  // namespace norvista

namespace norvista::player {

class TPlayerView;
class TTimelineWidget;

struct TPlayerSetup {
  // Holds cfg/IPCams with the camera files.
  std::string programFolder;
  // Required: drives playing (its steady counter).
  const TClock* clock = nullptr;
  TFormatSettings fs = TFormatSettings::Regional();
};

class TfrmPlayer : public QMainWindow {
 public:
  static constexpr const char* kCaption = "Проигрыватель архива";
  static constexpr int kTickMs = 20;

  explicit TfrmPlayer(const TPlayerSetup& setup, QWidget* parent = nullptr);
  ~TfrmPlayer() override;

  // Lists the camera files again, chooses `camFile` (when given) and puts it
  // in focus, and brings the window forward.
  void ChooseCamera(const std::string& camFile);
  void BringForward();

  // The hooks.
  bool SelectedRange(TDateTime& from, TDateTime& to) const;
  std::optional<archive::TCameraSource> CurrentCamera() const;
  // Chooses the camera (in focus) and its day, pauses and shows `time`.
  void SeekTo(const std::string& camFile, TDateTime time);
  QAction* ExportAction() const { return m_actExport; }
  // The area at the right, with the search in the titles.
  QWidget* SideArea() const { return m_side; }
  TTitleSearchPanel* SearchPanel() const { return m_search; }
  // Opens the export of the selected range (or the day) of the camera in
  // focus; the dialog open now, if any.
  void ExportRange();
  TExportDialog* ExportDialog() const { return m_exportDialog; }

  // What the controls run.
  void ChooseDay(const QDate& day);
  void Play();
  void Pause();
  void TogglePlay();
  void SetSpeed(TPlaySpeed speed);
  void StepFrame(std::int64_t delta);
  void NextScene();
  void PreviousScene();
  // One step of the play timer: the clock's time to the views.
  void Tick();

  // For the window's users and tests.
  bool Playing() const { return m_clock.Playing(); }
  std::int64_t PositionMs() { return m_clock.PositionMs(); }
  QDate Day() const { return m_day; }
  const std::vector<TPlayerView*>& Views() const { return m_views; }
  TPlayerView* ViewOf(const std::string& camFile) const;
  QListWidget* CameraList() const { return m_cameraList; }
  QCalendarWidget* Calendar() const { return m_calendar; }
  TTimelineWidget* Timeline() const { return m_timeline; }
  // Chosen camera files in the order chosen.
  std::vector<std::string> Chosen() const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildWindow();
  void RefreshCameraList();
  void CameraChecked(QListWidgetItem* item);
  bool AddView(const std::string& camFile);
  void RemoveView(const std::string& camFile);
  void LayoutViews();
  void Focus(TPlayerView* view);
  void ViewScanned();
  void UpdateDays();
  void UpdateTracks();
  std::vector<TTimeSpan> DaySpans() const;
  void ShowPosition(std::int64_t ms, bool follow);
  void SeekClock(std::int64_t ms);
  void UpdatePlayButton();
  // The export action and the search follow the chosen cameras and day.
  void UpdateArchiveTools();

  const TFormatSettings m_fs;
  std::string m_programFolder;
  TPlaybackClock m_clock;
  QTimer m_tick;
  QDate m_day;
  bool m_dayChosen = false;
  bool m_listing = false;  // filling the camera list: no reaction to checks

  QAction* m_actExport = nullptr;
  QListWidget* m_cameraList = nullptr;
  QCalendarWidget* m_calendar = nullptr;
  QWidget* m_grid = nullptr;
  QGridLayout* m_gridLayout = nullptr;
  TTimelineWidget* m_timeline = nullptr;
  QToolButton* m_btnPlay = nullptr;
  QComboBox* m_speed = nullptr;
  QLabel* m_position = nullptr;
  QWidget* m_side = nullptr;
  TTitleSearchPanel* m_search = nullptr;
  QPointer<TExportDialog> m_exportDialog;
  std::vector<TPlayerView*> m_views;  // children of m_grid, in the order chosen
  TPlayerView* m_focused = nullptr;
};

}  // namespace norvista::player
