/*
 * Turns the recorder's argument list into a TAppOptions value, picks the program folder, supplies
 * the usage text and tells whether a display is there. Parsing stops at the first bad argument and
 * leaves a message in error. Later mode options replace earlier ones, because each one sets
 * options.mode directly.
 */
#include "recorder/app/AppOptions.h"

#include <cstdlib>
#include <exception>

#include "common/InstallLayout.h"

namespace norvista {

bool ParseAppOptions(const std::vector<std::string>& args, TAppOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument as this option's value and advances i past it, so the loop does not
    // read that value as an option. At the end of the list it sets the error instead.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--headless") {
      options.mode = TAppMode::Headless;
    } else if (arg == "--demo") {
      options.mode = TAppMode::Demo;
    } else if (arg == "--no-splash") {
      options.noSplash = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--add-web-user") {
      if (!value(options.webUser)) return false;
      // The mode is set after the name is read, so a later --headless or --demo still wins over
      // it.
      options.mode = TAppMode::AddWebUser;
    } else if (arg == "--home") {
      if (!value(options.home)) return false;
      if (options.home.empty()) {
        error = "--home needs a folder";
        return false;
      }
    } else if (arg == "--stats" || arg == "--seconds") {
      if (!value(text)) return false;
      try {
        std::size_t used = 0;
        if (arg == "--stats") {
          // Both the number and how much of the text it used are checked: "5x" parses as 5 with
          // used equal to 1, not 2, and is rejected. Range errors from stoi or stod derive from
          // std::exception and reach the same message.
          const int n = std::stoi(text, &used);
          if (n <= 0 || used != text.size()) throw std::exception();
          options.statsSeconds = n;
        } else {
          const double s = std::stod(text, &used);
          // Written as !(s > 0) so that NaN, for which every comparison is false, is refused along
          // with zero and negative values.
          if (!(s > 0) || used != text.size()) throw std::exception();
          options.seconds = s;
        }
      } catch (const std::exception&) {
        error = arg + " needs a positive number, not \"" + text + "\"";
        return false;
      }
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

std::string ResolveProgramFolder(const std::string& home, const std::string& programDir) {
  // An explicit --home wins, then a non-empty NORVISTA_HOME, then the install-dependent default;
  // an empty variable counts as unset.
  if (!home.empty()) return home;
  const char* env = std::getenv("NORVISTA_HOME");
  if (env != nullptr && *env != '\0') return env;
  return DefaultProgramFolder(programDir);
}

std::string AppUsage() {
  return "Usage: norvista [--home DIR] [--no-splash] [--seconds S]\n"
         "       norvista --headless [--home DIR] [--stats N] [--seconds S]\n"
         "       norvista --demo [--home DIR] [--no-splash] [--seconds S]\n"
         "       norvista --add-web-user NAME [--home DIR]\n"
         "  (none)       the recorder's window with the cameras of DIR/cfg/IPCams/*.cam\n"
         "  --headless   record those cameras without a window\n"
         "  --demo       the same with a built-in demo camera (default DIR: ./demo-home):\n"
         "               in the window when a display is there, else headless\n"
         "  --home DIR   program folder (default: NORVISTA_HOME, else ~/.local/share/norvista\n"
         "               when installed, else the program's folder)\n"
         "  --no-splash  open the window without the splash\n"
         "  --stats N    print a line per camera every N seconds (headless)\n"
         "  --seconds S  end the program after S seconds\n"
         "  --add-web-user NAME\n"
         "               ask twice for NAME's password for the web access and keep its\n"
         "               hash in the users file (DIR/web-users unless norvista.ini names one)\n"
         "SIGINT or SIGTERM ends the program after closing every scene.\n"
         "One copy runs per program folder: another one started on it ends with status 3.\n";
}

bool DisplayAvailable() {
  // Any one non-empty variable is enough; QT_QPA_PLATFORM counts as well, so a chosen Qt platform
  // such as offscreen also passes as a display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace norvista
