// The watchdog's settings: what to watch (program file, window title,
// process name), how often, and when to restart the program or the
// computer. They live in `watchdog.ini` in the watchdog's program folder,
// section `setup`, Windows-1251 on disk like every settings file.
//
// Plain value type and free functions; any thread, one file access per call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvista {

// What the periodic rule waits for.
enum TPeriodicalRestartType : std::int32_t {
  prtEveryHours = 1,       // every `EveryHour` hours
  prtEveryDays = 2,        // every `EveryDay` days
  prtEveryDayOfWeek = 3,   // on the weekday `EveryDayOfWeek`
  prtEveryDayOfMonth = 4,  // on the day `EveryDayOfMonth` of a month
};

struct TWatchdogSettings {
  // The command that reboots the computer, split into words like a shell
  // would (quotes keep blanks) but run without one.
  static constexpr const char* kDefaultRebootCommand = "systemctl reboot";

  // The values given here are what a missing key reads as; the keys, forms,
  // units and the window's ranges are the table in WatchdogSettings.cpp.
  bool log = true;
  std::string path;                    // program file to start
  std::string windowName;              // exact title of the main window
  std::string procName;                // executable file name
  std::int32_t checkInterval = 10000;  // absolute value used, 0 stops the checks
  bool restartProgramIfNotResponding = false;
  std::int32_t programNotRespondingCount = 20;
  bool restartCompIfNotResponding = false;
  std::int32_t computerNotRespondingCount = 20;
  bool restartProgramIfMaxCpuUsage = false;
  bool restartCompIfMaxCpuUsage = false;
  std::int32_t maxCpuUsage = 98;
  std::int32_t maxCpuUsageCount = 20;
  bool periodicalRestartProgram = false;
  bool periodicalRestartComp = false;
  std::int32_t periodicalRestartType = prtEveryHours;
  std::int32_t everyHour = 24;
  std::int32_t everyDay = 1;
  std::int32_t everyDayOfWeek = 1;  // 0 Monday ... 6 Sunday
  std::int32_t everyDayOfMonth = 1;
  std::string rebootCommand = kDefaultRebootCommand;

  bool operator==(const TWatchdogSettings&) const = default;
};

// One setting of watchdog.ini: its key, how its value is written and read,
// the unit of a number, and the range the settings window offers for it.
// What a missing or unreadable key reads as is the default-made value's
// (TWatchdogSettings above).
struct TWatchdogSetting {
  enum class TForm {
    Bool,     // 1 or 0; any number but 0 reads as on (the log switch)
    Flag,     // 1 or 0; on only for exactly 1 (the restart rules)
    Integer,  // a decimal number, not limited when read
    Text,     // a line of text; line breaks are written as blanks
  };

  std::string_view key;
  TForm form;
  std::string_view unit;  // of a number; empty for none
  // The field: `onOff` for Bool and Flag, `number` for Integer, `text` for
  // Text.
  bool TWatchdogSettings::*onOff = nullptr;
  std::int32_t TWatchdogSettings::*number = nullptr;
  std::string TWatchdogSettings::*text = nullptr;
  // The range the settings window offers, in the unit it shows: the number
  // in the file divided by `perShown`.
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::int32_t perShown = 1;

  bool InRange(std::int32_t shown) const { return shown >= min && shown <= max; }
  // A number of the file as the window shows it, brought into the range.
  std::int32_t Shown(std::int32_t stored) const;
  // A number the window shows as the file keeps it.
  std::int32_t Stored(std::int32_t shown) const { return shown * perShown; }
};

// The row of a number's field.
const TWatchdogSetting& WatchdogSettingOf(std::int32_t TWatchdogSettings::*number);

// `folder`/watchdog.ini.
std::string WatchdogSettingsFile(const std::string& folder);

// Reads the file; a missing or unreadable file, and every missing or
// unreadable key, gives the default. Values are not limited to any range.
// The restart flags are on only when the stored number is exactly 1; `Log`
// is on for any number but 0.
TWatchdogSettings ReadWatchdogSettings(const std::string& file);

// Writes every key in one rewrite of the file, keeping lines it does not
// know. False with the system's error number in `error` when the file could
// not be written.
bool WriteWatchdogSettings(const std::string& file, const TWatchdogSettings& settings, int* error = nullptr);

}  // namespace norvista
