// The recorder's own options, kept in norvista.ini in the program folder
// (section "main"): whether to start the watchdog program, whether to
// start hidden in the notification area, and how often scenes are synced to
// the disk. Read once at start-up; the settings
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
// The watchdog program, beside the recorder's own program file.
inline constexpr const char* kWatchdogProgram = "norvista-watchdog";

// The options of the section "main"; the values given here are what a
// missing file, key or unreadable value reads as.
struct TProgramSettings {
  bool watchdog = false;
  bool hideOnStart = false;
  // "SyncSeconds", edited by hand and only read: the open scenes are synced
  // to the disk at most this many seconds apart, so a power cut loses at
  // most that much of each; 0 leaves it to the system (a power cut may then
  // lose the last half minute or more). A number outside 0..3600, or text,
  // reads as the default.
  int syncSeconds = 2;
};

// The keys, their forms, ranges and defaults are one table in
// ProgramSettings.cpp, which reading and writing walk.
std::string ProgramSettingsPath(const std::string& programFolder);

// The options. Any integer other than 0 reads as on.
TProgramSettings LoadProgramSettings(const std::string& programFolder);

// The web access, section "Web" (see TWebSettings), edited by hand and only
// read. Relative file names are taken in the program folder; the users
// file's name comes back whole in `usersFile`.
web::TWebSettings LoadWebSettings(const std::string& programFolder);

// Writes the options as 1 or 0, keeping the rest of the file. False with the
// system's reason in `error` when the file could not be written.
bool SaveProgramSettings(const std::string& programFolder, const TProgramSettings& settings, std::string* error);

// Starts the watchdog program from `programDir` (no arguments, not waited
// for) unless a process of that program name already runs, from any folder.
// A missing program or a failed start is silently ignored: false then, and
// also when one already runs. `isRunning` is the process check (tests
// replace it).
bool StartWatchdogIfNotRunning(const std::string& programDir,
                               const std::function<bool(std::string_view exeName)>& isRunning = {});

}  // namespace norvista
