#include "recorder/app/ProgramSettings.h"

#include <unistd.h>

#include <QProcess>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/FilesUtils.h"
#include "common/IniFile.h"
#include "recorder/web/WebUsers.h"

namespace norvista {

std::string ProgramSettingsPath(const std::string& programFolder) { return programFolder + "/" + kProgramSettingsFile; }

namespace {

// Everything norvista.ini holds: the options, which the settings window
// writes, and the web access's section, which is only read.
struct TProgramFile {
  TProgramSettings program;
  web::TWebSettings web;
};

// One setting of norvista.ini: its place, how its value is written and read,
// and the range it accepts.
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
  // What a missing or unreadable key reads as, where that is not the
  // default-made value's own.
  std::optional<std::string_view> fileDefault = std::nullopt;
  // Written by the program (the settings window); the rest is only read.
  bool written = false;
  // The field the value is applied to and fetched from.
  void (*apply)(TProgramFile& file, const TValue& value) = nullptr;
  TValue (*fetch)(const TProgramFile& file) = nullptr;
};

using TForm = TProgramSetting::TForm;
using TOutside = TProgramSetting::TOutside;
using TValue = TProgramSetting::TValue;

template <typename>
struct TMember;
template <typename C, typename T>
struct TMember<T C::*> {
  using Type = T;
};

template <typename T>
T FromValue(const TValue& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return std::get<bool>(value);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(std::get<std::int32_t>(value));
  } else {
    return std::get<std::string>(value);
  }
}

template <typename T>
TValue ToValue(const T& field) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    return field;
  } else {
    return static_cast<std::int32_t>(field);
  }
}

// The row's access to `Member` of the part `Part` of the file.
template <auto Part, auto Member>
TProgramSetting Field(TProgramSetting row) {
  using T = typename TMember<decltype(Member)>::Type;
  row.apply = [](TProgramFile& file, const TValue& value) { (file.*Part).*Member = FromValue<T>(value); };
  row.fetch = [](const TProgramFile& file) { return ToValue((file.*Part).*Member); };
  return row;
}

std::string InProgramFolder(const std::string& programFolder, const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  return programFolder + "/" + name;
}

// Rows of the two sections: the options, which the settings window writes,
// and the web access's keys, which are only read.
TProgramSetting Option(std::string_view key) {
  return {.section = "main", .key = key, .form = TForm::Bool, .unit = {}, .written = true};
}
TProgramSetting Web(std::string_view key, TForm form, std::optional<std::string_view> fileDefault = {}) {
  return {.section = "Web", .key = key, .form = form, .unit = {}, .fileDefault = fileDefault};
}
TProgramSetting WebNumber(std::string_view key, std::string_view unit, std::int32_t min, std::int32_t max,
                          TOutside outside) {
  return {
      .section = "Web", .key = key, .form = TForm::Integer, .unit = unit, .min = min, .max = max, .outside = outside};
}

// Every setting of norvista.ini, in the order they are read and written.
const std::vector<TProgramSetting>& ProgramSettingsTable() {
  using P = TProgramFile;
  using S = TProgramSettings;
  using W = web::TWebSettings;
  constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
  static const std::vector<TProgramSetting> kTable = {
      Field<&P::program, &S::watchdog>(Option("Watchdog")),
      Field<&P::program, &S::hideOnStart>(Option("HideOnStart")),
      // Read only: the settings window does not show it.
      Field<&P::program, &S::syncSeconds>(TProgramSetting{.section = "main",
                                                          .key = "SyncSeconds",
                                                          .form = TForm::Integer,
                                                          .unit = "seconds",
                                                          .min = 0,
                                                          .max = 3600,
                                                          .outside = TOutside::Default}),
      Field<&P::web, &W::enabled>(Web("Enabled", TForm::Bool)),
      Field<&P::web, &W::address>(Web("Address", TForm::Text)),
      // Out of range: the default port.
      Field<&P::web, &W::port>(WebNumber("Port", "", 0, 65535, TOutside::Default)),
      Field<&P::web, &W::certificateFile>(Web("Certificate", TForm::FileName)),
      Field<&P::web, &W::keyFile>(Web("Key", TForm::FileName)),
      Field<&P::web, &W::usersFile>(Web("UsersFile", TForm::FileName, web::kDefaultUsersFile)),
      Field<&P::web, &W::sessionMinutes>(WebNumber("SessionMinutes", "minutes", 1, kMaxInt, TOutside::Nearest)),
      Field<&P::web, &W::maxConnections>(WebNumber("MaxConnections", "connections", 1, kMaxInt, TOutside::Nearest)),
      Field<&P::web, &W::maxConnectionsPerAddress>(
          WebNumber("MaxConnectionsPerAddress", "connections", 1, kMaxInt, TOutside::Nearest)),
  };
  return kTable;
}

TProgramFile LoadProgramFile(const std::string& programFolder) {
  const TIniFile ini(ProgramSettingsPath(programFolder));
  const TProgramFile defaults;
  TProgramFile file;
  for (const TProgramSetting& row : ProgramSettingsTable()) {
    const TValue def = row.fileDefault ? TValue(std::string(*row.fileDefault)) : row.fetch(defaults);
    TValue value;
    switch (row.form) {
      case TForm::Bool:
        value = ini.ReadBool(row.section, row.key, std::get<bool>(def));
        break;
      case TForm::Integer: {
        const std::int32_t number = ini.ReadInteger(row.section, row.key, std::get<std::int32_t>(def));
        if (number >= row.min && number <= row.max) {
          value = number;
        } else {
          value = row.outside == TOutside::Nearest ? std::clamp(number, row.min, row.max) : def;
        }
        break;
      }
      case TForm::Text:
        value = ini.ReadString(row.section, row.key, std::get<std::string>(def));
        break;
      case TForm::FileName:
        value = InProgramFolder(programFolder, ini.ReadString(row.section, row.key, std::get<std::string>(def)));
        break;
    }
    row.apply(file, value);
  }
  return file;
}

}  // namespace

TProgramSettings LoadProgramSettings(const std::string& programFolder) {
  return LoadProgramFile(programFolder).program;
}

web::TWebSettings LoadWebSettings(const std::string& programFolder) { return LoadProgramFile(programFolder).web; }

bool SaveProgramSettings(const std::string& programFolder, const TProgramSettings& settings, std::string* error) {
  TIniFile ini(ProgramSettingsPath(programFolder));
  const TProgramFile file{settings, {}};
  for (const TProgramSetting& row : ProgramSettingsTable()) {
    if (!row.written) continue;
    const TValue value = row.fetch(file);
    bool ok = false;
    switch (row.form) {
      case TForm::Bool:
        ok = ini.WriteBool(row.section, row.key, std::get<bool>(value));
        break;
      case TForm::Integer:
        ok = ini.WriteInteger(row.section, row.key, std::get<std::int32_t>(value));
        break;
      case TForm::Text:
      case TForm::FileName:
        ok = ini.WriteString(row.section, row.key, std::get<std::string>(value));
        break;
    }
    if (!ok) {
      if (error != nullptr) *error = ini.FileName() + ": " + std::strerror(ini.LastError());
      return false;
    }
  }
  return true;
}

bool StartWatchdogIfNotRunning(const std::string& programDir,
                               const std::function<bool(std::string_view exeName)>& isRunning) {
  const bool running = isRunning ? isRunning(kWatchdogProgram) : IsProcessRunning(kWatchdogProgram);
  if (running) return false;
  const std::string program = programDir + "/" + kWatchdogProgram;
  if (access(program.c_str(), X_OK) != 0) return false;
  return QProcess::startDetached(QString::fromStdString(program), {}, QString::fromStdString(programDir));
}

}  // namespace norvista
