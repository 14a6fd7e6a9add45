#include "recorder/app/ProgramSettings.h"

#include <unistd.h>

#include <QProcess>
#include <QString>
#include <cstring>

#include "common/FilesUtils.h"
#include "common/IniFile.h"

namespace norvista {

std::string ProgramSettingsPath(const std::string& programFolder) { return programFolder + "/" + kProgramSettingsFile; }

TProgramSettings LoadProgramSettings(const std::string& programFolder) {
  const TIniFile ini(ProgramSettingsPath(programFolder));
  TProgramSettings settings;
  settings.watchdog = ini.ReadBool(kProgramSettingsSection, "Watchdog", false);
  settings.hideOnStart = ini.ReadBool(kProgramSettingsSection, "HideOnStart", false);
  return settings;
}

bool SaveProgramSettings(const std::string& programFolder, const TProgramSettings& settings, std::string* error) {
  TIniFile ini(ProgramSettingsPath(programFolder));
  const bool ok = ini.WriteBool(kProgramSettingsSection, "Watchdog", settings.watchdog) &&
                  ini.WriteBool(kProgramSettingsSection, "HideOnStart", settings.hideOnStart);
  if (!ok && error != nullptr) *error = ini.FileName() + ": " + std::strerror(ini.LastError());
  return ok;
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
