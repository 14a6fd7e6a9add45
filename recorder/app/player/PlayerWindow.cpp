/*
 * The player window, which shows up to kMaxCameras chosen cameras side by side, following one
 * shared playback clock. Checking a camera in the list, or ChooseCamera, makes a TPlayerView. Each
 * view scans its camera's scenes on its own. Each finished listing updates the calendar's bold
 * days and the timeline tracks, and the first listing chooses the latest recorded day. The clock's
 * position goes through ShowPosition to the timeline cursor, the position label and every view.
 * While playing, a timer advances the position over the day's recorded spans, and frame steps of
 * the focused camera move the clock to the frame found. m_listing keeps changes made by the code
 * to check boxes from being taken as the user's choice.
 */
#include "recorder/app/player/PlayerWindow.h"

#include <QAction>
#include <QCalendarWidget>
#include <QChildEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextCharFormat>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <set>

#include "common/DateTimeFormat.h"
#include "common/widgets/UiLanguage.h"
#include "recorder/app/archiveui/ExportDialog.h"
#include "recorder/app/archiveui/TitleSearchPanel.h"
#include "recorder/app/player/PlayerView.h"
#include "recorder/app/player/TimelineWidget.h"

namespace norvista::player {
namespace {

// Each track takes the color at its view's index, wrapping around with the modulo.
constexpr std::array<QRgb, kMaxCameras> kTrackColors = {qRgb(40, 160, 70), qRgb(51, 120, 230), qRgb(230, 140, 30),
                                                        qRgb(170, 60, 190)};

QDate DateOf(TDateTime t) {
  const TDateParts d = DecodeDate(t);
  return QDate(d.year, d.month, d.day);
}

// Midnight at the start of the given day; every span, track and clock bound of the day is measured
// from it.
TDateTime DayStart(const QDate& day) { return EncodeDateTime({day.year(), day.month(), day.day()}, {0, 0, 0, 0}); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TfrmPlayer::TfrmPlayer(const TPlayerSetup& setup, QWidget* parent)
    : QMainWindow(parent), m_fs(setup.fs), m_programFolder(setup.programFolder), m_clock(*setup.clock) {
  setObjectName("frmPlayer");
  setWindowTitle(kCaption);
  // A window of its own beside the main window, never modal.
  setWindowFlag(Qt::Window, true);
  resize(1100, 760);
  BuildWindow();
  m_tick.setInterval(kTickMs);
  connect(&m_tick, &QTimer::timeout, this, [this] { Tick(); });
  RefreshCameraList();
  // Today is only a starting point. m_dayChosen is cleared afterwards, so the first finished
  // listing can still move to the camera's latest recorded day.
  ChooseDay(QDate::currentDate());
  m_dayChosen = false;
}

// The views are deleted explicitly here, so their loader threads stop while the clock they follow
// still exists.
TfrmPlayer::~TfrmPlayer() {
  m_tick.stop();
  // The views (and their loader threads) go before the clock they follow.
  for (TPlayerView* view : m_views) delete view;
  m_views.clear();
}

void TfrmPlayer::BuildWindow() {
  auto* toolbar = addToolBar("Проигрыватель");
  toolbar->setObjectName("PlayerToolBar");
  toolbar->setMovable(false);
  // The selected range, or the chosen day, of the camera in focus.
  m_actExport = toolbar->addAction("Экспорт…");
  m_actExport->setObjectName("AExport");
  m_actExport->setEnabled(false);
  connect(m_actExport, &QAction::triggered, this, [this] { ExportRange(); });

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  setCentralWidget(splitter);

  // Left: the cameras and the calendar.
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(new QLabel("Камеры (не более четырех):", left));
  m_cameraList = new QListWidget(left);
  m_cameraList->setObjectName("CameraList");
  leftLayout->addWidget(m_cameraList, 1);
  m_calendar = new QCalendarWidget(left);
  m_calendar->setObjectName("Calendar");
  // Month and day names in the window's language, whatever the machine's.
  m_calendar->setLocale(ProgramLocale());
  m_calendar->setGridVisible(true);
  m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  leftLayout->addWidget(m_calendar);
  connect(m_cameraList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) { CameraChecked(item); });
  connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate& day) { ChooseDay(day); });
  connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate& day) { ChooseDay(day); });

  // Middle: the pictures, the timeline and the controls.
  auto* middle = new QWidget(splitter);
  auto* middleLayout = new QVBoxLayout(middle);
  middleLayout->setContentsMargins(0, 0, 0, 0);
  m_grid = new QWidget(middle);
  m_grid->setObjectName("Views");
  m_gridLayout = new QGridLayout(m_grid);
  m_gridLayout->setContentsMargins(0, 0, 0, 0);
  middleLayout->addWidget(m_grid, 1);
  m_timeline = new TTimelineWidget(middle);
  middleLayout->addWidget(m_timeline);
  m_timeline->OnSeek = [this](std::int64_t ms) { SeekClock(ms); };

  auto* controls = new QHBoxLayout();
  middleLayout->addLayout(controls);
  // Makes one tool button in the controls row, wired to `run` and returned so the play button can
  // be kept.
  const auto button = [&](const char* name, QStyle::StandardPixmap icon, const QString& tip, auto&& run) {
    auto* b = new QToolButton(middle);
    b->setObjectName(name);
    b->setIcon(style()->standardIcon(icon));
    b->setToolTip(tip);
    connect(b, &QToolButton::clicked, this, run);
    controls->addWidget(b);
    return b;
  };
  button("PreviousScene", QStyle::SP_MediaSkipBackward, "Предыдущая сцена", [this] { PreviousScene(); });
  button("StepBack", QStyle::SP_MediaSeekBackward, "Кадр назад", [this] { StepFrame(-1); });
  m_btnPlay = button("Play", QStyle::SP_MediaPlay, "Воспроизведение", [this] { TogglePlay(); });
  button("StepForward", QStyle::SP_MediaSeekForward, "Кадр вперед", [this] { StepFrame(1); });
  button("NextScene", QStyle::SP_MediaSkipForward, "Следующая сцена", [this] { NextScene(); });
  controls->addWidget(new QLabel("Скорость:", middle));
  m_speed = new QComboBox(middle);
  m_speed->setObjectName("Speed");
  // Each item carries its speed as data; the handler reads the speed back from the item rather
  // than from the item's position.
  for (TPlaySpeed speed : kPlaySpeeds) m_speed->addItem(SpeedText(speed), static_cast<int>(speed));
  // Setting the index from the enum value selects Normal only when kPlaySpeeds lists the speeds in
  // enum order starting at zero.
  m_speed->setCurrentIndex(static_cast<int>(TPlaySpeed::Normal));
  connect(m_speed, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetSpeed(static_cast<TPlaySpeed>(m_speed->itemData(index).toInt())); });
  controls->addWidget(m_speed);
  controls->addStretch(1);
  m_position = new QLabel(middle);
  m_position->setObjectName("Position");
  controls->addWidget(m_position);
  controls->addStretch(1);
  auto* zoomOut = new QToolButton(middle);
  zoomOut->setObjectName("ZoomOut");
  zoomOut->setText("−");
  zoomOut->setToolTip("Уменьшить масштаб");
  connect(zoomOut, &QToolButton::clicked, this, [this] { m_timeline->ZoomOut(); });
  auto* zoomIn = new QToolButton(middle);
  zoomIn->setObjectName("ZoomIn");
  zoomIn->setText("+");
  zoomIn->setToolTip("Увеличить масштаб");
  connect(zoomIn, &QToolButton::clicked, this, [this] { m_timeline->ZoomIn(); });
  controls->addWidget(zoomOut);
  controls->addWidget(zoomIn);

  // Right: left empty for what works on the archive beside the player.
  m_side = new QWidget(splitter);
  m_side->setObjectName("SideArea");
  new QVBoxLayout(m_side);
  m_side->layout()->setContentsMargins(0, 0, 0, 0);
  m_side->hide();
  // The side area starts hidden; the filter below shows it once a widget is added to it.
  m_side->installEventFilter(this);
  m_search = new TTitleSearchPanel(m_side);
  m_side->layout()->addWidget(m_search);
  m_search->OnSeek = [this](const std::string& camFile, TDateTime time) { SeekTo(camFile, time); };

  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setStretchFactor(2, 0);
  statusBar();
}

bool TfrmPlayer::eventFilter(QObject* watched, QEvent* e) {
  // The side area shows itself once something is put into it.
  if (watched == m_side && e->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(e)->child()->isWidgetType())
    m_side->show();
  return QMainWindow::eventFilter(watched, e);
}

void TfrmPlayer::closeEvent(QCloseEvent* e) {
  // Closed, the window is only hidden (a later use brings it back); nothing
  // plays unseen.
  Pause();
  QMainWindow::closeEvent(e);
}

// The settings files of the chosen cameras, in the order they were added.
std::vector<std::string> TfrmPlayer::Chosen() const {
  std::vector<std::string> files;
  for (TPlayerView* view : m_views) files.push_back(view->Source().settingsFile);
  return files;
}

TPlayerView* TfrmPlayer::ViewOf(const std::string& camFile) const {
  for (TPlayerView* view : m_views)
    if (view->Source().settingsFile == camFile) return view;
  return nullptr;
}

void TfrmPlayer::RefreshCameraList() {
  // clear and setCheckState both emit itemChanged; with the flag set, CameraChecked ignores those
  // signals.
  m_listing = true;
  m_cameraList->clear();
  for (const std::string& file : CameraFilesOf(m_programFolder)) {
    archive::TCameraSource source;
    std::string error;
    const bool readable = archive::ReadCameraSource(file, source, error);
    auto* item = new QListWidgetItem(Q(readable ? source.camName : file), m_cameraList);
    item->setData(Qt::UserRole, Q(file));
    // A file that cannot be read is listed by its path and disabled, so it cannot be checked.
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | (readable ? Qt::ItemIsEnabled : Qt::NoItemFlags));
    item->setCheckState(ViewOf(file) != nullptr ? Qt::Checked : Qt::Unchecked);
  }
  m_listing = false;
  // Cameras whose files have gone stay shown until unchosen: their
  // recordings are still there.
}

void TfrmPlayer::CameraChecked(QListWidgetItem* item) {
  if (m_listing) return;
  const std::string file = item->data(Qt::UserRole).toString().toStdString();
  if (item->checkState() == Qt::Checked) {
    // A view may already exist when the check comes from ChooseCamera, which adds the view before
    // it sets the box.
    if (ViewOf(file) != nullptr) return;
    if (!AddView(file)) {
      // The refused check is undone under the guard, so it does not reach RemoveView.
      m_listing = true;
      item->setCheckState(Qt::Unchecked);
      m_listing = false;
    }
  } else {
    RemoveView(file);
  }
}

bool TfrmPlayer::AddView(const std::string& camFile) {
  if (static_cast<int>(m_views.size()) >= kMaxCameras) {
    statusBar()->showMessage("Одновременно показываются не более четырех камер");
    return false;
  }
  archive::TCameraSource source;
  std::string error;
  if (!archive::ReadCameraSource(camFile, source, error)) {
    statusBar()->showMessage(Q(error));
    return false;
  }
  // The view is parented to the grid widget, so it is deleted with the window if it is not removed
  // first.
  auto* view = new TPlayerView(source, m_fs, m_grid);
  view->OnScanned = [this] { ViewScanned(); };
  view->OnClicked = [this, view] { Focus(view); };
  view->OnStepped = [this, view](bool found, TDateTime time) {
    // Steps of cameras out of focus, and steps that found no frame, leave the clock where it is.
    if (view != m_focused || !found) return;
    // The clock follows the stepped camera; the others show their frame at
    // its time.
    m_clock.Seek(DateTimeToMSecs(time));
    ShowPosition(m_clock.PositionMs(), true);
  };
  m_views.push_back(view);
  LayoutViews();
  // The first camera added takes the focus; later ones leave it where it is.
  if (m_focused == nullptr) Focus(view);
  UpdateTracks();
  // The new view shows its frame at the current clock position straight away, without waiting for
  // its listing.
  view->ShowAt(m_clock.PositionMs());
  return true;
}

void TfrmPlayer::RemoveView(const std::string& camFile) {
  TPlayerView* view = ViewOf(camFile);
  if (view == nullptr) return;
  m_views.erase(std::find(m_views.begin(), m_views.end(), view));
  // The focus is cleared before the delete so it never points at a deleted view; the first
  // remaining view then takes it.
  if (m_focused == view) m_focused = nullptr;
  delete view;
  if (m_focused == nullptr && !m_views.empty()) Focus(m_views.front());
  LayoutViews();
  UpdateDays();
  UpdateTracks();
}

void TfrmPlayer::LayoutViews() {
  // One camera fills the place, two stand side by side, three and four in
  // two rows.
  const int columns = m_views.size() <= 1 ? 1 : 2;
  for (std::size_t i = 0; i < m_views.size(); ++i) {
    // Removing first means that a view that moved after a removal is placed only once, in its new
    // cell.
    m_gridLayout->removeWidget(m_views[i]);
    m_gridLayout->addWidget(m_views[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    m_views[i]->show();
  }
}

void TfrmPlayer::Focus(TPlayerView* view) {
  m_focused = view;
  for (TPlayerView* v : m_views) v->SetFocused(v == view);
  m_actExport->setEnabled(m_focused != nullptr);
}

void TfrmPlayer::ChooseCamera(const std::string& camFile) {
  RefreshCameraList();
  if (!camFile.empty()) {
    // When every place is taken, the view added last is removed to make room for the asked camera.
    if (ViewOf(camFile) == nullptr && static_cast<int>(m_views.size()) >= kMaxCameras) {
      // Room for the asked camera: the one chosen last makes way.
      const std::string last = m_views.back()->Source().settingsFile;
      RemoveView(last);
    }
    if (ViewOf(camFile) == nullptr) AddView(camFile);
    m_listing = true;
    // The check boxes are matched to the views after the changes, with the guard keeping
    // CameraChecked from reacting to them.
    for (int i = 0; i < m_cameraList->count(); ++i) {
      QListWidgetItem* item = m_cameraList->item(i);
      item->setCheckState(ViewOf(item->data(Qt::UserRole).toString().toStdString()) != nullptr ? Qt::Checked
                                                                                               : Qt::Unchecked);
    }
    m_listing = false;
    if (TPlayerView* view = ViewOf(camFile)) Focus(view);
  }
  // Recordings made since the last look.
  for (TPlayerView* view : m_views) view->Rescan();
}

void TfrmPlayer::BringForward() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TfrmPlayer::ViewScanned() {
  UpdateDays();
  // Until a day has been chosen, a new listing chooses the focused camera's latest recorded day.
  // ChooseDay then updates the tracks and the position itself.
  if (!m_dayChosen) {
    // The first listing: the latest recorded day of the camera in focus
    // (today when it recorded today).
    const std::vector<TDateTime> days =
        m_focused != nullptr ? archive::RecordedDays(m_focused->Scenes()) : std::vector<TDateTime>{};
    if (!days.empty()) {
      ChooseDay(DateOf(days.back()));
      return;
    }
  }
  UpdateTracks();
  ShowPosition(m_clock.PositionMs(), false);
}

void TfrmPlayer::UpdateDays() {
  // An invalid QDate clears the formats of all dates, so days no longer recorded lose their bold.
  m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  for (TPlayerView* view : m_views)
    for (TDateTime day : archive::RecordedDays(view->Scenes())) m_calendar->setDateTextFormat(DateOf(day), bold);
}

// The recorded spans of all chosen cameras for the chosen day, joined into one list; playing and
// day opening follow it.
std::vector<TTimeSpan> TfrmPlayer::DaySpans() const {
  std::vector<std::vector<TTimeSpan>> cameras;
  for (TPlayerView* view : m_views) cameras.push_back(RecordedSpans(view->Scenes(), DayStart(m_day)));
  return JoinSpans(cameras);
}

void TfrmPlayer::UpdateTracks() {
  std::vector<TTimelineWidget::TTrack> tracks;
  for (std::size_t i = 0; i < m_views.size(); ++i)
    tracks.push_back({Q(m_views[i]->Source().camName), QColor(kTrackColors[i % kTrackColors.size()]),
                      RecordedSpans(m_views[i]->Scenes(), DayStart(m_day))});
  m_timeline->SetTracks(std::move(tracks));
  UpdateArchiveTools();
}

void TfrmPlayer::UpdateArchiveTools() {
  m_actExport->setEnabled(m_focused != nullptr);
  const TDateTime day = DayStart(m_day);
  m_search->SetCameras(Chosen());
  // The search covers the whole day: from midnight to one millisecond before the next midnight.
  m_search->SetRange(day, MSecsToDateTime(DateTimeToMSecs(day) + TTimelineScale::kDayMs - 1));
}

void TfrmPlayer::ExportRange() {
  const std::optional<archive::TCameraSource> source = CurrentCamera();
  // Nothing is exported without a focused camera, and a second export waits while a dialog is
  // open.
  if (!source || m_exportDialog) return;
  TDateTime from = 0;
  TDateTime to = 0;
  // Without a timeline selection the export covers the whole chosen day.
  if (!SelectedRange(from, to)) {
    from = DayStart(m_day);
    to = MSecsToDateTime(DateTimeToMSecs(from) + TTimelineScale::kDayMs - 1);
  }
  Pause();
  m_exportDialog = new TExportDialog(*source, from, to, this);
  m_exportDialog->setAttribute(Qt::WA_DeleteOnClose);
  m_exportDialog->open();
}

void TfrmPlayer::ChooseDay(const QDate& day) {
  // An invalid date is ignored, so m_dayChosen is never set by one.
  if (!day.isValid()) return;
  m_dayChosen = true;
  m_day = day;
  if (m_calendar->selectedDate() != day) m_calendar->setSelectedDate(day);
  const std::int64_t dayMs = DateTimeToMSecs(DayStart(day));
  m_timeline->SetDay(DayStart(day));
  // The clock's end is the next midnight; playing does not run past the chosen day.
  m_clock.SetEndMs(dayMs + TTimelineScale::kDayMs);
  UpdateTracks();
  // The day opens at its first recording.
  const std::vector<TTimeSpan> spans = DaySpans();
  m_clock.Seek(spans.empty() ? dayMs : spans.front().fromMs);
  ShowPosition(m_clock.PositionMs(), true);
  UpdatePlayButton();
}

void TfrmPlayer::SeekClock(std::int64_t ms) {
  // A seek from the timeline does not change whether the clock is playing.
  m_clock.Seek(ms);
  ShowPosition(m_clock.PositionMs(), false);
}

void TfrmPlayer::ShowPosition(std::int64_t ms, bool follow) {
  m_timeline->SetCursor(ms, follow);
  m_position->setText(Q(DateTimeToStr(MSecsToDateTime(ms), m_fs)));
  // Each view asks its loader only when the time has changed since its last request.
  for (TPlayerView* view : m_views) view->ShowAt(ms);
}

void TfrmPlayer::Tick() {
  std::int64_t ms = m_clock.PositionMs();
  if (m_clock.Playing()) {
    // Gaps between recordings are passed over; after the day's last
    // recording playing stops.
    const std::vector<TTimeSpan> spans = DaySpans();
    if (!spans.empty()) {
      const std::optional<std::int64_t> from = PlayFrom(spans, ms);
      // No recording left to play on the day: the clock pauses, and the check below stops the
      // timer.
      if (!from) {
        m_clock.Pause();
      } else if (*from != ms) {
        m_clock.Seek(*from);
        ms = *from;
      }
    }
  }
  ShowPosition(ms, true);
  // The timer stops itself once the clock is no longer playing, whether paused here or stopped by
  // the clock.
  if (!m_clock.Playing()) {
    m_tick.stop();
    UpdatePlayButton();
  }
}

void TfrmPlayer::Play() {
  m_clock.Play();
  // The clock may not start, so the timer starts only when it does; the first Tick then shows the
  // position at once.
  if (m_clock.Playing()) m_tick.start();
  Tick();
  UpdatePlayButton();
}

void TfrmPlayer::Pause() {
  m_clock.Pause();
  m_tick.stop();
  ShowPosition(m_clock.PositionMs(), false);
  UpdatePlayButton();
}

void TfrmPlayer::TogglePlay() {
  if (m_clock.Playing()) {
    Pause();
  } else {
    Play();
  }
}

void TfrmPlayer::UpdatePlayButton() {
  m_btnPlay->setIcon(style()->standardIcon(m_clock.Playing() ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  m_btnPlay->setToolTip(m_clock.Playing() ? "Пауза" : "Воспроизведение");
}

void TfrmPlayer::SetSpeed(TPlaySpeed speed) {
  m_clock.SetSpeed(speed);
  const int index = m_speed->findData(static_cast<int>(speed));
  if (m_speed->currentIndex() != index) m_speed->setCurrentIndex(index);
}

void TfrmPlayer::StepFrame(std::int64_t delta) {
  if (m_focused == nullptr) return;
  // The step pauses playback first; its answer comes back through the view's OnStepped, which
  // moves the clock.
  Pause();
  m_focused->Step(delta, m_clock.PositionMs());
}

void TfrmPlayer::NextScene() {
  // The scene starts of all chosen cameras are merged and sorted, so the jump goes to the nearest
  // start of any camera.
  std::vector<std::int64_t> starts;
  for (TPlayerView* view : m_views) {
    const auto own = SceneStarts(view->Scenes());
    starts.insert(starts.end(), own.begin(), own.end());
  }
  std::sort(starts.begin(), starts.end());
  if (const auto to = NextSceneStart(starts, m_clock.PositionMs())) SeekTo({}, MSecsToDateTime(*to));
}

void TfrmPlayer::PreviousScene() {
  std::vector<std::int64_t> starts;
  for (TPlayerView* view : m_views) {
    const auto own = SceneStarts(view->Scenes());
    starts.insert(starts.end(), own.begin(), own.end());
  }
  std::sort(starts.begin(), starts.end());
  if (const auto to = PreviousSceneStart(starts, m_clock.PositionMs())) SeekTo({}, MSecsToDateTime(*to));
}

bool TfrmPlayer::SelectedRange(TDateTime& from, TDateTime& to) const {
  std::int64_t fromMs = 0, toMs = 0;
  if (!m_timeline->Selection(fromMs, toMs)) return false;
  from = MSecsToDateTime(fromMs);
  to = MSecsToDateTime(toMs);
  return true;
}

std::optional<archive::TCameraSource> TfrmPlayer::CurrentCamera() const {
  if (m_focused == nullptr) return std::nullopt;
  return m_focused->Source();
}

void TfrmPlayer::SeekTo(const std::string& camFile, TDateTime time) {
  // An empty camFile seeks only by time, as the scene buttons do. A named camera is chosen first
  // and playing pauses.
  if (!camFile.empty()) ChooseCamera(camFile);
  const bool playing = m_clock.Playing();
  if (!camFile.empty()) m_clock.Pause();
  const QDate day = DateOf(time);
  // A time on another day chooses that day first, which seeks to the day's first recording; the
  // seek below then moves to the exact time.
  if (day != m_day) ChooseDay(day);
  m_clock.Seek(DateTimeToMSecs(time));
  ShowPosition(m_clock.PositionMs(), true);
  if (!camFile.empty() && playing) m_tick.stop();
  UpdatePlayButton();
}

}  // namespace norvista::player
