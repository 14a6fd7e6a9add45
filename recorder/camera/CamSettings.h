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

// How the camera is read: HTTP (single JPEG pictures or Motion-JPEG) or RTSP
// (H.264/H.265, recorded as it arrives).
enum class TCamProtocol : std::uint8_t { HTTP, RTSP };
// How an RTSP camera's packets travel: inside the RTSP connection (TCP) or
// as datagrams (UDP). The reader uses the one chosen and never falls back to
// the other by itself.
enum class TRtspTransport : std::uint8_t { TCP, UDP };

inline constexpr int kCamHttpDefaultPort = 80;
inline constexpr int kCamRtspDefaultPort = 554;

// The texts the settings file and the dialogs use: "HTTP"/"RTSP",
// "TCP"/"UDP". Reading compares without regard to letter case and blanks
// around; any other text reads as the default (HTTP, TCP), so a file from a
// newer version still loads.
inline const char* CamProtocolName(TCamProtocol protocol) { return protocol == TCamProtocol::RTSP ? "RTSP" : "HTTP"; }
TCamProtocol ParseCamProtocol(std::string_view text);
inline const char* RtspTransportName(TRtspTransport transport) {
  return transport == TRtspTransport::UDP ? "UDP" : "TCP";
}
TRtspTransport ParseRtspTransport(std::string_view text);
// The port a camera of `protocol` listens on unless told otherwise.
inline int CamDefaultPort(TCamProtocol protocol) {
  return protocol == TCamProtocol::RTSP ? kCamRtspDefaultPort : kCamHttpDefaultPort;
}

// The stream's format as the camera list, the statistics and the picture's
// {MODE} show it: "JPEG", "MJPEG", "H.264", "H.265". An RTSP camera whose
// stream has not told its codec yet (never connected, or connecting again)
// shows "RTSP". Empty for a mode nobody knows.
std::string CamModeText(TModes mode, TCamProtocol protocol);

struct TCamGeneralSettings {
  std::string camName = kCamDefaultName;
  std::string description;
  bool autostart = true;
};

// What the reader is started with, and how its frames are waited for.
struct TCamConnectionSettings {
  TCamProtocol protocol = TCamProtocol::HTTP;
  std::string host = kCamDefaultHost;
  int port = kCamHttpDefaultPort;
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
  // RTSP only: how packets travel, and the path of a second, smaller stream
  // of the same camera whose pictures are shown and analysed for motion
  // while the main stream is recorded (empty: the main stream serves both).
  TRtspTransport rtspTransport = TRtspTransport::TCP;
  std::string detectPath;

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
