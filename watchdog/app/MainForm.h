// `TfrmMain`, the watchdog's small main window ("Watchdog") and its tray
// icon. It owns the monitor with its two timers, the processor-load meter
// and the daily log, reads and writes `watchdog.ini`, and opens the settings
// dialog. The window starts hidden (the program lives in the tray);
// minimising or closing it only hides it, and only "Выход" ends the program.
//
// Qt user-interface thread only. Borrows the clock and the system, which
// must outlive it; its widgets are owned by it.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "watchdog/core/CpuUsage.h"
#include "watchdog/core/WatchdogLog.h"
#include "watchdog/core/WatchdogMonitor.h"
#include "watchdog/core/WatchdogSettings.h"
#include "watchdog/core/WatchdogSystem.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace norvista {

class TfrmMain : public QMainWindow {
 public:
  static constexpr int kTimeTimerMs = 500;

  // `programFolder` holds watchdog.ini, WatchdogLog/ and the help page.
  TfrmMain(QString programFolder, const TClock& clock, TWatchdogSystem& system, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The rest of start-up: the meter, the tray icon, the settings, the first
  // log line and the timers. `load` replaces the meter (tests).
  void Start(TWatchdogMonitor::TLoadReader load = {});

  // Reads watchdog.ini into the monitor (and the log switch).
  void LoadSettings();
  // Writes the monitor's settings to watchdog.ini; false (with the system's
  // error number in `error`) when the file could not be written.
  bool SaveSettings(int* error = nullptr);
  // What confirming the settings dialog does: take the settings, write the
  // file, log "Settings changed", restart the timers and counters.
  void ApplySettings(const TWatchdogSettings& settings);

  // Shows the window from the tray: restored, raised and activated.
  void ShowFromTray();
  // Opens the settings dialog.
  void ShowSettings();
  // "Выход": logs "Watchdog stopped" and ends the program.
  void Exit();

  TWatchdogMonitor& Monitor() { return m_monitor; }
  TWatchdogLog& Log() { return m_log; }
  const QString& ProgramFolder() const { return m_programFolder; }
  QTimer* CheckTimer() const { return m_tmrMain; }
  QSystemTrayIcon* TrayIcon() const { return m_trayIcon; }

  // Called whenever settings take effect (read at start or confirmed); the
  // program hands the reboot command on to the system here.
  std::function<void(const TWatchdogSettings&)> OnSettingsApplied;
  // Shows the about box of the running program (replaceable for tests).
  std::function<void()> OnAbout;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildMenus();
  void RestartTimers();
  void ShowHelp();

  QString m_programFolder;
  const TClock& m_clock;
  TWatchdogLog m_log;
  std::unique_ptr<TCpuUsage> m_cpuUsage;
  TWatchdogMonitor::TLoadReader m_load;
  TWatchdogMonitor m_monitor;
  bool m_exiting = false;
  QWidget* m_settingsDialog = nullptr;  // while it is open

  QTimer* m_tmrMain = nullptr;
  QTimer* m_tmrTime = nullptr;
  QSystemTrayIcon* m_trayIcon = nullptr;
  QMenu* m_trayMenu = nullptr;
  QAction* m_aViewLogs = nullptr;
  QAction* m_aExit = nullptr;
  QAction* m_aSettings = nullptr;
  QAction* m_aHelp = nullptr;
  QAction* m_aSite = nullptr;
  QAction* m_aAbout = nullptr;
};

}  // namespace norvista
