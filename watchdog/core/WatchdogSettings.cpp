/*
 * Reads and writes watchdog.ini through one table, kTable. Each row ties a key to a field of
 * TWatchdogSettings by member pointer, and to a form that decides how the value is parsed and
 * written. ReadWatchdogSettings walks the table over a TReader and passes each field's
 * default-made value as the fallback. WriteWatchdogSettings loads the existing document, sets each
 * key in table order and saves it once. The settings window takes its ranges and unit conversion
 * from the same rows through WatchdogSettingOf and Shown.
 */
#include "watchdog/core/WatchdogSettings.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <optional>
#include <string_view>

#include "common/Codepage.h"
#include "common/FilesUtils.h"
#include "common/IniDocument.h"
#include "common/TextUtils.h"

namespace norvista {

namespace {

// Every key is read and written in this one section.
constexpr std::string_view kSection = "setup";

class TReader {
 public:
  explicit TReader(const std::string& file) {
    // An unreadable file reads as an empty one: every key its default.
    if (!TIniDocument::Load(file, m_doc)) m_doc = TIniDocument();
  }

  std::string String(std::string_view key, std::string_view def) const {
    // File text is Windows-1251 and is converted here. The default is already UTF-8 and is
    // returned as it is.
    const std::optional<std::string> value = m_doc.Value(kSection, key);
    return value ? Cp1251ToUtf8(*value) : std::string(def);
  }
  // Numbers go through the text form, so a missing key and an unreadable number both end at def,
  // as ReadWatchdogSettings promises.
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
  // The value is converted first and cleaned afterwards. A line break left in the value would end
  // the key's line and start a stray one.
  std::string bytes = Utf8ToCp1251(utf8);
  for (char& c : bytes)
    if (c == '\r' || c == '\n') c = ' ';
  return bytes;
}

using TForm = TWatchdogSetting::TForm;
using S = TWatchdogSettings;

// Each builder fills only the member pointer its form uses and leaves the other two nullptr.
// Reading and writing pick the pointer by form, so the null ones are never dereferenced.
constexpr TWatchdogSetting OnOff(std::string_view key, TForm form, bool S::*field) {
  return {.key = key, .form = form, .unit = {}, .onOff = field};
}
// perShown defaults to 1, so the window shows the number as stored.
constexpr TWatchdogSetting Number(std::string_view key, std::string_view unit, std::int32_t S::*field, std::int32_t min,
                                  std::int32_t max, std::int32_t perShown = 1) {
  return {
      .key = key, .form = TForm::Integer, .unit = unit, .number = field, .min = min, .max = max, .perShown = perShown};
}
constexpr TWatchdogSetting Text(std::string_view key, std::string S::*field) {
  return {.key = key, .form = TForm::Text, .unit = {}, .text = field};
}

// Every setting of watchdog.ini (section `setup`), in the order they are read
// and written.
// clang-format off
constexpr TWatchdogSetting kTable[] = {
    OnOff("Log",                             TForm::Bool, &S::log),
    Text("path",                             &S::path),
    Text("WindowName",                       &S::windowName),
    Text("ProcName",                         &S::procName),
    // Milliseconds in the file, seconds in the window.
    Number("CheckInterval",                  "ms", &S::checkInterval, 1, 600, 1000),
    OnOff("RestartProgramIfNotResponding",   TForm::Flag, &S::restartProgramIfNotResponding),
    Number("ProgramNotRespondingCount",      "checks", &S::programNotRespondingCount, 1, 1000),
    OnOff("RestartCompIfNotResponding",      TForm::Flag, &S::restartCompIfNotResponding),
    Number("ComputerNotRespondingCount",     "checks", &S::computerNotRespondingCount, 1, 1000),
    OnOff("RestartProgramIfMaxCpuUsage",     TForm::Flag, &S::restartProgramIfMaxCpuUsage),
    OnOff("RestartCompIfMaxCpuUsage",        TForm::Flag, &S::restartCompIfMaxCpuUsage),
    Number("MaxCpuUsage",                    "%", &S::maxCpuUsage, 1, 100),
    Number("MaxCpuUsageCount",               "checks", &S::maxCpuUsageCount, 1, 1000),
    OnOff("PeriodicalRestartProgram",        TForm::Flag, &S::periodicalRestartProgram),
    OnOff("PeriodicalRestartComp",           TForm::Flag, &S::periodicalRestartComp),
    Number("PeriodicalRestartType",          "", &S::periodicalRestartType, prtEveryHours, prtEveryDayOfMonth),
    Number("EveryHour",                      "hours", &S::everyHour, 1, 1000),
    Number("EveryDay",                       "days", &S::everyDay, 1, 1000),
    Number("EveryDayOfWeek",                 "weekday, 0 Monday", &S::everyDayOfWeek, 0, 6),
    Number("EveryDayOfMonth",                "day of month", &S::everyDayOfMonth, 1, 31),
    Text("RebootCommand",                    &S::rebootCommand),
};
// clang-format on

}  // namespace

// Divides first (truncating toward zero) and clamps after. For CheckInterval (perShown 1000, range
// 1 to 600), a stored 10000 shows as 10, 1500 as 1, 700000 as 600 and -5000 as 1.
std::int32_t TWatchdogSetting::Shown(std::int32_t stored) const { return std::clamp(stored / perShown, min, max); }

const TWatchdogSetting& WatchdogSettingOf(std::int32_t TWatchdogSettings::*number) {
  // Rows of the other forms keep number as nullptr, so a real field pointer can only match its own
  // Integer row.
  const auto row =
      std::find_if(std::begin(kTable), std::end(kTable), [&](const TWatchdogSetting& r) { return r.number == number; });
  // Every number of the settings has its row.
  assert(row != std::end(kTable));
  return *row;
}

std::string WatchdogSettingsFile(const std::string& folder) { return folder + "/watchdog.ini"; }

TWatchdogSettings ReadWatchdogSettings(const std::string& file) {
  const TReader ini(file);
  // The default-made value supplies every fallback, so the defaults are kept only in the struct.
  TWatchdogSettings s;
  for (const TWatchdogSetting& row : kTable) {
    switch (row.form) {
      case TForm::Bool:
        s.*row.onOff = ini.Bool(row.key, s.*row.onOff);
        break;
      case TForm::Flag:
        s.*row.onOff = ini.Flag(row.key, s.*row.onOff);
        break;
      case TForm::Integer:
        s.*row.number = ini.Integer(row.key, s.*row.number);
        break;
      case TForm::Text:
        s.*row.text = ini.String(row.key, s.*row.text);
        break;
    }
  }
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
  // Each row is set over the loaded document, so keys and sections the table does not know stay as
  // they were.
  for (const TWatchdogSetting& row : kTable) {
    std::string value;
    switch (row.form) {
      case TForm::Bool:
      case TForm::Flag:
        // Bool and Flag are written alike through BoolToSetting; they differ only in how they are
        // read back.
        value = IntToStr(BoolToSetting(s.*row.onOff));
        break;
      case TForm::Integer:
        value = IntToStr(s.*row.number);
        break;
      case TForm::Text:
        // Text goes through ToFile, so the value stays on one line in Windows-1251.
        value = ToFile(s.*row.text);
        break;
    }
    doc.SetValue(kSection, row.key, value);
  }
  return doc.Save(file, error);
}

}  // namespace norvista
