/*
 * Builds the recorder's main window: the camera list over a statistics panel with a preview box, a
 * toolbar and menus built from the command table, and a notification-area icon. Cameras live in
 * m_cameras; the list model shows them and reports additions and removals, so each camera gets a
 * hidden display widget in the preview box. Selecting rows shows those displays with live video
 * and sets the check marks, and two one-second timers refresh the statistics and reconnect
 * autostart cameras. Commands are gated on the closing flag. An exit requested during a command
 * waits until the command ends, while its dialogs are rejected. Shutdown stops the timers, asks
 * every camera's reader to stop, then removes the cameras one by one behind a modal progress
 * window.
 */
#include "recorder/app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "common/FilesUtils.h"
#include "common/InstallLayout.h"
#include "common/widgets/AboutBox.h"
#include "common/widgets/UiCommon.h"
#include "common/widgets/UiLanguage.h"
#include "common/widgets/VersionInfo.h"
#include "recorder/app/AppIcons.h"
#include "recorder/app/AutoStart.h"
#include "recorder/app/CameraListDelegate.h"
#include "recorder/app/ProgressForm.h"
#include "recorder/app/SettingsForm.h"
#include "recorder/app/SingleRun.h"
#include "recorder/app/player/PlayerWindow.h"
#include "recorder/camera/view/CamViewWidget.h"

namespace norvista {
namespace {

// Used both as the window title and, through windowTitle(), as the tray icon's tooltip.
constexpr const char* kWindowCaption = "Velmora Norvista";

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The construction order matters. The model comes before the actions, the actions before the
// widgets that place them, and the widgets before LoadCameras, which uses m_list and m_preview.
// The tray is built last because its menu takes m_actRestore and the Exit action.
TfrmMain::TfrmMain(const TMainWindowSetup& setup, QWidget* parent)
    : QMainWindow(parent),
      m_programFolder(setup.programFolder),
      m_programFile(setup.programFile),
      m_programDir(setup.programDir),
      m_clock(*setup.clock),
      m_settings(setup.settings != nullptr ? *setup.settings : m_ownSettings),
      m_guard(setup.guard),
      m_progress(setup.progress),
      m_cameras(setup.programFolder, *setup.clock, setup.waitClock) {
  // The sync interval is set before any camera is loaded.
  m_cameras.SetSyncSeconds(m_settings.syncSeconds);
  setObjectName("frmMain");
  setWindowTitle(kWindowCaption);
  setWindowIcon(ProgramIcon());
  // Without a borrowed progress window the window makes and owns one, so m_progress is never null
  // after this.
  if (m_progress == nullptr) {
    m_ownProgress = std::make_unique<TfrmProgress>();
    m_progress = m_ownProgress.get();
  }
  // These are only the defaults; the hooks are public members and can be replaced after
  // construction.
  AskYesNo = [this](const QString& text, const QString& title) { return AskQuestion(this, title, text); };
  ShowError = [this](const QString& text, const QString& title) { QMessageBox::critical(this, title, text); };
  OpenUrl = [](const QUrl& url) { return OpenWithDesktop(url); };

  // 1. The font, 2. the camera commands off until a row is selected.
  setFont(SystemIconTitleFont());
  m_model = std::make_unique<TCameraListModel>(m_cameras, m_fs);
  m_model->OnCameraAdded = [this](int, TIPCam2& camera) { CameraAdded(camera); };
  m_model->OnCameraRemoving = [this](int, TIPCam2& camera) { CameraRemoving(camera); };
  // This runs for each removal: deleting a camera, cancelling a new camera, and the shutdown.
  // While not closing, the commands follow the first row still selected.
  m_model->OnCameraRemoved = [this](int) {
    // Every removal moves the (normally hidden) bar on, as the shutdown's do.
    m_progress->StepIt();
    if (Closing()) return;
    const int first = FirstSelectedRow();
    ApplySelectionCommands(SelectionCommandsFor(first >= 0 ? &m_cameras.Camera(first) : nullptr));
  };
  BuildActions();
  BuildWindow();
  FitMinimumSize();
  // No row is selected yet, so all camera commands start disabled and unchecked.
  ApplySelectionCommands(TSelectionCommands{});

  // Both timers run from creation until the shutdown; loading lets them in.
  m_tmrGetStat.setInterval(kTimerIntervalMs);
  connect(&m_tmrGetStat, &QTimer::timeout, this, [this] { StatisticsStep(); });
  m_tmrAutoConnect.setInterval(kTimerIntervalMs);
  connect(&m_tmrAutoConnect, &QTimer::timeout, this, [this] { AutoConnectStep(); });
  m_tmrGetStat.start();
  m_tmrAutoConnect.start();

  // 3. The cameras, 4. the single-instance guard, 5. the tray icon.
  if (setup.loadCameras) LoadCameras();
  // The guard calls back on a second copy's request. The destructor unregisters it before the
  // window goes.
  if (m_guard != nullptr) m_guard->RegisterMainWindow([this](int notification) { Activate(notification); });
  BuildTray();
}

// This mirrors Shutdown without the progress window and the event processing; m_shutDown keeps it
// from running twice.
TfrmMain::~TfrmMain() {
  // Without the shutdown sequence (a window closed by its owner): the
  // displays go before their cameras, the cameras before the model.
  if (!m_shutDown) {
    m_cameras.SetClosing();
    m_tmrGetStat.stop();
    m_tmrAutoConnect.stop();
    m_cameras.RequestStopAll();
    m_cameras.RemoveAll();
  }
  if (m_guard != nullptr) m_guard->Unregister();
  // The view is detached before the model is freed, so it never holds a pointer to a deleted
  // model.
  m_list->setModel(nullptr);
  m_model.reset();
}

void TfrmMain::BuildActions() {
  // Each action is added to the window itself so its shortcut works while the window has focus,
  // even when no visible menu holds it.
  for (const TCommandInfo& info : MainCommands()) {
    auto* action = new QAction(CommandIcon(info.id), QString::fromUtf8(info.caption), this);
    action->setObjectName(info.name);
    action->setToolTip(QString::fromUtf8(info.hint));
    action->setStatusTip(QString::fromUtf8(info.hint));
    // An empty shortcut text in the table means no shortcut.
    if (info.shortcut[0] != '\0') action->setShortcut(QKeySequence(QString::fromUtf8(info.shortcut)));
    action->setCheckable(info.checkable);
    m_actions[info.id] = action;
    addAction(action);
  }
  // Every command routed through this wrapper does nothing once closing has begun.
  const auto on = [this](TCommandId id, auto&& run) {
    connect(m_actions[id], &QAction::triggered, this, [this, run](bool checked) {
      if (!Closing()) run(checked);
    });
  };
  on(TCommandId::AddCam, [this](bool) { ExecAddCam(); });
  on(TCommandId::EditCam, [this](bool) { ExecEditCam(); });
  on(TCommandId::DeleteCam, [this](bool) { ExecDeleteCam(); });
  on(TCommandId::ShowArchive, [this](bool) { ExecShowArchive(); });
  on(TCommandId::ShowPlayer, [this](bool) { ExecShowPlayer(); });
  on(TCommandId::Connect, [this](bool checked) { RunCheckCommand(TCommandId::Connect, checked); });
  on(TCommandId::Record, [this](bool checked) { RunCheckCommand(TCommandId::Record, checked); });
  on(TCommandId::Motion, [this](bool checked) { RunCheckCommand(TCommandId::Motion, checked); });
  on(TCommandId::Help, [this](bool) { ExecHelp(); });
  on(TCommandId::Settings, [this](bool) { ExecSettings(); });
  on(TCommandId::GoSite, [this](bool) { ExecGoSite(); });
  on(TCommandId::About, [this](bool) { ExecAbout(); });
  // Exit bypasses the closing gate, so a quit is always taken.
  connect(m_actions[TCommandId::Exit], &QAction::triggered, this, [this] { ExecExit(); });
  // Restore appears only in the tray menu.
  m_actRestore = new QAction("Развернуть", this);
  m_actRestore->setObjectName("ARestore");
  connect(m_actRestore, &QAction::triggered, this, [this] { Restore(); });
}

QAction* TfrmMain::Action(TCommandId id) const { return m_actions.at(id); }

QWidget* TfrmMain::PreviewBox() const { return m_preview; }

void TfrmMain::BuildWindow() {
  // operator[] is used here because BuildActions has already created an action for every table
  // row.
  const auto act = [this](TCommandId id) { return m_actions[id]; };

  auto* toolbar = addToolBar("Панель инструментов");
  toolbar->setObjectName("ToolBar");
  toolbar->setMovable(false);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar->addAction(act(TCommandId::AddCam));
  toolbar->addAction(act(TCommandId::EditCam));
  toolbar->addAction(act(TCommandId::DeleteCam));
  toolbar->addSeparator();
  toolbar->addAction(act(TCommandId::Connect));
  toolbar->addAction(act(TCommandId::Record));
  toolbar->addAction(act(TCommandId::Motion));
  toolbar->addSeparator();
  toolbar->addAction(act(TCommandId::ShowArchive));
  toolbar->addAction(act(TCommandId::ShowPlayer));
  toolbar->addSeparator();
  toolbar->addAction(act(TCommandId::Help));

  QMenu* file = menuBar()->addMenu("Файл");
  file->addAction(act(TCommandId::Settings));
  file->addSeparator();
  file->addAction(act(TCommandId::Exit));
  QMenu* cameras = menuBar()->addMenu("Камеры");
  cameras->addAction(act(TCommandId::AddCam));
  cameras->addAction(act(TCommandId::EditCam));
  cameras->addAction(act(TCommandId::DeleteCam));
  cameras->addSeparator();
  cameras->addAction(act(TCommandId::ShowArchive));
  cameras->addAction(act(TCommandId::ShowPlayer));
  QMenu* control = menuBar()->addMenu("Управление");
  control->addAction(act(TCommandId::Connect));
  control->addAction(act(TCommandId::Record));
  control->addAction(act(TCommandId::Motion));
  QMenu* help = menuBar()->addMenu("Помощь");
  help->addAction(act(TCommandId::Help));
  help->addAction(act(TCommandId::GoSite));
  help->addAction(act(TCommandId::About));

  // The list's context menu shares the same action objects, so enable and check states stay in
  // step with the toolbar.
  m_listMenu = new QMenu(this);
  m_listMenu->setObjectName("ListMenu");
  m_listMenu->addAction(act(TCommandId::Record));
  m_listMenu->addSeparator();
  m_listMenu->addAction(act(TCommandId::AddCam));
  m_listMenu->addAction(act(TCommandId::EditCam));
  m_listMenu->addAction(act(TCommandId::DeleteCam));
  m_listMenu->addSeparator();
  m_listMenu->addAction(act(TCommandId::ShowArchive));
  m_listMenu->addAction(act(TCommandId::ShowPlayer));

  // The camera list under its header bar.
  auto* listPane = new QWidget(this);
  m_lblListHeader = new QLabel("Список камер", listPane);
  m_lblListHeader->setObjectName("lblListHeader");
  m_lblListHeader->setFrameShape(QFrame::StyledPanel);
  // Right-clicking the header bar opens the same menu as the list.
  m_lblListHeader->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_lblListHeader, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { m_listMenu->popup(m_lblListHeader->mapToGlobal(at)); });
  m_list = new QTableView(listPane);
  m_list->setObjectName("lvCameras");
  m_list->setModel(m_model.get());
  // The delegate asks the window whether it is closing at every call, rather than taking a copy of
  // the flag.
  m_list->setItemDelegate(new TCameraListDelegate([this] { return Closing(); }, m_list));
  m_list->setShowGrid(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setWordWrap(false);
  m_list->verticalHeader()->hide();
  m_list->verticalHeader()->setDefaultSectionSize(20);
  m_list->horizontalHeader()->setHighlightSections(false);
  m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_list->horizontalHeader()->setStretchLastSection(true);
  // std::array demands one width per column: extra widths fail to compile, and missing ones are
  // left as zero.
  const std::array<int, kCamColumnCount> widths = {160, 140, 130, 70, 60, 110, 140, 110};
  for (int column = 0; column < kCamColumnCount; ++column)
    m_list->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_list, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { m_listMenu->popup(m_list->viewport()->mapToGlobal(at)); });
  connect(m_list, &QAbstractItemView::doubleClicked, this, [this] {
    if (!Closing() && !SelectedRows().empty()) ExecEditCam();
  });
  connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            SelectionChanged(selected, deselected);
          });
  // The filter catches Delete and Enter on the list; see eventFilter.
  m_list->installEventFilter(this);
  auto* listLayout = new QVBoxLayout(listPane);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  listLayout->addWidget(m_lblListHeader);
  listLayout->addWidget(m_list, 1);

  // The statistics panel: two groups of fields and the preview box.
  auto* statPane = new QWidget(this);
  auto* statHeader = new QLabel("Панель статистики", statPane);
  statHeader->setObjectName("lblStatHeader");
  statHeader->setFrameShape(QFrame::StyledPanel);
  auto* totals = new QGroupBox(StatGroupCaption(TStatGroup::Totals), statPane);
  auto* current = new QGroupBox(StatGroupCaption(TStatGroup::Current), statPane);
  auto* totalsForm = new QFormLayout(totals);
  auto* currentForm = new QFormLayout(current);
  // m_statValues is indexed by field number, the same index as the values FillStatistics gets.
  for (int field = 0; field < kStatFieldCount; ++field) {
    const TStatFieldInfo& info = StatFieldInfo(field);
    QGroupBox* group = info.group == TStatGroup::Totals ? totals : current;
    auto* value = new QLabel(group);
    value->setObjectName(QString("lblStat%1").arg(field));
    value->setToolTip(QString::fromUtf8(info.tooltip));
    value->setMinimumWidth(160);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (info.group == TStatGroup::Totals ? totalsForm : currentForm)->addRow(QString::fromUtf8(info.label), value);
    m_statValues[static_cast<std::size_t>(field)] = value;
  }
  m_preview = new QLabel("Изображение с выбранной камеры", statPane);
  m_preview->setObjectName("pnlPreview");
  m_preview->setAlignment(Qt::AlignCenter);
  m_preview->setFrameShape(QFrame::StyledPanel);
  // The fixed size matches the display rectangle set in PrepareCamera and the geometry given to
  // each view.
  m_preview->setFixedSize(kPreviewWidth, kPreviewHeight);
  auto* fields = new QHBoxLayout;
  fields->addWidget(totals);
  fields->addWidget(current);
  fields->addWidget(m_preview, 0, Qt::AlignTop);
  fields->addStretch(1);
  auto* statLayout = new QVBoxLayout(statPane);
  statLayout->setContentsMargins(0, 0, 0, 0);
  statLayout->addWidget(statHeader);
  statLayout->addLayout(fields);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName("Splitter");
  splitter->addWidget(listPane);
  splitter->addWidget(statPane);
  // The list takes any extra height and cannot be collapsed; the statistics panel keeps its size.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setCollapsible(0, false);
  setCentralWidget(splitter);
}

void TfrmMain::FitMinimumSize() {
  // The statistics captions and fields, the preview and the bars beside
  // them show whole at the smallest size: that is at least what the layout
  // needs in the current font and style.
  setMinimumSize(QSize(kMinWidth, kMinHeight).expandedTo(layout()->totalMinimumSize()));
}

void TfrmMain::BuildTray() {
  m_trayMenu = new QMenu(this);
  m_trayMenu->setObjectName("TrayMenu");
  m_trayMenu->addAction(m_actRestore);
  m_trayMenu->addAction(m_actions[TCommandId::Exit]);
  m_tray = new QSystemTrayIcon(windowIcon(), this);
  m_tray->setToolTip(windowTitle());
  m_tray->setContextMenu(m_trayMenu);
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) ToggleFromTray();
  });
  // Where no notification area is available, the icon is built but never shown, and TrayUsable
  // reports false.
  if (QSystemTrayIcon::isSystemTrayAvailable()) m_tray->show();
}

bool TfrmMain::TrayUsable() const { return m_tray != nullptr && QSystemTrayIcon::isSystemTrayAvailable(); }

void TfrmMain::ShowAtStart() {
  // With hideOnStart set and a usable tray, nothing is shown but the icon.
  if (m_settings.hideOnStart) {
    // Only the icon; without a notification area the window could not be
    // brought back, so it starts minimised there instead.
    if (!TrayUsable()) showMinimized();
    return;
  }
  showMaximized();
}

void TfrmMain::LoadCameras() {
  // List repaints stay off during the load. processEvents before each camera lets queued events
  // run between files.
  m_list->setUpdatesEnabled(false);
  m_preview->hide();
  TCameraSet::TLoadHooks hooks;
  hooks.beforeEach = [] { QCoreApplication::processEvents(); };
  hooks.prepare = [this](TIPCam2& camera) { PrepareCamera(camera); };
  m_cameras.LoadAll(hooks);
  m_list->setUpdatesEnabled(true);
  m_preview->show();
}

void TfrmMain::PrepareCamera(TIPCam2& camera) {
  // The display sits in the preview box's corner, hidden, without live
  // video and without its texts.
  camera.SetDisplayRect(TRect{0, 0, kPreviewWidth, kPreviewHeight});
  camera.SetLiveVideo(false);
  camera.SetShowCaption(false);
  camera.SetShowDateTime(false);
  camera.SetShowFPS(false);
  BindCamera(camera);
}

void TfrmMain::BindCamera(TIPCam2& camera) {
  const auto repaint = [this](TIPCam2&) {
    if (!Closing()) m_list->viewport()->update();
  };
  // Only the connection callbacks are bound here. A repaint refreshes the list's connection
  // column.
  camera.OnConnect = repaint;
  camera.OnDisconnect = repaint;
}

void TfrmMain::CameraAdded(TIPCam2& camera) {
  // Each view is a hidden child of the preview box, keyed by camera address. ShowCamera reveals it
  // when its row is selected.
  auto* view = new TCamViewWidget(camera, m_preview);
  view->setGeometry(0, 0, kPreviewWidth, kPreviewHeight);
  view->hide();
  m_views[&camera] = view;
}

void TfrmMain::CameraRemoving(TIPCam2& camera) {
  const auto it = m_views.find(&camera);
  if (it == m_views.end()) return;
  // The model calls this before the camera goes, so the widget never outlives its camera.
  delete it->second;
  m_views.erase(it);
}

TCamViewWidget* TfrmMain::ViewOf(const TIPCam2& camera) const {
  const auto it = m_views.find(&camera);
  return it == m_views.end() ? nullptr : it->second;
}

// Rows come out in ascending list order, the order MarksRow expects.
std::vector<int> TfrmMain::SelectedRows() const {
  std::vector<int> rows;
  for (int row = 0; row < m_model->rowCount(); ++row)
    if (m_list->selectionModel()->isRowSelected(row, QModelIndex())) rows.push_back(row);
  return rows;
}

int TfrmMain::FirstSelectedRow() const {
  const std::vector<int> rows = SelectedRows();
  return rows.empty() ? -1 : rows.front();
}

void TfrmMain::SelectRow(int row) {
  // Any row outside the list, such as -1, clears the selection instead.
  if (row < 0 || row >= m_model->rowCount()) {
    m_list->clearSelection();
    return;
  }
  m_list->selectionModel()->select(m_model->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The current index follows the selected row without changing the selection again, so keyboard
  // moves start there.
  m_list->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
}

void TfrmMain::ShowCamera(TIPCam2& camera, bool shown) {
  TCamViewWidget* view = ViewOf(camera);
  if (shown) {
    if (view != nullptr) {
      view->show();
      view->raise();
    }
    // Live video is switched on even when the camera has no view. Decoding follows visibility.
    camera.SetLiveVideo(true);
  } else {
    if (view != nullptr) view->hide();
    camera.SetLiveVideo(false);
  }
}

void TfrmMain::SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  if (Closing()) return;
  std::vector<int> newlySelected;
  // Only column 0 is counted, so a row selected across all columns counts once.
  for (const QModelIndex& index : selected.indexes())
    if (index.column() == 0) newlySelected.push_back(index.row());
  for (const QModelIndex& index : deselected.indexes()) {
    // Rows past the camera count are skipped so Camera() never gets an index past the end. A
    // deselected row that is still selected in another range keeps its display.
    if (index.column() != 0 || index.row() >= m_cameras.Count()) continue;
    if (!m_list->selectionModel()->isRowSelected(index.row(), QModelIndex()))
      ShowCamera(m_cameras.Camera(index.row()), false);
  }
  // Newly selected displays are shown last, so the last of them sits on top. That is the same row
  // MarksRow picks for the marks.
  for (int row : newlySelected)
    if (row < m_cameras.Count()) ShowCamera(m_cameras.Camera(row), true);
  const std::vector<int> rows = SelectedRows();
  const int marks = MarksRow(newlySelected, rows);
  ApplySelectionCommands(SelectionCommandsFor(marks >= 0 ? &m_cameras.Camera(marks) : nullptr));
  // The panel shows the new selection at once rather than at the next tick.
  FillStatistics();
}

void TfrmMain::ApplySelectionCommands(const TSelectionCommands& state) {
  // Only these six commands depend on the selection; the others stay enabled.
  for (TCommandId id : {TCommandId::EditCam, TCommandId::DeleteCam, TCommandId::Record, TCommandId::Connect,
                        TCommandId::Motion, TCommandId::ShowArchive})
    m_actions[id]->setEnabled(state.enabled);
  m_actions[TCommandId::Record]->setChecked(state.recordChecked);
  m_actions[TCommandId::Connect]->setChecked(state.connectChecked);
  m_actions[TCommandId::Motion]->setChecked(state.motionChecked);
}

void TfrmMain::FillStatistics() {
  const int row = FirstSelectedRow();
  // The panel follows the first selected row, which can differ from the row the marks follow.
  const TStatValues values = StatisticsValues(row >= 0 ? &m_cameras.Camera(row) : nullptr, m_clock.Now(), m_fs);
  for (int field = 0; field < kStatFieldCount; ++field)
    m_statValues[static_cast<std::size_t>(field)]->setText(Q(values[static_cast<std::size_t>(field)]));
}

void TfrmMain::StatisticsStep() {
  if (Closing()) return;
  m_lblListHeader->setText(Q(ListHeaderText(m_model->rowCount())));
  m_model->RefreshStatistics();
  FillStatistics();
}

void TfrmMain::AutoConnectStep() { m_cameras.AutoConnectStep(); }

void TfrmMain::RunCheckCommand(TCommandId id, bool checked) {
  // The command applies to every selected row, and each camera is saved to the file it was loaded
  // from. A non check-mark id returns before any change.
  for (int row : SelectedRows()) {
    TIPCam2& camera = m_cameras.Camera(row);
    switch (id) {
      case TCommandId::Connect:
        ApplyConnect(camera, checked);
        break;
      case TCommandId::Record:
        ApplyRecord(camera, checked);
        break;
      case TCommandId::Motion:
        ApplyMotion(camera, checked);
        break;
      default:
        return;
    }
    // The display is out of sight while the settings are written, and the
    // stored live-video flag is off.
    TCamViewWidget* view = ViewOf(camera);
    const bool visible = view != nullptr && view->isVisible();
    if (visible) view->hide();
    StoreCamera(camera, m_cameras.LoadedCameraFile(camera.CamName()));
    if (visible) view->show();
  }
  m_list->viewport()->update();
}

void TfrmMain::ExecAddCam() {
  const TCommandScope command(*this);
  const int remembered = FirstSelectedRow();
  // The new camera is added, shown and selected before the dialog, so the user sees the new row
  // while choosing its settings.
  auto camera = m_cameras.NewCamera();
  camera->SetCamName("Новая камера");
  TIPCam2& cam = *camera;
  BindCamera(cam);
  const int row = m_model->AddCamera(std::move(camera), ProvisionalRowTexts());
  if (TCamViewWidget* view = ViewOf(cam)) view->show();
  SelectRow(row);
  const std::string file = RunAddCamDialog ? RunAddCamDialog(cam, this) : std::string();
  // The index is looked up again after the dialog. Index -1 means the camera has gone meanwhile,
  // and then nothing more is done to it.
  const int index = m_cameras.IndexOf(cam);
  if (!file.empty() && index >= 0) {
    // As at start-up: a file that cannot be read whole leaves the defaults
    // for the rest, with no message.
    cam.LoadFromFile(file).IgnoreError();
    m_model->UpdateIdentity(index);
    SelectRow(index);
    cam.Connect();
  } else if (index >= 0) {
    if (remembered >= 0 && remembered < m_model->rowCount()) {
      SelectRow(remembered);
    } else {
      m_list->clearSelection();
    }
    m_model->RemoveCameraRow(index);
  }
  m_list->viewport()->update();
}

void TfrmMain::ExecEditCam() {
  const TCommandScope command(*this);
  const int row = FirstSelectedRow();
  if (row < 0) return;
  TIPCam2& camera = m_cameras.Camera(row);
  const QString caption = "Настройка " + Q(camera.CamName());
  // No dialog hook, or a dialog that returns false, leaves the camera and its row as they are.
  if (!RunCamPropDialog || !RunCamPropDialog(camera, caption, this)) return;
  const int index = m_cameras.IndexOf(camera);
  if (index < 0) return;
  m_model->UpdateIdentity(index);
  ShowCamera(camera, true);
  // This mark also counts a camera that is already connected.
  m_actions[TCommandId::Connect]->setChecked(camera.IsConnecting() || camera.IsConnected());
  m_actions[TCommandId::Record]->setChecked(camera.EnableRecording());
}

void TfrmMain::ExecDeleteCam() {
  const TCommandScope command(*this);
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  const QString question =
      QString("Вы действительно хотите удалить выбранные камеры (%1 шт.) ?").arg(static_cast<int>(rows.size()));
  if (!AskYesNo || !AskYesNo(question, "Удаление камер")) return;
  // Rows are removed from the highest down, so lower indexes stay valid. For rows {1, 3}, row 3
  // goes first, then row 1.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const int row = *it;
    TIPCam2& camera = m_cameras.Camera(row);
    const std::string file = m_cameras.LoadedCameraFile(camera.CamName());
    std::error_code ec;
    // A file that is already gone counts as deleted: the camera could
    // otherwise never be removed.
    const bool gone =
        RemoveFile(file) || std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found;
    if (gone) {
      m_model->RemoveCameraRow(row);
    } else if (ShowError) {
      ShowError("Не удается удалить файл настроек камеры \"" + Q(camera.CamName()) + "\"! Камера не удалена!",
                "Ошибка удаления");
    }
  }
}

void TfrmMain::ExecShowArchive() {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  const QString folder = Q(ArchiveFolder(m_cameras.Camera(row)));
  // A missing archive folder opens nothing and shows no message.
  if (QFileInfo(folder).isDir() && OpenUrl) OpenUrl(LocalUrl(folder));
}

void TfrmMain::ExecShowPlayer() {
  // The player is created once, as a child of the window, and reused. With no row selected it gets
  // an empty path.
  if (m_player == nullptr) {
    player::TPlayerSetup setup;
    setup.programFolder = m_programFolder;
    setup.clock = &m_clock;
    setup.fs = m_fs;
    m_player = new player::TfrmPlayer(setup, this);
  }
  const int row = FirstSelectedRow();
  m_player->ChooseCamera(row >= 0 ? m_cameras.LoadedCameraFile(m_cameras.Camera(row).CamName()) : std::string());
  m_player->BringForward();
}

void TfrmMain::ExecHelp() {
  const QString help = QDir(Q(ProgramDataFolder(m_programDir))).filePath(kHelpFile);
  // The help file lives in the data folder next to the program, not in the program folder.
  if (QFileInfo(help).isFile()) {
    if (OpenUrl) OpenUrl(LocalUrl(help));
  } else if (ShowError) {
    ShowError("Файл справочной системы не найден!", "Ошибка");
  }
}

void TfrmMain::ExecSettings() {
  // A program folder given apart from the program goes into the autostart
  // entry, so the session starts the program on the same cameras.
  TfrmSettings dialog(m_settings, m_programFolder, m_programFile, this, AutoStartFolder(m_programFolder, m_programDir));
  dialog.exec();
}

void TfrmMain::ExecGoSite() {
  if (OpenUrl) OpenUrl(QUrl(Q(ProductWebAddress())));
}

void TfrmMain::ExecAbout() { ShowAboutBox(this, Q(m_programFile)); }

void TfrmMain::ExecExit() {
  // This flag is what makes closeEvent shut down instead of hiding the window.
  m_exitRequested = true;
  if (m_commandDepth > 0) {
    // The shutdown would destroy the cameras under the command's feet. The
    // command's boxes close now, and any it opens later as soon as they
    // show, so a quit never waits for the user.
    if (!m_exitPending) {
      m_exitPending = true;
      // The application-wide filter sees the Show event of every widget, so eventFilter can reject
      // dialogs the command opens later.
      qApp->installEventFilter(this);
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) CloseModal(widget);
    return;
  }
  close();
}

void TfrmMain::CloseModal(QWidget* widget) {
  auto* dialog = qobject_cast<QDialog*>(widget);
  if (dialog == nullptr || !dialog->isWindow() || !dialog->isVisible() || !dialog->isModal()) return;
  // The reject is queued, so it runs from the dialog's own event loop after the current event
  // returns.
  QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
}

void TfrmMain::CommandEnded() {
  // Only the end of the outermost command, with an exit waiting, removes the filter and runs the
  // exit again. By then the depth is zero, so the window closes.
  if (--m_commandDepth > 0 || !m_exitPending) return;
  m_exitPending = false;
  qApp->removeEventFilter(this);
  ExecExit();
}

void TfrmMain::Restore() {
  // Only the minimised bit is cleared, so a maximised window comes back maximised.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TfrmMain::ToggleFromTray() {
  if (isVisible() && !isMinimized()) {
    hide();
  } else {
    Restore();
  }
}

void TfrmMain::Activate(int notification) {
  // Only the plain request is known; a hidden window stays hidden, a
  // minimised one is brought to the front as it is.
  if (notification != 0 || Closing() || isHidden()) return;
  raise();
  activateWindow();
}

void TfrmMain::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  // Closing is set first, so timers, callbacks, commands and the selection handler all stop before
  // anything else happens. That is also why clearing the selection below does nothing more.
  m_cameras.SetClosing();
  m_tmrGetStat.stop();
  m_tmrAutoConnect.stop();
  // The progress window keeps the user's hands off the rest meanwhile.
  m_progress->setWindowModality(Qt::ApplicationModal);
  m_progress->show();
  m_list->clearSelection();
  // User input is excluded, so the progress window can paint without any command running
  // meanwhile.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const int count = m_cameras.Count();
  if (count > 0) {
    // One step per camera: three cameras give range 0..2, and OnCameraRemoved steps the bar once
    // for each removal.
    m_progress->SetRange(0, count - 1);
    // Rows removed during the run have moved the hidden bar on.
    m_progress->SetPosition(0);
  }
  m_cameras.RequestStopAll();
  // Events are processed between cameras to keep the progress window painted.
  m_cameras.RemoveAll([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  m_progress->hide();
}

void TfrmMain::closeEvent(QCloseEvent* e) {
  if (!m_exitRequested) {
    // The close button only hides the window into the notification area.
    e->ignore();
    if (TrayUsable()) {
      hide();
    } else {
      showMinimized();
    }
    return;
  }
  Shutdown();
  e->accept();
  QMainWindow::closeEvent(e);
  // OnClosed runs only after the shutdown and the accepted close; the desktop run uses it to quit
  // the loop.
  if (OnClosed) OnClosed();
}

void TfrmMain::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Font and style changes alter the layout's minimum, so the limit is recomputed.
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) FitMinimumSize();
  if (e->type() == QEvent::WindowStateChange && isMinimized() && !Closing() && TrayUsable()) {
    // Minimising hides the window into the notification area.
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) hide();
    });
  }
}

void TfrmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!m_shownOnce) {
    m_shownOnce = true;
    // Keyboard focus starts in the list only on the first show, not on every restore from the
    // tray.
    m_list->setFocus();
  }
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* e) {
  // While an exit waits for a command, every box it opens closes again.
  if (m_exitPending && e->type() == QEvent::Show && watched->isWidgetType()) CloseModal(static_cast<QWidget*>(watched));
  if (watched == m_list && e->type() == QEvent::KeyPress && !Closing()) {
    const auto* key = static_cast<QKeyEvent*>(e);
    // Keypad Enter arrives with KeypadModifier, so it is accepted alongside a plain key. Any other
    // modifier leaves the key to the list.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (key->key() == Qt::Key_Delete && !SelectedRows().empty()) {
        ExecDeleteCam();
        // Returning true consumes the key, so the list does not also act on it.
        return true;
      }
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !SelectedRows().empty()) {
        ExecEditCam();
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

}  // namespace norvista
