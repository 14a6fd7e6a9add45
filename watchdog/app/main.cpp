// norvista-watchdog: keeps the recorder (or any program named in its
// settings) alive. It starts in the tray; its settings and log folder live in
// its program folder: the folder of the executable ($XDG_DATA_HOME/norvista
// when installed), unless --home DIR or the NORVISTA_HOME variable names
// another. Its help page is read from beside the executable, or from
// share/norvista when installed.
#include <QApplication>
#include <QSystemTrayIcon>
#include <cstring>
#include <iostream>
#include <string>

#include "common/Clock.h"
#include "common/InstallLayout.h"
#include "common/widgets/UiLanguage.h"
#include "watchdog/app/MainForm.h"
#include "watchdog/app/WatchdogUi.h"
#include "watchdog/core/LinuxSystem.h"

namespace {

const char kUsage[] =
    "Usage: norvista-watchdog [--home DIR]\n"
    "  --home DIR  program folder (watchdog.ini, WatchdogLog/); default: $NORVISTA_HOME, else\n"
    "              ~/.local/share/norvista when installed, else the folder of this program\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace norvista;
  // Help needs no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
  }
  QApplication app(argc, argv);
  // The application's own name; the windows keep their captions as they are.
  QApplication::setApplicationName(QStringLiteral("Velmora Watchdog"));
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's own buttons and choosers speak the program's language.
  LoadQtTranslations(app);
  QApplication::setWindowIcon(WatchdogIcon());

  QString folder;
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--home") && i + 1 < args.size()) {
      folder = args[++i];
      continue;
    }
    std::cerr << "norvista-watchdog: unknown argument " << args[i].toStdString() << "\n" << kUsage;
    return 2;
  }
  if (folder.isEmpty()) folder = qEnvironmentVariable("NORVISTA_HOME");
  if (folder.isEmpty())
    folder = QString::fromStdString(DefaultProgramFolder(QCoreApplication::applicationDirPath().toStdString()));

  TSystemClock clock;
  TLinuxSystem system;
  TfrmMain frmMain(folder, clock, system);
  frmMain.OnSettingsApplied = [&system](const TWatchdogSettings& settings) {
    system.SetRebootCommand(settings.rebootCommand);
  };
  frmMain.Start();
  // Without a tray to live in, the window is the only way in.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) frmMain.show();
  return app.exec();
}
