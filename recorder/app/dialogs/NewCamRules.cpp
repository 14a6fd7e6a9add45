#include "recorder/app/dialogs/NewCamRules.h"

#include <filesystem>
#include <system_error>

#include "common/FilesUtils.h"
#include "common/TextUtils.h"
#include "recorder/app/dialogs/CamPropRules.h"
#include "recorder/camera/IPCam2.h"

namespace norvista {
namespace {

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string NewCamTargetFolder(const std::string& chosen, const std::string& programFolder) {
  if (IsFolder(chosen)) return chosen;
  return programFolder + "/" + kCameraFolder;
}

TNewCamVerdict CheckNewCam(const TNewCamEntry& entry, const std::string& targetFolder) {
  if (entry.templatePath.empty()) return {"Необходимо выбрать модель камеры!", TNewCamField::Model};
  const std::string name(Trim(entry.name));
  if (name.empty()) return {"Необходимо указать имя камеры!", TNewCamField::Name};
  // The file is named as the camera's name setter will name it, so a name
  // that differs only in characters a file name cannot hold still finds the
  // camera it would overwrite.
  if (IsFile(targetFolder + "/" + SafeFileName(name) + kCameraFileExt)) {
    return {"Камера с именем \"" + name + "\" уже существует! Задайте другое имя.", TNewCamField::None};
  }
  if (Trim(entry.host).empty()) return {"Необходимо указать IP-адрес камеры или имя узла!", TNewCamField::Host};
  std::int32_t port = 0;
  if (!TryStrToInt(entry.port, port)) return {"Порт должен быть целым числом!", TNewCamField::Port};
  return {};
}

TStatus WriteNewCamera(const TNewCamEntry& entry, const std::string& targetFolder, const std::string& programFolder,
                       const TClock& clock, std::string& file) {
  std::int32_t port = 0;
  if (!TryStrToInt(entry.port, port)) {
    return TStatus::Error(TErrorKind::Convert, "'" + entry.port + "' is not a valid integer value");
  }
  TIPCam2 camera(programFolder, clock);
  // A template that cannot be read whole still gives what it holds; the rest
  // keeps the defaults, as for a camera file.
  (void)camera.LoadFromFile(entry.templatePath);
  const std::string name(Trim(entry.name));
  camera.SetCamName(name);
  camera.SetCaption(name);
  camera.SetHost(Trim(entry.host));
  camera.SetPort(port);
  camera.SetUserName(Trim(entry.userName));
  camera.SetPassword(Trim(entry.password));
  camera.SetPath(entry.path);
  camera.SetProtocol(entry.protocol);
  if (entry.protocol == TCamProtocol::RTSP) {
    camera.SetRTSPTransport(entry.rtspTransport);
    camera.SetDetectPath(entry.detectPath);
  }
  file = targetFolder + "/" + camera.CamName() + kCameraFileExt;
  return camera.SaveToFile(file).Wrapped("WriteNewCamera");
}

}  // namespace norvista
