// The recorder's command line: which mode runs (the window, headless or the
// demo camera), the program folder, and the numbers each mode takes, apart
// from main() so the reading can be tested.
//
// Any thread; the functions keep no state.
#pragma once

#include <string>
#include <vector>

namespace norvista {

enum class TAppMode { Window, Headless, Demo, AddWebUser };

struct TAppOptions {
  TAppMode mode = TAppMode::Window;
  std::string home;       // --home DIR; empty when not given
  int statsSeconds = 0;   // --stats N; 0: no statistics lines
  double seconds = 0;     // --seconds S; 0: until "Выход" or a signal
  bool noSplash = false;  // --no-splash: the window comes without the splash
  bool help = false;
  std::string webUser;  // --add-web-user NAME: set that web user's password and end
};

// Reads the arguments (without the program name). False with a message in
// `error` on an unknown option or an unusable value.
bool ParseAppOptions(const std::vector<std::string>& args, TAppOptions& options, std::string& error);

// The program folder: `home` when given, else the NORVISTA_HOME variable
// when set and not empty, else the default for the executable's folder
// `programDir`: $XDG_DATA_HOME/norvista for an installed program (created
// on first start), `programDir` itself for one run from its build tree (see
// common/InstallLayout.h).
std::string ResolveProgramFolder(const std::string& home, const std::string& programDir);

std::string AppUsage();

// True when a window can be shown: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set and not empty.
bool DisplayAvailable();

}  // namespace norvista
