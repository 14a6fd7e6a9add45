/*
 * Builds the watchdog's main window and ties it to a TWatchdogMonitor that does the checking: two
 * Qt timers drive the monitor's tmrMainTimer and tmrTimeTimer, the monitor writes through m_log,
 * and an accepted reboot leaves the event loop. The constructor builds only widgets, actions and
 * menus; Start must follow to choose the load source, show the tray icon, load the settings file
 * from the program folder and start the timers. Later settings arrive through the dialog and
 * ApplySettings, which saves them, restarts the timers and resets the monitor. Closing or
 * minimizing only hides the window to the tray.
 */
#include "watchdog/app/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cstring>

#include "common/InstallLayout.h"
#include "common/widgets/AboutBox.h"
#include "common/widgets/VersionInfo.h"
#include "watchdog/app/SettingsForm.h"
#include "watchdog/app/WatchdogUi.h"

namespace norvista {

TfrmMain::TfrmMain(QString programFolder, const TClock& clock, TWatchdogSystem& system, QWidget* parent)
    : QMainWindow(parent),
      m_programFolder(std::move(programFolder)),
      m_clock(clock),
      m_log(m_programFolder.toStdString(), clock),
      m_monitor(system, clock, [this] { return m_load ? m_load() : 0.0; }) {
  setWindowTitle(QStringLiteral("Watchdog"));
  setWindowIcon(WatchdogIcon());

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* label = new QLabel(QStringLiteral("Watchdog 3.0"), central);
  label->setObjectName(QStringLiteral("lblVersion"));
  label->setAlignment(Qt::AlignCenter);
  QFont big = label->font();
  // Half as large again: a 10 pt font becomes 15 pt.
  big.setPointSize(big.pointSize() * 3 / 2);
  big.setBold(true);
  label->setFont(big);
  auto* ok = new QPushButton(QStringLiteral("OK"), central);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setToolTip(QStringLiteral("Свернуть окно программы"));
  // OK hides the window instead of closing it.
  connect(ok, &QPushButton::clicked, this, &QWidget::hide);
  layout->addWidget(label);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addStretch();
  layout->addLayout(buttons);
  setCentralWidget(central);

  m_tmrMain = new QTimer(this);
  m_tmrTime = new QTimer(this);
  // Only the time timer has a fixed interval; RestartTimers sets the main timer's interval from
  // the settings.
  m_tmrTime->setInterval(kTimeTimerMs);
  connect(m_tmrMain, &QTimer::timeout, this, [this] { m_monitor.tmrMainTimer(); });
  connect(m_tmrTime, &QTimer::timeout, this, [this] { m_monitor.tmrTimeTimer(); });

  m_monitor.OnLog = [this](const std::string& message) { m_log.WriteLog(message); };
  // The system took the reboot: leave the message loop.
  m_monitor.OnRebootAccepted = [this] {
    m_tmrMain->stop();
    m_tmrTime->stop();
    // Queued, so quit runs after the monitor's callback has returned to the event loop.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  };

  BuildMenus();
}

TfrmMain::~TfrmMain() {
  if (m_trayIcon != nullptr) m_trayIcon->hide();
}

void TfrmMain::BuildMenus() {
  // Each action gets an object name, so it can be found with findChild.
  const auto action = [this](const QString& text, const char* name) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  m_aViewLogs = action(QStringLiteral("Просмотр Log-файлов..."), "AViewLogs");
  m_aViewLogs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(m_aViewLogs, &QAction::triggered, this, [this] { OpenFolder(QString::fromStdString(m_log.Folder())); });
  m_aExit = action(QStringLiteral("Выход"), "AExit");
  m_aExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(m_aExit, &QAction::triggered, this, [this] { Exit(); });
  m_aSettings = action(QStringLiteral("Настройки..."), "ASettings");
  m_aSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  m_aSettings->setToolTip(QStringLiteral("Настройки программы"));
  m_aSettings->setStatusTip(QStringLiteral("Настройки программы"));
  connect(m_aSettings, &QAction::triggered, this, [this] { ShowSettings(); });
  m_aHelp = action(QStringLiteral("Справка..."), "AHelp");
  m_aHelp->setShortcut(QKeySequence(Qt::Key_F1));
  connect(m_aHelp, &QAction::triggered, this, [this] { ShowHelp(); });
  m_aSite = action(QStringLiteral("Сайт программы..."), "ASite");
  connect(m_aSite, &QAction::triggered, this, [] { OpenWebPage(QString::fromStdString(ProductWebAddress())); });
  m_aAbout = action(QStringLiteral("О программе..."), "AAbout");
  // A replaceable hook; by default it shows the about box for this executable.
  OnAbout = [this] { ShowAboutBox(this, QCoreApplication::applicationFilePath()); };
  connect(m_aAbout, &QAction::triggered, this, [this] {
    if (OnAbout) OnAbout();
  });

  QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
  file->setToolTipsVisible(true);
  file->addAction(m_aViewLogs);
  file->addSeparator();
  file->addAction(m_aExit);
  menuBar()->addAction(m_aSettings);

  // "Помощь" sits at the right end of the menu bar.
  auto* helpBar = new QMenuBar(menuBar());
  QMenu* help = helpBar->addMenu(QStringLiteral("Помощь"));
  help->addAction(m_aHelp);
  help->addAction(m_aSite);
  help->addSeparator();
  help->addAction(m_aAbout);
  menuBar()->setCornerWidget(helpBar, Qt::TopRightCorner);
  // Shortcuts of the corner bar work while the window has the focus.
  addAction(m_aHelp);

  // Built here but attached to the tray icon only in Start.
  m_trayMenu = new QMenu(this);
  QAction* restore = m_trayMenu->addAction(QStringLiteral("Развернуть"));
  connect(restore, &QAction::triggered, this, [this] { ShowFromTray(); });
  QAction* settings = m_trayMenu->addAction(QStringLiteral("Настройки"));
  connect(settings, &QAction::triggered, this, [this] { ShowSettings(); });
  QAction* exit = m_trayMenu->addAction(QStringLiteral("Выход"));
  connect(exit, &QAction::triggered, this, [this] { Exit(); });
}

void TfrmMain::Start(TWatchdogMonitor::TLoadReader load) {
  // A given reader wins; otherwise the form owns a TCpuUsage and measures CPU usage itself.
  if (load) {
    m_load = std::move(load);
  } else {
    m_cpuUsage = std::make_unique<TCpuUsage>();
    m_load = [this] { return m_cpuUsage->GetUsage(); };
  }

  // The tray icon exists only after Start, which is why the destructor and Exit check it for null.
  m_trayIcon = new QSystemTrayIcon(WatchdogIcon(), this);
  m_trayIcon->setToolTip(QStringLiteral("Watchdog"));
  m_trayIcon->setContextMenu(m_trayMenu);
  connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) ShowFromTray();
  });
  m_trayIcon->show();

  // Settings are loaded before RestartTimers, which reads the interval from them.
  LoadSettings();
  m_log.WriteLog("Watchdog started");
  RestartTimers();
  m_monitor.Reset();
}

void TfrmMain::LoadSettings() {
  const TWatchdogSettings settings = ReadWatchdogSettings(WatchdogSettingsFile(m_programFolder.toStdString()));
  m_monitor.SetSettings(settings);
  m_log.SetLogging(settings.log);
  if (OnSettingsApplied) OnSettingsApplied(settings);
}

bool TfrmMain::SaveSettings(int* error) {
  // ApplySettings passes the code left in error to strerror.
  return WriteWatchdogSettings(WatchdogSettingsFile(m_programFolder.toStdString()), m_monitor.Settings(), error);
}

void TfrmMain::ApplySettings(const TWatchdogSettings& settings) {
  // The settings take effect before saving, so a failed write does not undo them.
  m_monitor.SetSettings(settings);
  m_log.SetLogging(settings.log);
  if (OnSettingsApplied) OnSettingsApplied(settings);
  int error = 0;
  if (!SaveSettings(&error)) {
    // The new settings act all the same; the user learns they will not
    // survive a restart.
    QMessageBox::critical(this, QStringLiteral("Ошибка"),
                          QStringLiteral("Не удалось записать файл настроек %1: %2")
                              .arg(QString::fromStdString(WatchdogSettingsFile(m_programFolder.toStdString())),
                                   QString::fromLocal8Bit(std::strerror(error))));
  }
  m_log.WriteLog("Settings changed");
  RestartTimers();
  m_monitor.Reset();
}

void TfrmMain::RestartTimers() {
  const std::int64_t interval = m_monitor.CheckIntervalMs();
  // An interval of 0 stops the main timer; QTimer takes an int, so 3,000,000,000 ms is capped to
  // INT_MAX, 2,147,483,647.
  if (interval == 0) {
    m_tmrMain->stop();
  } else {
    m_tmrMain->start(static_cast<int>(std::min<std::int64_t>(interval, INT_MAX)));
  }
  // The time timer starts once and is left running across settings changes.
  if (!m_tmrTime->isActive()) m_tmrTime->start();
}

void TfrmMain::ShowFromTray() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TfrmMain::ShowSettings() {
  // The tray menu stays reachable while the dialog is open: bring that one
  // forward instead of stacking a second.
  if (m_settingsDialog != nullptr) {
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
    return;
  }
  // The modal dialog has the window as parent only while the window is visible; m_settingsDialog
  // points to this stack object until exec returns.
  TfrmSettings dialog(m_monitor.Settings(), m_programFolder, isVisible() ? this : nullptr);
  dialog.OnHelp = [this] { ShowHelp(); };
  m_settingsDialog = &dialog;
  const int result = dialog.exec();
  m_settingsDialog = nullptr;
  // Settings are applied only when the dialog was accepted.
  if (result == QDialog::Accepted) ApplySettings(dialog.Settings());
}

// The page is read-only data: beside the program, or in the data folder of an
// installed one.
void TfrmMain::ShowHelp() {
  OpenWatchdogHelp(QString::fromStdString(ProgramDataFolder(QCoreApplication::applicationDirPath().toStdString())));
}

void TfrmMain::Exit() {
  m_log.WriteLog("Watchdog stopped");
  // Set before quitting, so a close event during shutdown is accepted rather than turned into a
  // hide.
  m_exiting = true;
  m_tmrMain->stop();
  m_tmrTime->stop();
  if (m_trayIcon != nullptr) m_trayIcon->hide();
  QCoreApplication::quit();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (m_exiting) {
    event->accept();
    return;
  }
  // Closing only hides: the watchdog keeps watching from the tray.
  event->ignore();
  hide();
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The hide is deferred with a zero timer, so it runs after the state change has been processed;
  // minimizing thus sends the window to the tray.
  if (event->type() == QEvent::WindowStateChange && isMinimized()) QTimer::singleShot(0, this, [this] { hide(); });
}

}  // namespace norvista
