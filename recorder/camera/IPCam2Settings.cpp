// The camera's settings file: loading and saving. The keys, their forms and
// their orders are the table's (CamSettingsTable); the motion detector and
// the plan read and write their sections themselves.
#include <filesystem>

#include "common/FileReplacement.h"
#include "common/FilesUtils.h"
#include "common/IniFileEx.h"
#include "recorder/camera/CamSettingsTable.h"
#include "recorder/camera/IPCam2.h"

namespace norvista {

TStatus TIPCam2::LoadFromFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return TStatus::Ok();
  if (m_isConnected || m_isConnecting) Disconnect();
  TStatus status;
  {
    TIniFileEx ini(path);
    SetCamName(NameWithoutExt(std::filesystem::path(path).filename().string()));
    status = LoadCamSettings(*this, ini);
  }
  if (!status.ok()) return status;
  Staged([&] { m_detector->LoadSection(path); });
  m_sheduler.LoadSection(path);
  return TStatus::Ok();
}

TStatus TIPCam2::SaveToFile(const std::string& path) {
  const std::filesystem::path file(path);
  if (file.has_parent_path()) ForceFolders(file.parent_path().string());
  TStatus status;
  {
    // The whole file is written beside the old one and moved over it only
    // when every part of it was written, so a full disk never leaves an
    // empty or half-written file. The file holds camera passwords: a new one
    // is readable by its owner only; an existing one keeps its mode.
    TIniLock lock(path);
    TIniLockGuard guard(lock);
    TFileReplacement replacement(path, 0600);
    status = replacement.Begin();
    if (status.ok()) {
      TIniFileExOptions options;
      options.lockPath = path;
      TIniFileEx ini(replacement.StagingPath(), options);
      status = SaveCamSettings(*this, ini);
    }
    if (status.ok() && !m_detector->SaveSection(replacement.StagingPath()))
      status = TStatus::Error(TErrorKind::System, "Unable to write to " + path);
    if (status.ok() && !m_sheduler.SaveSection(replacement.StagingPath()))
      status = TStatus::Error(TErrorKind::System, "Unable to write to " + path);
    if (status.ok()) status = replacement.Commit();
  }
  m_connection.passwordCrypt = true;
  m_connection.proxyPasswordCrypt = true;
  return status.Wrapped("TIPCam2.SaveToFile");
}

}  // namespace norvista
