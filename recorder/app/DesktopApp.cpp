#include "recorder/app/DesktopApp.h"

#include <QApplication>
#include <QTimer>
#include <iostream>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/widgets/UiLanguage.h"
#include "recorder/app/AppIcons.h"
#include "recorder/app/DemoCamera.h"
#include "recorder/app/MainWindow.h"
#include "recorder/app/ProgramSettings.h"
#include "recorder/app/ProgressForm.h"
#include "recorder/app/SignalWatcher.h"
#include "recorder/app/SingleRun.h"
#include "recorder/app/SplashForm.h"
#include "recorder/app/dialogs/CamPropForm.h"
#include "recorder/app/dialogs/NewCamForm.h"
#include "recorder/camera/view/CamViewWidget.h"
#include "recorder/control/SdlJoystick.h"

namespace norvista {

int RunWindowProgram(int& argc, char** argv, const TAppOptions& options) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("norvista");
  QGuiApplication::setDesktopFileName("norvista");
  // The window hides into the notification area; only "Выход" ends the run.
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's own buttons and choosers speak the program's language.
  LoadQtTranslations(app);

  const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
  const std::string programFile = QCoreApplication::applicationFilePath().toStdString();
  const std::string folder = options.mode == TAppMode::Demo
                                 ? (options.home.empty() ? std::string("demo-home") : options.home)
                                 : ResolveProgramFolder(options.home, programDir);

  // A copy already running on this program folder (with its window or
  // headless) is asked to come forward; this one ends at once, having read
  // and written nothing. The answer may not come in time (that copy is
  // busy): this one ends all the same, since the lock says the other lives.
  // Where no lock can be made, an answer is the only sign there is.
  TSingleRun guard(folder);
  const TSingleRun::TGuard held = guard.Acquire();
  const bool answered = held != TSingleRun::TGuard::Held && guard.CheckAndActivate(0);
  if (held == TSingleRun::TGuard::Taken || answered) {
    std::cerr << guard.InUseMessage() << std::endl;
    return TSingleRun::kExitInUse;
  }

  TSystemClock clock;
  std::unique_ptr<TDemoCamera> demo;
  if (options.mode == TAppMode::Demo) {
    demo = StartDemoCamera(folder, clock);
    if (!demo) return 1;
  }

  TProgramSettings settings = LoadProgramSettings(folder);
  if (settings.watchdog) StartWatchdogIfNotRunning(programDir);
  QApplication::setWindowIcon(ProgramIcon());
  if (!options.noSplash) ShowSplashAndWait();

  TfrmProgress progress;
  TMainWindowSetup setup;
  setup.programFolder = folder;
  setup.programFile = programFile;
  setup.programDir = programDir;
  setup.clock = &clock;
  setup.settings = &settings;
  setup.guard = &guard;
  setup.progress = &progress;
  // Both outlive the window and its cameras.
  TSdlJoystick joystick;
  TMessageBoxAsker asker;
  TfrmMain window(setup);
  window.Cameras().SetJoystick(&joystick);
  window.RunAddCamDialog = [&window, &asker](TIPCam2&, QWidget* parent) {
    return RunNewCamDialog(window.Cameras().ProgramFolder(), window.Cameras().Clock(), asker, parent);
  };
  window.RunCamPropDialog = [&window, &asker](TIPCam2& camera, const QString& caption, QWidget* parent) {
    auto nameTaken = [&window, &camera](const std::string& name) {
      const TIPCam2* other = window.Cameras().Find(name);
      return other != nullptr && other != &camera;
    };
    auto hideDisplay = [&window, &camera] {
      if (TCamViewWidget* view = window.ViewOf(camera)) view->hide();
    };
    return norvista::RunCamPropDialog(camera, window.Cameras().ProgramFolder(), caption, nameTaken, asker, parent,
                                      hideDisplay);
  };
  window.OnClosed = [] { QCoreApplication::quit(); };

  TSignalWatcher watcher;
  if (watcher.Ok()) watcher.OnSignal = [&window](int) { window.ExecExit(); };
  if (options.seconds > 0)
    QTimer::singleShot(static_cast<int>(options.seconds * 1000), &window, [&window] { window.ExecExit(); });
  // Should the loop end some other way (the session ends), the cameras still
  // go down in order.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&window] { window.Shutdown(); });

  std::cout << "norvista: " << window.Cameras().Count() << " camera(s) from " << window.Cameras().CameraFolder()
            << std::endl;
  // The demo opens on its camera's live picture.
  if (demo) window.SelectRow(0);
  window.ShowAtStart();
  return app.exec();
}

}  // namespace norvista
