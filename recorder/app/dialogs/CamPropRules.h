// The rules of the camera properties dialog, apart from its widgets: the
// bounds of the values it edits, the checks of "ОK" on what the user typed
// (the first failure with its message, its tab and the field to focus), and
// the steps that put a changed camera on disk (its settings file under its
// new name, the old file and the old archive folder). The dialog only maps
// its widgets to these values and back.
//
// No Qt here; the camera is only named (the store step's file includes it).
// Called on the user-interface thread, like the dialog.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/CameraFiles.h"
#include "common/Status.h"
#include "recorder/camera/CamSettings.h"
#include "recorder/motion/MotionDetector.h"
#include "recorder/recording/PreRecordingBuffer.h"
#include "recorder/recording/RecordingControl.h"

namespace norvista {

class TIPCam2;

// The range of a setting the dialog edits, in the unit the camera's settings
// file keeps it in (bytes, milliseconds, percent, ...).
struct TSettingBound {
  std::string_view section;
  std::string_view key;
  double min;
  double max;

  bool Holds(double value) const { return value >= min && value <= max; }
};

// Every bound the dialog knows, one row per setting. The checks and the
// scroll bars read them here; nothing else in the dialog writes a limit.
// Where the camera (or the part it hands the setting to) keeps only a range
// of values, the row is that range, so the dialog never offers a value the
// camera would refuse or change; the other rows are the dialog's own choice.
constexpr TSettingBound BoundOf(std::string_view section, std::string_view key, TCamRange range) {
  return {section, key, static_cast<double>(range.min), static_cast<double>(range.max)};
}

struct TCamPropBounds {
  static constexpr TSettingBound Port = BoundOf("Connection", "Port", kCamPortRange);
  static constexpr TSettingBound ProxyPort = BoundOf("Connection", "ProxyPort", kCamPortRange);
  static constexpr TSettingBound ImageTimeOut = BoundOf("Connection", "ImageTimeOut", kCamImageTimeOutRange);
  static constexpr TSettingBound FramePause = BoundOf("Connection", "FramePause", kCamFramePauseRange);
  static constexpr TSettingBound RecordEveryFrame{"Recording", "RecordEveryFrame", 1, 100};
  static constexpr TSettingBound NoMotionInterval{"Recording", "NoMotionInterval", 1, 600};
  static constexpr TSettingBound MaxSceneSize =
      BoundOf("Recording", "MaxSceneSize", {TRecordingControl::kMinSceneSize, TRecordingControl::kMaxSceneSize});
  static constexpr TSettingBound MaxSceneDuration{"Recording", "MaxSceneDuration", 1, 1440};
  static constexpr TSettingBound PreAlarmRecordingTime = BoundOf(
      "Recording", "PreAlarmRecordingTime", {TPreRecordingBuffer::kMinTimeLimit, TPreRecordingBuffer::kMaxTimeLimit});
  static constexpr TSettingBound PostAlarmRecordingTime = BoundOf(
      "Recording", "PostAlarmRecordingTime", {TRecordingControl::kMinPostAlarm, TRecordingControl::kMaxPostAlarm});
  static constexpr TSettingBound PreAlarmMaxBufferSize = BoundOf(
      "Recording", "PreAlarmMaxBufferSize", {TPreRecordingBuffer::kMinSizeLimit, TPreRecordingBuffer::kMaxSizeLimit});
  static constexpr TSettingBound MaxSceneAge{"Recording", "MaxSceneAge", 1, 3000};
  static constexpr TSettingBound MinDiskFreeSpace{"Recording", "MinDiskFreeSpace", 10 * 1048576.0, 102400 * 1048576.0};
  static constexpr TSettingBound MaxCameraUsedDiskSpace{"Recording", "MaxCameraUsedDiskSpace", 10 * 1048576.0,
                                                        204800 * 1048576.0};
  static constexpr TSettingBound AnalyzeEveryFrame{"MotionDetector", "AnalyzeEveryFrame", 1, 100};
  static constexpr TSettingBound GlobalSensitivity{"MotionDetector", "GlobalSensitivity", 0, 100};
  static constexpr TSettingBound Columns =
      BoundOf("MotionDetector", "Columns", {TMotionDetector::kMinCells, TMotionDetector::kMaxCells});
  static constexpr TSettingBound Rows =
      BoundOf("MotionDetector", "Rows", {TMotionDetector::kMinCells, TMotionDetector::kMaxCells});
  static constexpr TSettingBound Threshold{"MotionDetector", "Threshold", 0.1, 100};
  static constexpr TSettingBound MaxIntensity{"MotionDetector", "MaxIntensity", 1, 100};
  static constexpr TSettingBound FramePauseOnMotion =
      BoundOf("MotionDetector", "FramePauseOnMotion", kCamFramePauseRange);
  static constexpr TSettingBound ReturnFramePauseTime =
      BoundOf("MotionDetector", "ReturnFramePauseTime", kCamReturnFramePauseTimeRange);
};

// The tabs a failed check brings to the front, by their place in the dialog.
enum class TCamPropTab { Connection = 0, Recording = 1 };

// The fields a failed check focuses.
enum class TCamPropField { Name, Host, Port, Path, ImageTimeOut, ProxyHost, ProxyPort, RecordDir };

// The port field after the protocol was switched from `from` to `to`: the
// new protocol's usual port when the field still holds the old one's
// (80 for HTTP, 554 for RTSP), otherwise what the user typed.
std::string PortForProtocol(std::string_view typed, TCamProtocol from, TCamProtocol to);

// The dialogs' texts for an RTSP camera.
inline constexpr const char* kProxyNotForRtspText = "Прокси-сервер не используется для RTSP";
inline constexpr const char* kDetectPathHint =
    "Необязательно: путь второго потока камеры с меньшим разрешением. Движение тогда определяется по его кадрам, "
    "а не по записываемым.";

// What the user typed into the fields the checks look at, as typed.
struct TCamPropEntry {
  // The proxy is checked only for an HTTP camera: RTSP does not use it.
  TCamProtocol protocol = TCamProtocol::HTTP;
  std::string name;
  std::string host;
  std::string port;
  std::string path;
  std::string imageTimeOut;
  bool useProxy = false;
  std::string proxyHost;
  std::string proxyPort;
  std::string recordDir;
};

// What the checks need besides the typed values.
struct TCamPropContext {
  // The camera's name when the dialog opened: keeping it is no rename.
  std::string originalName;
  // Holds cfg/IPCams, whose settings files are names already taken.
  std::string programFolder;
  // Whether another camera of the running program has a name; may be empty.
  std::function<bool(const std::string& name)> nameTaken;
  // Puts a yes/no question to the user (title "Ошибка"); true for Yes. Empty:
  // No.
  std::function<bool(const std::string& question)> ask;
};

// The answer of the checks: empty `message` when all passed.
struct TCamPropVerdict {
  std::string message;
  TCamPropTab tab = TCamPropTab::Connection;
  TCamPropField field = TCamPropField::Name;

  bool ok() const { return message.empty(); }
};

inline constexpr const char* kCreateRecordFolderQuestion = "Указанная папка для записи не существует! Создать ее?";

// The checks of "ОK" in their order; the first failure is the answer. A
// recording folder that does not exist is made (with its parents) when the
// user answers Yes to kCreateRecordFolderQuestion.
TCamPropVerdict CheckCamProp(const TCamPropEntry& entry, const TCamPropContext& context);

std::string CameraFilePath(const std::string& programFolder, const std::string& name);

// The question about the archive folder a camera leaves behind when its
// name or recording folder changed; empty when there is nothing to offer
// (the same folder, or the new archive inside the old, which deleting would
// destroy).
std::string OldArchiveQuestion(const std::string& oldDir, const std::string& oldName, const std::string& newDir,
                               const std::string& newName);

// What "ОK" says when the camera's settings file could not be written (a
// full or read-only disk); title "Ошибка". The dialog then stays open.
inline constexpr const char* kCameraSaveFailedMessage =
    "Не удалось сохранить настройки камеры!\n\rВозможно на диске нет свободного места или диск защищен от записи";

// Puts the edited camera on disk: its settings file under its (new) name;
// after a good save the file of `oldName` when the name changed (and the
// caption index moves to the new name), and the old
// archive folder (`oldDir`/`oldName`) when the user answers Yes to
// OldArchiveQuestion. Scenes are never moved. A failed save deletes
// nothing, so the camera's settings are never lost, asks nothing and is
// answered; failures to delete the old file or folder are not.
TStatus StoreCameraFiles(TIPCam2& camera, const std::string& programFolder, const std::string& oldName,
                         const std::string& oldDir, const std::function<bool(const std::string& question)>& ask);

}  // namespace norvista
