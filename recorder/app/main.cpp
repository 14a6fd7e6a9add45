// norvista: the recorder. Without options it opens its window with the
// cameras of the program folder; --headless records them without a window;
// --demo runs a built-in fake camera, in the window when there is a display
// and headless otherwise. SIGINT or SIGTERM shuts it down, closing every
// scene.
#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "recorder/app/AppOptions.h"
#include "recorder/app/DemoCamera.h"
#include "recorder/app/DesktopApp.h"
#include "recorder/app/HeadlessRunner.h"
#include "recorder/app/ProgramSettings.h"
#include "recorder/app/SignalWatcher.h"
#include "recorder/app/SingleRun.h"
#include "recorder/web/WebUsers.h"

namespace {

int RunHeadlessProgram(int& argc, char** argv, const norvista::TAppOptions& options) {
  using namespace norvista;
  QCoreApplication app(argc, argv);
  TSystemClock clock;
  std::unique_ptr<TDemoCamera> demo;
  const std::string folder =
      options.mode == TAppMode::Demo
          ? (options.home.empty() ? std::string("demo-home") : options.home)
          : ResolveProgramFolder(options.home, QCoreApplication::applicationDirPath().toStdString());
  // The same guard as the window's: one copy per program folder, with a
  // window or without. Held until the cameras are down.
  TSingleRun guard(folder);
  if (guard.Acquire() == TSingleRun::TGuard::Taken) {
    std::cerr << guard.InUseMessage() << std::endl;
    return TSingleRun::kExitInUse;
  }
  int statsSeconds = options.statsSeconds;
  if (options.mode == TAppMode::Demo) {
    demo = StartDemoCamera(folder, clock);
    if (!demo) return 1;
    statsSeconds = 1;
  }

  TSignalWatcher watcher;
  if (!watcher.Ok()) {
    std::cerr << "norvista: cannot watch for termination signals\n";
    return 1;
  }
  THeadlessRunner runner(folder, clock, std::cout);
  runner.EnableWeb(LoadWebSettings(folder));
  runner.SetSyncSeconds(LoadProgramSettings(folder).syncSeconds);
  runner.OnShutdown = [] { QCoreApplication::quit(); };
  watcher.OnSignal = [&](int) { runner.Shutdown(); };
  if (options.seconds > 0) QTimer::singleShot(static_cast<int>(options.seconds * 1000), [&] { runner.Shutdown(); });

  const int count = runner.Start(statsSeconds);
  std::cout << "norvista: " << count << " camera(s) from " << runner.CameraFolder() << std::endl;
  const int code = app.exec();
  runner.Shutdown();
  return code;
}

// One line from standard input; without echo when it is a terminal.
bool ReadSecretLine(const char* prompt, std::string& line) {
  std::cerr << prompt << std::flush;
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  return ok;
}

// --add-web-user NAME: the password twice, then the users file.
int AddWebUser(const norvista::TAppOptions& options, const std::string& programDir) {
  using namespace norvista;
  if (!web::ValidUserName(options.webUser)) {
    std::cerr << "norvista: a web user name is 1 to 64 of A-Z a-z 0-9 . _ -\n";
    return 2;
  }
  const std::string folder = ResolveProgramFolder(options.home, programDir);
  const std::string usersFile = LoadWebSettings(folder).usersFile;
  std::string first, second;
  if (!ReadSecretLine("Password: ", first) || !ReadSecretLine("Password again: ", second)) {
    std::cerr << "norvista: no password given\n";
    return 1;
  }
  if (first != second) {
    std::cerr << "norvista: the passwords differ\n";
    return 1;
  }
  if (first.size() < 8) {
    std::cerr << "norvista: a password needs at least 8 characters\n";
    return 1;
  }
  if (const TStatus status = web::SetUserPassword(usersFile, options.webUser, first); !status) {
    std::cerr << "norvista: " << status.Message() << "\n";
    return 1;
  }
  std::cout << "norvista: web user " << options.webUser << " saved in " << usersFile << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace norvista;
  // A write past a file size limit (ulimit -f, a quota set that way) must
  // fail like a full disk, with the scene cut back to its last whole frame,
  // instead of ending the program and every camera's recording with it.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  TAppOptions options;
  std::string error;
  if (!ParseAppOptions(args, options, error)) {
    std::cerr << "norvista: " << error << "\n" << AppUsage();
    return 2;
  }
  if (options.help) {
    std::cout << AppUsage();
    return 0;
  }
  if (options.mode == TAppMode::AddWebUser) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string programDir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(".");
    programDir = programDir.substr(0, programDir.find_last_of('/'));
    return AddWebUser(options, programDir);
  }
  if (options.mode == TAppMode::Window && !DisplayAvailable()) {
    std::cerr << "norvista: no display for the window (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); "
                 "start it with --headless to record without one\n";
    return 2;
  }
  if (options.mode == TAppMode::Window || (options.mode == TAppMode::Demo && DisplayAvailable()))
    return RunWindowProgram(argc, argv, options);
  return RunHeadlessProgram(argc, argv, options);
}
