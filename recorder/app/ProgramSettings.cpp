#include "recorder/app/ProgramSettings.h"

#include <unistd.h>

#include <QProcess>
#include <QString>
#include <algorithm>
#include <cstring>

#include "common/FilesUtils.h"
#include "common/IniFile.h"
#include "recorder/web/WebUsers.h"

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

namespace {
std::string InProgramFolder(const std::string& programFolder, const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  return programFolder + "/" + name;
}
}  // namespace

web::TWebSettings LoadWebSettings(const std::string& programFolder) {
  const TIniFile ini(ProgramSettingsPath(programFolder));
  const char* section = kWebSettingsSection;
  web::TWebSettings settings;
  settings.enabled = ini.ReadBool(section, "Enabled", false);
  settings.address = ini.ReadString(section, "Address", settings.address);
  const int port = ini.ReadInteger(section, "Port", settings.port);
  if (port >= 0 && port <= 65535) settings.port = static_cast<std::uint16_t>(port);
  settings.certificateFile = InProgramFolder(programFolder, ini.ReadString(section, "Certificate", ""));
  settings.keyFile = InProgramFolder(programFolder, ini.ReadString(section, "Key", ""));
  settings.usersFile = InProgramFolder(programFolder, ini.ReadString(section, "UsersFile", web::kDefaultUsersFile));
  settings.sessionMinutes = std::max(1, ini.ReadInteger(section, "SessionMinutes", settings.sessionMinutes));
  settings.maxConnections = std::max(1, ini.ReadInteger(section, "MaxConnections", settings.maxConnections));
  return settings;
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
