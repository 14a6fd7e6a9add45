// A camera's settings in groups: plain values whose member initialisers are
// what a new camera starts with. The camera (TIPCam2) keeps them and applies
// each change through its setter; the frame stage keeps a copy of the frame
// group, the reader gets the connection group, and the recording control and
// the scene remover each get the storage limits.
//
// The recording rules and the titles keep their settings themselves
// (TRecordingControl, TCamTitles), and the camera log its logging switch.
//
// The ranges are the values a setter keeps; the settings file's table
// (CamSettingsTable.h) names them for the dialogs.
//
// Plain values, no Qt; any thread that owns the copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/FontDesc.h"
#include "common/Rect.h"
#include "recorder/stream/HTTPInputThread.h"

namespace norvista {

inline constexpr const char* kCamDefaultName = "Camera";
inline constexpr const char* kCamDefaultHost = "192.168.0.20";
inline constexpr const char* kCamDefaultProxyHost = "127.0.0.1";

// Inclusive bounds of an integer setting.
struct TCamRange {
  std::int64_t min = 0;
  std::int64_t max = 0;
  constexpr bool Holds(std::int64_t value) const { return value >= min && value <= max; }
  // The nearest value within the bounds.
  constexpr std::int64_t Clamp(std::int64_t value) const { return value < min ? min : (value > max ? max : value); }
};

inline constexpr TCamRange kCamPortRange{1, 65535};
inline constexpr TCamRange kCamFramePauseRange{5, 10000};         // ms
inline constexpr TCamRange kCamImageTimeOutRange{1000, 120000};   // ms
inline constexpr TCamRange kCamReturnFramePauseTimeRange{1, 60};  // s

struct TCamGeneralSettings {
  std::string camName = kCamDefaultName;
  std::string description;
  bool autostart = true;
};

// What the reader is started with, and how its frames are waited for.
struct TCamConnectionSettings {
  std::string host = kCamDefaultHost;
  int port = 80;
  std::string path = "/video.cgi";
  bool basicAuthorization = true;
  std::string userName = "admin";
  std::string password;
  // Whether the stored passwords are encoded; every save encodes them.
  bool passwordCrypt = false;
  bool useProxy = false;
  std::string proxyHost = kCamDefaultProxyHost;
  int proxyPort = 3128;
  bool proxyBasicAuthorization = true;
  std::string proxyUserName = "proxyuser";
  std::string proxyPassword;
  bool proxyPasswordCrypt = false;
  std::string httpVersion = "1.0";
  // 1: parse the HTTP response; 2: cut frames by their JPEG markers.
  int responseType = 1;
  bool dropFrames = true;
  int imageTimeOut = 10000;  // ms

  // The reader's part of the group.
  THTTPInputSettings Reader() const {
    THTTPInputSettings s;
    s.host = host;
    s.port = port;
    s.path = path;
    s.basicAuthorization = basicAuthorization;
    s.userName = userName;
    s.password = password;
    s.useProxy = useProxy;
    s.proxyHost = proxyHost;
    s.proxyPort = proxyPort;
    s.proxyBasicAuthorization = proxyBasicAuthorization;
    s.proxyUserName = proxyUserName;
    s.proxyPassword = proxyPassword;
    s.httpVersion = httpVersion;
    s.responseType = responseType;
    return s;
  }
};

// What each frame goes through on the frame thread: shown or not, analysed
// or not, turned and mirrored, and the reader's pace around motion. The
// frame stage holds a copy, taken under its lock.
struct TCamFrameSettings {
  bool liveVideo = true;
  bool motionDetection = false;
  int rotateAngle = 0;  // degrees: 0, 90, 180 or 270
  bool reflectHorizontal = false;
  bool reflectVertical = false;
  int framePause = 5;  // ms
  bool changeFramePauseOnMotion = false;
  int framePauseOnMotion = 5;    // ms
  int returnFramePauseTime = 0;  // s
  bool fastMotionAnalysis = false;
};

// The texts drawn into the picture and the display's place.
struct TCamDisplaySettings {
  std::string caption;
  bool showCaption = true;
  bool showFPS = true;
  bool showDateTime = true;
  std::string dateTimeFormatString = "c";
  std::string captionPosition = "top";  // "top", "center" or "bottom"
  std::string captionAlign = "left";    // "left", "center" or "right"
  TColor captionBkColor = kClBlack;
  bool captionTransparent = false;
  TFontDesc captionFont = [] {
    TFontDesc font;
    font.color = kClWhite;
    font.size = 8;
    return font;
  }();
  TRect rect{0, 0, 320, 240};
};

// Whether a command key is a stop command: sent behind a move or zoom, and
// stored as written.
inline bool IsCamStopCommand(std::string_view key) { return key.find("StopCommand") != std::string_view::npos; }

// The command keys of the control section, in their stored order.
extern const std::vector<std::string_view> kCamCommandKeys;

struct TCamControlSettings {
  bool useJoystick = true;
  std::string commandMethod = "GET";  // "GET" or "POST"
  bool enableControlPanel = true;
  bool invertPTZ = false;
  // By key name (kCamCommandKeys): "/" for every command, empty for the
  // stop commands.
  std::map<std::string, std::string, std::less<>> commands = NewCommands();

  static std::map<std::string, std::string, std::less<>> NewCommands();
};

// The disk limits both the recording control and the scene remover apply.
struct TCamStorageSettings {
  bool useMinDiskFreeSpace = false;
  std::int64_t minDiskFreeSpace = 524'288'000;  // bytes
  bool useMaxCameraUsedDiskSpace = false;
  std::int64_t maxCameraUsedDiskSpace = 524'288'000;  // bytes
  bool useMaxSceneAge = true;
  int maxSceneAge = 7;  // days
};

}  // namespace norvista
