// The recorder's own options, kept in norvista.ini in the program folder
// (section "main"): whether to start the watchdog program and whether to
// start hidden in the notification area. Read once at start-up; the settings
// dialog changes them and writes them back at once. They act at the next
// start. Also starting the watchdog program at start-up.
//
// Free functions and a plain value type, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "recorder/web/WebSettings.h"

namespace norvista {

inline constexpr const char* kProgramSettingsFile = "norvista.ini";
// The watchdog program, beside the recorder's own program file.
inline constexpr const char* kWatchdogProgram = "norvista-watchdog";

// The options of the section "main". The values given here are what a
// missing file or key reads as.
struct TProgramSettings {
  bool watchdog = false;     // Watchdog
  bool hideOnStart = false;  // HideOnStart
};

// Everything norvista.ini holds: the options, which the settings window
// writes, and the web access's section "Web", which is edited by hand and
// only read (see TWebSettings for its keys and defaults).
struct TProgramFile {
  TProgramSettings program;
  web::TWebSettings web;
};

// One setting of norvista.ini: its place, how its value is written and read,
// and the range it accepts. ProgramSettingsTable() lists every one, in the
// order they are read and written.
struct TProgramSetting {
  enum class TForm {
    Bool,      // 1 or 0; any integer but 0 reads as on
    Integer,   // a decimal number
    Text,      // a line of text
    FileName,  // a file; a relative name is taken in the program folder
  };
  // What a number outside [min, max] reads as.
  enum class TOutside { Default, Nearest };
  using TValue = std::variant<bool, std::int32_t, std::string>;

  std::string_view section;
  std::string_view key;
  TForm form;
  std::string_view unit;  // of a number; empty for none
  std::int32_t min = 0;   // the accepted range of an Integer
  std::int32_t max = 0;
  TOutside outside = TOutside::Default;
  // Read when the key is missing or unreadable, when not the default-made
  // value's own.
  std::optional<std::string_view> fileDefault;
  // Written by the program (the settings window); the rest only read.
  bool written = false;
  // The field the value is applied to and fetched from.
  void (*apply)(TProgramFile& file, const TValue& value) = nullptr;
  TValue (*fetch)(const TProgramFile& file) = nullptr;
};
const std::vector<TProgramSetting>& ProgramSettingsTable();

std::string ProgramSettingsPath(const std::string& programFolder);

// Every setting; a missing file, key or unreadable value reads as its
// default. Relative file names come back taken in the program folder (the
// users file's name whole in `usersFile`).
TProgramFile LoadProgramFile(const std::string& programFolder);
TProgramSettings LoadProgramSettings(const std::string& programFolder);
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
