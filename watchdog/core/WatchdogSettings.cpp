#include "watchdog/core/WatchdogSettings.h"

#include <optional>
#include <string_view>

#include "common/Codepage.h"
#include "common/FilesUtils.h"
#include "common/IniDocument.h"
#include "common/TextUtils.h"

namespace norvista {

namespace {

constexpr std::string_view kSection = "setup";

class TReader {
 public:
  explicit TReader(const std::string& file) {
    // An unreadable file reads as an empty one: every key its default.
    if (!TIniDocument::Load(file, m_doc)) m_doc = TIniDocument();
  }

  std::string String(std::string_view key, std::string_view def) const {
    const std::optional<std::string> value = m_doc.Value(kSection, key);
    return value ? Cp1251ToUtf8(*value) : std::string(def);
  }
  std::int32_t Integer(std::string_view key, std::int32_t def) const { return StrToIntDef(String(key, ""), def); }
  // The restart flags: on only for exactly 1.
  bool Flag(std::string_view key, bool def) const { return SettingToBool(Integer(key, BoolToSetting(def))); }
  // An INI boolean: any number but 0 is on.
  bool Bool(std::string_view key, bool def) const { return Integer(key, def ? 1 : 0) != 0; }

 private:
  TIniDocument m_doc;
};

// A value as one line of the file: Windows-1251, line breaks as blanks.
std::string ToFile(std::string_view utf8) {
  std::string bytes = Utf8ToCp1251(utf8);
  for (char& c : bytes)
    if (c == '\r' || c == '\n') c = ' ';
  return bytes;
}

}  // namespace

std::string WatchdogSettingsFile(const std::string& folder) { return folder + "/watchdog.ini"; }

TWatchdogSettings ReadWatchdogSettings(const std::string& file) {
  const TReader ini(file);
  const TWatchdogSettings def;
  TWatchdogSettings s;
  s.log = ini.Bool("Log", def.log);
  s.path = ini.String("path", def.path);
  s.windowName = ini.String("WindowName", def.windowName);
  s.procName = ini.String("ProcName", def.procName);
  s.checkInterval = ini.Integer("CheckInterval", def.checkInterval);
  s.restartProgramIfNotResponding = ini.Flag("RestartProgramIfNotResponding", def.restartProgramIfNotResponding);
  s.programNotRespondingCount = ini.Integer("ProgramNotRespondingCount", def.programNotRespondingCount);
  s.restartCompIfNotResponding = ini.Flag("RestartCompIfNotResponding", def.restartCompIfNotResponding);
  s.computerNotRespondingCount = ini.Integer("ComputerNotRespondingCount", def.computerNotRespondingCount);
  s.restartProgramIfMaxCpuUsage = ini.Flag("RestartProgramIfMaxCpuUsage", def.restartProgramIfMaxCpuUsage);
  s.restartCompIfMaxCpuUsage = ini.Flag("RestartCompIfMaxCpuUsage", def.restartCompIfMaxCpuUsage);
  s.maxCpuUsage = ini.Integer("MaxCpuUsage", def.maxCpuUsage);
  s.maxCpuUsageCount = ini.Integer("MaxCpuUsageCount", def.maxCpuUsageCount);
  s.periodicalRestartProgram = ini.Flag("PeriodicalRestartProgram", def.periodicalRestartProgram);
  s.periodicalRestartComp = ini.Flag("PeriodicalRestartComp", def.periodicalRestartComp);
  s.periodicalRestartType = ini.Integer("PeriodicalRestartType", def.periodicalRestartType);
  s.everyHour = ini.Integer("EveryHour", def.everyHour);
  s.everyDay = ini.Integer("EveryDay", def.everyDay);
  s.everyDayOfWeek = ini.Integer("EveryDayOfWeek", def.everyDayOfWeek);
  s.everyDayOfMonth = ini.Integer("EveryDayOfMonth", def.everyDayOfMonth);
  s.rebootCommand = ini.String("RebootCommand", def.rebootCommand);
  return s;
}

bool WriteWatchdogSettings(const std::string& file, const TWatchdogSettings& s, int* error) {
  TIniDocument doc;
  int loadError = 0;
  // Never replace a file that exists but could not be read.
  if (!TIniDocument::Load(file, doc, &loadError)) {
    if (error) *error = loadError;
    return false;
  }
  const auto text = [&](std::string_view key, std::string_view value) { doc.SetValue(kSection, key, ToFile(value)); };
  const auto number = [&](std::string_view key, std::int64_t value) { text(key, IntToStr(value)); };
  const auto flag = [&](std::string_view key, bool value) { number(key, BoolToSetting(value)); };
  flag("Log", s.log);
  text("path", s.path);
  text("WindowName", s.windowName);
  text("ProcName", s.procName);
  number("CheckInterval", s.checkInterval);
  flag("RestartProgramIfNotResponding", s.restartProgramIfNotResponding);
  number("ProgramNotRespondingCount", s.programNotRespondingCount);
  flag("RestartCompIfNotResponding", s.restartCompIfNotResponding);
  number("ComputerNotRespondingCount", s.computerNotRespondingCount);
  flag("RestartProgramIfMaxCpuUsage", s.restartProgramIfMaxCpuUsage);
  flag("RestartCompIfMaxCpuUsage", s.restartCompIfMaxCpuUsage);
  number("MaxCpuUsage", s.maxCpuUsage);
  number("MaxCpuUsageCount", s.maxCpuUsageCount);
  flag("PeriodicalRestartProgram", s.periodicalRestartProgram);
  flag("PeriodicalRestartComp", s.periodicalRestartComp);
  number("PeriodicalRestartType", s.periodicalRestartType);
  number("EveryHour", s.everyHour);
  number("EveryDay", s.everyDay);
  number("EveryDayOfWeek", s.everyDayOfWeek);
  number("EveryDayOfMonth", s.everyDayOfMonth);
  text("RebootCommand", s.rebootCommand);
  return doc.Save(file, error);
}

}  // namespace norvista
