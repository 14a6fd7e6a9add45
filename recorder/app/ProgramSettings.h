// The recorder's own options, kept in norvista.ini in the program folder
// (section "main"): whether to start the watchdog program and whether to
// start hidden in the notification area. Read once at start-up; the settings
// dialog changes them and writes them back at once. They act at the next
// start. Also starting the watchdog program at start-up.
//
// Free functions and a plain value type, any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "recorder/web/WebSettings.h"

namespace norvista {

inline constexpr const char* kProgramSettingsFile = "norvista.ini";
inline constexpr const char* kProgramSettingsSection = "main";
// The watchdog program, beside the recorder's own program file.
inline constexpr const char* kWatchdogProgram = "norvista-watchdog";

struct TProgramSettings {
  bool watchdog = false;     // key Watchdog
  bool hideOnStart = false;  // key HideOnStart
};

std::string ProgramSettingsPath(const std::string& programFolder);

// Both options; false for a missing file, key or unreadable value. Any
// integer other than 0 reads as on.
TProgramSettings LoadProgramSettings(const std::string& programFolder);

// Writes both options as 1 or 0. False with the system's reason in `error`
// when the file could not be written.
bool SaveProgramSettings(const std::string& programFolder, const TProgramSettings& settings, std::string* error);

// The web access, section "Web": Enabled (0/1, off by default), Address
// (127.0.0.1), Port (8080), Certificate and Key (PEM files; HTTPS when both
// are named), UsersFile (web-users), SessionMinutes (60), MaxConnections
// (512). Relative file names are taken in the program folder; the users
// file's name comes back whole in `usersFile`.
inline constexpr const char* kWebSettingsSection = "Web";
web::TWebSettings LoadWebSettings(const std::string& programFolder);

// Starts the watchdog program from `programDir` (no arguments, not waited
// for) unless a process of that program name already runs, from any folder.
// A missing program or a failed start is silently ignored: false then, and
// also when one already runs. `isRunning` is the process check (tests
// replace it).
bool StartWatchdogIfNotRunning(const std::string& programDir,
                               const std::function<bool(std::string_view exeName)>& isRunning = {});

}  // namespace norvista
