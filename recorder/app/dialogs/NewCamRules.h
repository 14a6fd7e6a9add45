// The rules of the add-camera dialog, apart from its widgets: the checks of
// "OK" on what the user chose and typed (the first failure with its message
// and the field to focus), where the new settings file goes, and the step
// that writes it from the chosen template with the entered values laid over
// it.
//
// No Qt here; the camera the file is written with is only named (the .cpp
// includes it). Called on the user-interface thread, like the dialog.
#pragma once

#include <string>

#include "common/Clock.h"
#include "common/Status.h"
#include "recorder/camera/CamSettings.h"

namespace norvista {

// What the user chose and typed, as typed.
struct TNewCamEntry {
  std::string templatePath;  // empty: no model chosen
  std::string name;
  std::string host;
  std::string port;
  std::string path;
  std::string userName;
  std::string password;
  TCamProtocol protocol = TCamProtocol::HTTP;
  // RTSP only; an HTTP camera keeps the defaults.
  TRtspTransport rtspTransport = TRtspTransport::TCP;
  std::string detectPath;
};

// The fields a failed check focuses; None leaves the focus where it is.
enum class TNewCamField { None, Model, Name, Host, Port };

// The answer of the checks: empty `message` when all passed.
struct TNewCamVerdict {
  std::string message;
  TNewCamField field = TNewCamField::None;

  bool ok() const { return message.empty(); }
};

// What "OK" says when the file could not be written, and its title.
inline constexpr const char* kNewCamSaveFailedMessage =
    "Не удалось добавить камеру!\n\rВозможно на диске нет свободного места или диск защищен от записи";
inline constexpr const char* kNewCamSaveFailedTitle = "Ошибка добавления камеры";

// Where the new file goes: `chosen` when it names an existing folder,
// otherwise cfg/IPCams below the program folder.
std::string NewCamTargetFolder(const std::string& chosen, const std::string& programFolder);

// The checks of "OK" in their order; the first failure is the answer.
// `targetFolder` is where the file would go (NewCamTargetFolder).
TNewCamVerdict CheckNewCam(const TNewCamEntry& entry, const std::string& targetFolder);

// Writes the new camera's settings file into `targetFolder` (made when
// missing): every setting of the template, the entered values over them,
// named after the camera as its name setter leaves the name. `file` receives
// the path, also when the write failed. A failed write leaves no file there.
TStatus WriteNewCamera(const TNewCamEntry& entry, const std::string& targetFolder, const std::string& programFolder,
                       const TClock& clock, std::string& file);

}  // namespace norvista
