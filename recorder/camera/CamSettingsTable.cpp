/*
 * Maps each camera setting to one row of a table, built once. A row holds its section and key in
 * the settings file, the form its value takes there, the value a file without the key loads, and
 * the functions that apply a value to a TIPCam2 and fetch it back. Loading walks the rows in a
 * separate read order, reads each value by its form and hands it to the row's apply. An apply may
 * leave state in a TCamLoadContext for later rows: a password flag before its password, and Left,
 * Top and Width before Height. Saving walks the table in its own order and writes each fetched
 * value by form, or deletes the key when the row says it is not written. It then finishes with
 * UpdateFile.
 */
#include "recorder/camera/CamSettingsTable.h"

#include <type_traits>
#include <unordered_map>

#include "common/IniFileEx.h"
#include "common/TextUtils.h"
#include "recorder/camera/CamPassword.h"
#include "recorder/camera/IPCam2.h"
#include "recorder/recording/PreRecordingBuffer.h"
#include "recorder/recording/RecordingControl.h"

namespace norvista {

// The command keys in the order the control section stores them. NewCommands builds a new camera's
// map from them, BuildTable gives each one a row, and the read order expands its kCommands marker
// into this same sequence.
const std::vector<std::string_view> kCamCommandKeys = {
    "MoveUpCommand",       "MoveDownCommand",     "MoveLeftCommand",      "MoveRightCommand",  "MoveUpStopCommand",
    "MoveDownStopCommand", "MoveLeftStopCommand", "MoveRightStopCommand", "MoveCenterCommand", "ZoomInCommand",
    "ZoomOutCommand",      "ZoomInStopCommand",   "ZoomOutStopCommand",   "RestartCommand",    "EnableOut1Command",
    "EnableOut2Command",   "DisableOut1Command",  "DisableOut2Command",   "Preset1Command",    "Preset2Command",
    "Preset3Command",      "Preset4Command",      "Preset5Command",       "Preset6Command",    "Preset7Command",
    "Preset8Command",      "Preset9Command",      "Preset10Command",      "MoveXYCommand",     "FocusNearCommand",
    "FocusFarCommand",     "IrisMoreCommand",     "IrisLessCommand",      "AutoFocusCommand",  "AutoIrisCommand",
    "ModeDayCommand",      "ModeNightCommand",    "ModeAutoCommand",
};

std::map<std::string, std::string, std::less<>> TCamControlSettings::NewCommands() {
  std::map<std::string, std::string, std::less<>> commands;
  // A key containing "StopCommand" starts empty and every other key starts with "/":
  // "MoveUpStopCommand" gets "", "MoveUpCommand" gets "/".
  for (auto key : kCamCommandKeys) commands[std::string(key)] = IsCamStopCommand(key) ? "" : "/";
  return commands;
}

TCamProtocol ParseCamProtocol(std::string_view text) {
  // Blanks around the text are trimmed and letter case is ignored, so " rtsp " gives RTSP; any
  // other text gives HTTP.
  return SameText(Trim(text), "RTSP") ? TCamProtocol::RTSP : TCamProtocol::HTTP;
}

TRtspTransport ParseRtspTransport(std::string_view text) {
  // Uses the same rule as the protocol: " udp" gives UDP, any other text gives TCP.
  return SameText(Trim(text), "UDP") ? TRtspTransport::UDP : TRtspTransport::TCP;
}

std::string CamModeText(TModes mode, TCamProtocol protocol) {
  // The codec modes are named whatever the protocol, so an RTSP stream that has reported H.265
  // shows "H.265". Only the other modes depend on the protocol below.
  switch (mode) {
    case VIDEO_H264:
      return "H.264";
    case VIDEO_H265:
      return "H.265";
    default:
      break;
  }
  // An RTSP stream is never JPEG: until its codec is known the camera says
  // how it is reached.
  if (protocol == TCamProtocol::RTSP) return "RTSP";
  // Reached only for HTTP: SINGLE_JPEG gives "JPEG", MULTI_JPEG gives "MJPEG", and any other mode
  // gives the empty text.
  if (mode == SINGLE_JPEG) return "JPEG";
  if (mode == MULTI_JPEG) return "MJPEG";
  return {};
}

namespace {

using TValue = TCamSettingValue;
using F = TCamSettingForm;
using R = TCamRangeRule;

// The sections of the settings file; a row's section decides where its key is read and written.
constexpr std::string_view kGeneral = "General";
constexpr std::string_view kConnection = "Connection";
constexpr std::string_view kVideo = "Video";
constexpr std::string_view kControl = "Control";
constexpr std::string_view kPosition = "Position";
constexpr std::string_view kTitles = "Titles";
constexpr std::string_view kMotion = "MotionDetector";
constexpr std::string_view kRecording = "Recording";
// Stands for the command keys, in kCamCommandKeys' order, in the orders below.
constexpr std::string_view kCommands = "*Commands*";

// ---- Values in and out of the table's form ----

template <class T>
TValue Val(const T& v) {
  // Every integer, bools included, goes into the variant's 64-bit alternative: true becomes 1, and
  // an int port of 80 becomes 80. Strings, fonts and rects are stored as they are.
  if constexpr (std::is_same_v<T, bool>) {
    return std::int64_t{v ? 1 : 0};
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int64_t>(v);
  } else {
    return v;
  }
}

// A value that holds no number reads as 0 instead of throwing, so a text in a numeric row gives 0.
std::int64_t Number(const TValue& v) {
  const auto* n = std::get_if<std::int64_t>(&v);
  return n != nullptr ? *n : 0;
}

const std::string& Text(const TValue& v) {
  // Static so that a reference can still be returned when the value holds no text.
  static const std::string kEmpty;
  const auto* s = std::get_if<std::string>(&v);
  return s != nullptr ? *s : kEmpty;
}

// The reverse of Val for a setter's parameter type. A bool is any nonzero number, and other
// integers are cast down from 64 bits. A string_view points into the value's own text and is valid
// only while `v` lives. Every other type must be the held alternative, since std::get throws
// otherwise.
template <class T>
T From(const TValue& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return Number(v) != 0;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(Number(v));
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return Text(v);
  } else {
    return std::get<T>(v);
  }
}

// Finds the parameter type of a setter shaped `void (TIPCam2::*)(A)`, with const and reference
// stripped. A setter taking const std::string& therefore reads the value as std::string. A member
// pointer of any other shape has no specialisation and does not compile.
template <class>
struct TSetterArg;
template <class A>
struct TSetterArg<void (TIPCam2::*)(A)> {
  using type = std::remove_cvref_t<A>;
};

// Applied through the setter, fetched through the getter.
template <auto Set>
void ApplyVia(TIPCam2& cam, const TCamSettingRow&, const TValue& v, TCamLoadContext&) {
  (cam.*Set)(From<typename TSetterArg<decltype(Set)>::type>(v));
}

// The getter's result goes through Val, so a bool getter yields 0 or 1 and the row's form decides
// how that is written. ApplyVia ignores the row and the context; From converts the value, so an
// IntBool row's 1 reaches a bool setter as true.
template <auto Get>
TValue FetchVia(const TIPCam2& cam, const TCamSettingRow&) {
  return Val((cam.*Get)());
}

// The parts of a row besides section, key, form and default.
struct TExtra {
  std::string_view unit;
  TCamRangeRule rule = R::None;
  TCamRange range;
  std::string_view note;

  // Each builder returns a changed copy, so a shared base such as `pause` below can gain a note
  // without altering the rows already built from it.
  TExtra Unit(std::string_view u) const {
    TExtra e = *this;
    e.unit = u;
    return e;
  }
  TExtra Rule(TCamRangeRule r, TCamRange bounds) const {
    TExtra e = *this;
    e.rule = r;
    e.range = bounds;
    return e;
  }
  TExtra Note(std::string_view n) const {
    TExtra e = *this;
    e.note = n;
    return e;
  }
};

template <auto Set, auto Get>
TCamSettingRow Row(std::string_view section, std::string_view key, F form, TValue fileDefault, TExtra extra = {}) {
  // The aggregate order must follow TCamSettingRow's members. `written` is left unset, and
  // SaveCamSettings treats an unset `written` as always written.
  return {section,        key,           form, extra.unit, extra.rule, extra.range, std::move(fileDefault), extra.note,
          &ApplyVia<Set>, &FetchVia<Get>};
}

TCamSettingRow Custom(std::string_view section, std::string_view key, F form, TValue fileDefault,
                      decltype(TCamSettingRow::apply) apply, decltype(TCamSettingRow::fetch) fetch, TExtra extra = {}) {
  // For rows whose value does not map onto one setter and getter. `apply` may be nullptr only for
  // a row that kReadOrder leaves out, since loading calls it without a check.
  return {section, key, form, extra.unit, extra.rule, extra.range, std::move(fileDefault), extra.note, apply, fetch};
}

// The password flags: the camera's own two are kept as its properties, the
// titles' one only decides how its password is read.
template <auto Set>
void ApplyFlag(TIPCam2& cam, const TCamSettingRow& row, const TValue& v, TCamLoadContext& context) {
  // Remembered for the next password row: ReadValue decodes a Password row only when the flag read
  // before it set `crypt`. The flag stays in the context until the next flag row overwrites it,
  // which is why kReadOrder puts each flag right before its password.
  context.crypt = Number(v) != 0;
  // Told apart by type, not by comparing the pointer: a member pointer
  // compared with null is no constant expression under the sanitizers.
  if constexpr (!std::is_null_pointer_v<decltype(Set)>) ApplyVia<Set>(cam, row, v, context);
}

// Always 1 because SaveCamSettings encodes every password it writes, so the saved flag must say
// that the stored text is encoded.
TValue FetchFlag(const TIPCam2&, const TCamSettingRow&) { return std::int64_t{1}; }

// ---- The rows ----

std::vector<TCamSettingRow> BuildTable() {
  // A new camera's values: where a file without the key loads the same, the
  // row takes its default from here.
  const TCamGeneralSettings general;
  // Default-constructed groups: their member initialisers supply the file defaults wherever a
  // missing key should load what a new camera has.
  const TCamConnectionSettings connection;
  const TCamDisplaySettings display;
  const TCamControlSettings control;
  const TCamFrameSettings frame;
  const TCamStorageSettings storage;
  constexpr std::int64_t kMiB = TRecordingControl::kMiB;
  // Shared extras, copied into each row that names them: `pause` serves both FramePause and
  // FramePauseOnMotion, `port` serves both ports, and `mibFloor` serves both disk limits. The
  // floor bounds have equal minimum and maximum, one MiB or one day.
  const TExtra seconds = TExtra{}.Unit("s");
  const TExtra port = TExtra{}.Rule(R::Default, kCamPortRange);
  const TExtra pause = TExtra{}.Unit("ms").Rule(R::Clamp, kCamFramePauseRange);
  const TExtra dayFloor = TExtra{}.Unit("days").Rule(R::Floor, TCamRange{1, 1});
  const TExtra mibFloor = TExtra{}.Unit("bytes").Rule(R::Floor, TCamRange{kMiB, kMiB});

  using C = TIPCam2;
  std::vector<TCamSettingRow> t;
  // CamName has no apply and is absent from kReadOrder, so loading never touches it; the row is
  // only fetched and written.
  t.push_back(Custom(kGeneral, "CamName", F::Text, general.camName, nullptr, &FetchVia<&C::CamName>,
                     TExtra{}.Note("written as the file's name; never read (the name is the file's)")));
  t.push_back(Row<&C::SetAutostart, &C::Autostart>(kGeneral, "Autostart", F::IntBool, Val(general.autostart)));
  t.push_back(Row<&C::SetLogging, &C::Logging>(kGeneral, "Logging", F::IntBool, Val(false)));
  t.push_back(Row<&C::SetCamDescription, &C::CamDescription>(kGeneral, "Description", F::Text, general.description));

  t.push_back(Row<&C::SetHost, &C::Host>(kConnection, "Host", F::Text, connection.host,
                                         TExtra{}.Note("trimmed; empty gives the default")));
  t.push_back(Row<&C::SetPort, &C::Port>(kConnection, "Port", F::Int, Val(connection.port), port));
  t.push_back(Row<&C::SetBasicAuthorization, &C::BasicAuthorization>(kConnection, "BasicAuthorization", F::IntBool,
                                                                     Val(connection.basicAuthorization)));
  t.push_back(Row<&C::SetPath, &C::Path>(kConnection, "Path", F::Text, connection.path));
  t.push_back(Row<&C::SetUserName, &C::UserName>(kConnection, "Username", F::Text, connection.userName));
  // The flag's own row is read in the CryptFlag form, which reads like IntBool, so only the stored
  // number 1 turns decoding on for the Password row after it.
  t.push_back(
      Custom(kConnection, "PasswordCrypt", F::CryptFlag, Val(false), &ApplyFlag<&C::SetPasswordCrypt>, &FetchFlag));
  t.push_back(Row<&C::SetPassword, &C::Password>(kConnection, "Password", F::Password, connection.password));
  // Kept in the Connection section of the file, though its default comes from the frame group.
  t.push_back(Row<&C::SetFramePause, &C::FramePause>(kConnection, "FramePause", F::Int, Val(frame.framePause), pause));
  t.push_back(Row<&C::SetImageTimeOut, &C::ImageTimeOut>(kConnection, "ImageTimeOut", F::Int,
                                                         Val(connection.imageTimeOut),
                                                         TExtra{}.Unit("ms").Rule(R::Clamp, kCamImageTimeOutRange)));
  t.push_back(
      Row<&C::SetDropFrames, &C::DropFrames>(kConnection, "DropFrames", F::IntBool, Val(connection.dropFrames)));
  t.push_back(Row<&C::SetResponseType, &C::ResponseType>(
      kConnection, "ResponseType", F::Int, Val(connection.responseType),
      TExtra{}.Rule(R::Default, TCamRange{1, 2}).Note("1: the HTTP response is parsed; 2: frames are cut by markers")));
  t.push_back(Row<&C::SetUseProxy, &C::UseProxy>(kConnection, "UseProxy", F::IntBool, Val(connection.useProxy)));
  t.push_back(Row<&C::SetProxyHost, &C::ProxyHost>(kConnection, "ProxyHost", F::Text, connection.proxyHost,
                                                   TExtra{}.Note("trimmed; empty gives the default")));
  t.push_back(Row<&C::SetProxyPort, &C::ProxyPort>(kConnection, "ProxyPort", F::Int, Val(connection.proxyPort), port));
  t.push_back(Row<&C::SetProxyBasicAuthorization, &C::ProxyBasicAuthorization>(
      kConnection, "ProxyBasicAuthorization", F::IntBool, Val(connection.proxyBasicAuthorization)));
  t.push_back(
      Row<&C::SetProxyUserName, &C::ProxyUserName>(kConnection, "ProxyUserName", F::Text, connection.proxyUserName));
  t.push_back(Custom(kConnection, "ProxyPasswordCrypt", F::CryptFlag, Val(false), &ApplyFlag<&C::SetProxyPasswordCrypt>,
                     &FetchFlag));
  t.push_back(Row<&C::SetProxyPassword, &C::ProxyPassword>(kConnection, "ProxyPassword", F::Password,
                                                           connection.proxyPassword));
  t.push_back(Row<&C::SetHTTPVersion, &C::HTTPVersion>(kConnection, "HTTPVersion", F::Text, connection.httpVersion,
                                                       TExtra{}.Note("\"1.0\" or \"1.1\"; another gives \"1.0\"")));
  // The RTSP keys come last of the section: a camera switched to RTSP adds
  // them there, and an HTTP camera's file goes without them.
  const auto rtspOnly = [](const TIPCam2& cam) { return cam.Protocol() == TCamProtocol::RTSP; };
  // Read first in kReadOrder, but kept here among the RTSP keys because the table's order is the
  // order in which the file is written.
  t.push_back(Custom(
      kConnection, "Protocol", F::Text, std::string(CamProtocolName(connection.protocol)),
      [](TIPCam2& cam, const TCamSettingRow&, const TValue& v, TCamLoadContext&) {
        cam.SetProtocol(ParseCamProtocol(Text(v)));
      },
      [](const TIPCam2& cam, const TCamSettingRow&) { return TValue(std::string(CamProtocolName(cam.Protocol()))); },
      TExtra{}.Note("\"HTTP\" or \"RTSP\"; another gives \"HTTP\"")));
  // On save, a camera whose protocol is HTTP has this key deleted rather than written. Reading
  // that file finds no key and loads the default "HTTP", so the protocol survives the round trip.
  t.back().written = rtspOnly;
  t.push_back(Custom(
      kConnection, "RTSPTransport", F::Text, std::string(RtspTransportName(connection.rtspTransport)),
      [](TIPCam2& cam, const TCamSettingRow&, const TValue& v, TCamLoadContext&) {
        cam.SetRTSPTransport(ParseRtspTransport(Text(v)));
      },
      [](const TIPCam2& cam, const TCamSettingRow&) {
        return TValue(std::string(RtspTransportName(cam.RTSPTransport())));
      },
      TExtra{}.Note("\"TCP\" or \"UDP\"; another gives \"TCP\"")));
  t.back().written = rtspOnly;
  t.push_back(Row<&C::SetDetectPath, &C::DetectPath>(kConnection, "DetectPath", F::Text, connection.detectPath,
                                                     TExtra{}.Note("trimmed; empty: no second stream")));
  t.back().written = rtspOnly;

  t.push_back(Custom(
      kVideo, "Caption", F::Text, display.caption,
      [](TIPCam2& cam, const TCamSettingRow&, const TValue& v, TCamLoadContext&) {
        const std::string caption(Trim(Text(v)));
        // Uses the trimmed text, or the camera's name when nothing remains. The name comes from
        // the camera itself, since CamName is never loaded from the file.
        cam.SetCaption(caption.empty() ? cam.CamName() : caption);
      },
      &FetchVia<&C::Caption>, TExtra{}.Note("empty gives the camera's name")));
  t.push_back(Row<&C::SetShowCaption, &C::ShowCaption>(kVideo, "ShowCaption", F::IntBool, Val(display.showCaption)));
  t.push_back(
      Row<&C::SetShowDateTime, &C::ShowDateTime>(kVideo, "ShowDateTime", F::IntBool, Val(display.showDateTime)));
  t.push_back(Row<&C::SetShowFPS, &C::ShowFPS>(kVideo, "ShowFPS", F::IntBool, Val(display.showFPS)));
  t.push_back(Row<&C::SetDateTimeFormatString, &C::DateTimeFormatString>(
      kVideo, "DateTimeFormatString", F::Text, display.dateTimeFormatString, TExtra{}.Note("empty gives the default")));
  t.push_back(Row<&C::SetCaptionPosition, &C::CaptionPosition>(
      kVideo, "CaptionPosition", F::Text, display.captionPosition,
      TExtra{}.Note("\"top\", \"center\" or \"bottom\"; another text is ignored")));
  t.push_back(Row<&C::SetCaptionAlign, &C::CaptionAlign>(
      kVideo, "CaptionAlign", F::Text, display.captionAlign,
      TExtra{}.Note("\"left\", \"center\" or \"right\"; another text is ignored")));
  t.push_back(
      Row<&C::SetCaptionBkColor, &C::CaptionBkColor>(kVideo, "CaptionBkColor", F::Int, Val(display.captionBkColor)));
  t.push_back(Row<&C::SetCaptionTransparent, &C::CaptionTransparent>(kVideo, "CaptionTransparent", F::IntBool,
                                                                     Val(display.captionTransparent)));
  // The empty default is not used when reading: a Font row hands ReadFont the camera's current
  // font as its starting value.
  t.push_back(Row<&C::SetCaptionFont, &C::CaptionFont>(kVideo, "CaptionFont", F::Font, {}));

  t.push_back(Row<&C::SetUseJoystick, &C::UseJoystick>(kControl, "UseJoystick", F::IntBool, Val(control.useJoystick)));
  t.push_back(
      Row<&C::SetCommandMethod, &C::CommandMethod>(kControl, "CommandMethod", F::Text, control.commandMethod,
                                                   TExtra{}.Note("\"GET\" or \"POST\"; another gives \"GET\"")));
  t.push_back(Row<&C::SetEnableControlPanel, &C::EnableControlPanel>(kControl, "EnableControlPanel", F::IntBool,
                                                                     Val(control.enableControlPanel)));
  // Read through ReadBool rather than as an IntBool; on save it is still written as "0" or "1".
  t.push_back(Row<&C::SetInvertPTZ, &C::InvertPTZ>(kControl, "InvertPTZ", F::Bool, Val(control.invertPTZ)));
  // Every command row shares the same two lambdas, which tell the commands apart by `row.key`. The
  // rows are appended in kCamCommandKeys' order, matching the expanded kCommands marker of the
  // read order.
  for (auto key : kCamCommandKeys) {
    // A file without a command key loads "/" for the presets and nothing
    // for the others (a new camera has "/" for every command but the stops).
    t.push_back(Custom(
        kControl, key, F::Text, std::string(key.starts_with("Preset") ? "/" : ""),
        [](TIPCam2& cam, const TCamSettingRow& row, const TValue& v, TCamLoadContext&) {
          cam.SetCommand(row.key, Text(v));
        },
        [](const TIPCam2& cam, const TCamSettingRow& row) -> TValue { return cam.Command(row.key); },
        TExtra{}.Note("trimmed, but for the stop commands")));
  }

  t.push_back(Row<&C::SetLiveVideo, &C::LiveVideo>(kVideo, "LiveVideo", F::IntBool, Val(frame.liveVideo)));
  t.push_back(
      Row<&C::SetRotateAngle, &C::RotateAngle>(kVideo, "RotateAngle", F::Int, Val(frame.rotateAngle),
                                               TExtra{}.Unit("degrees").Note("0, 90, 180 or 270; another gives 0")));
  t.push_back(Row<&C::SetReflectHorizontal, &C::ReflectHorizontal>(kVideo, "ReflectHorizontal", F::IntBool,
                                                                   Val(frame.reflectHorizontal)));
  t.push_back(Row<&C::SetReflectVertical, &C::ReflectVertical>(kVideo, "ReflectVertical", F::IntBool,
                                                               Val(frame.reflectVertical)));

  // The display's place: four keys, set at once when the last is read.
  t.push_back(Custom(
      kPosition, "Left", F::Int, Val(display.rect.left),
      [](TIPCam2&, const TCamSettingRow&, const TValue& v, TCamLoadContext& context) {
        // Left, Top and Width only fill the load context; none of them changes the camera by
        // itself.
        context.position.left = From<int>(v);
      },
      [](const TIPCam2& cam, const TCamSettingRow&) { return Val(cam.DisplayRect().left); }));
  t.push_back(Custom(
      kPosition, "Top", F::Int, Val(display.rect.top),
      [](TIPCam2&, const TCamSettingRow&, const TValue& v, TCamLoadContext& context) {
        context.position.top = From<int>(v);
      },
      [](const TIPCam2& cam, const TCamSettingRow&) { return Val(cam.DisplayRect().top); }));
  t.push_back(Custom(
      kPosition, "Width", F::Int, Val(display.rect.Width()),
      [](TIPCam2&, const TCamSettingRow&, const TValue& v, TCamLoadContext& context) {
        // Width is held in `right` until the Height row turns it into the right edge.
        context.position.right = From<int>(v);
      },
      [](const TIPCam2& cam, const TCamSettingRow&) { return Val(cam.DisplayRect().Width()); }));
  t.push_back(Custom(
      kPosition, "Height", F::Int, Val(display.rect.Height()),
      [](TIPCam2& cam, const TCamSettingRow&, const TValue& v, TCamLoadContext& context) {
        const TRect& p = context.position;
        // Width and height become edges: Left 10, Top 20, Width 320 and Height 240 give TRect{10,
        // 20, 330, 260}. This needs kReadOrder to read Left, Top and Width before Height.
        cam.SetDisplayRect(TRect{p.left, p.top, p.left + p.right, p.top + From<int>(v)});
      },
      [](const TIPCam2& cam, const TCamSettingRow&) { return Val(cam.DisplayRect().Height()); }));

  t.push_back(
      Row<&C::SetShowTitles, &C::ShowTitles>(kTitles, "ShowTitles", F::Bool, Val(false),
                                             TExtra{}.Note("read last of its section: it starts the titles client")));
  t.push_back(Row<&C::SetRecordTitles, &C::RecordTitles>(kTitles, "RecordTitles", F::Bool, Val(false)));
  t.push_back(Row<&C::SetTitlesChannelID, &C::TitlesChannelID>(kTitles, "TitlesChannelID", F::Int, Val(1)));
  t.push_back(Row<&C::SetTitlesFont, &C::TitlesFont>(kTitles, "TitlesFont", F::Font, {}));
  t.push_back(Row<&C::SetTitlesRect, &C::TitlesRect>(kTitles, "TitlesRect", F::Rect, TRect{0, 0, 400, 300}));
  t.push_back(
      Row<&C::SetTitlesServerIP, &C::TitlesServerIP>(kTitles, "TitlesServerIP", F::Text, std::string("127.0.0.1")));
  t.push_back(Row<&C::SetTitlesServerPort, &C::TitlesServerPort>(kTitles, "TitlesServerPort", F::Int, Val(4005)));
  t.push_back(
      Row<&C::SetTitlesServerLogin, &C::TitlesServerLogin>(kTitles, "TitlesServerLogin", F::Text, std::string("root")));
  // ApplyFlag<nullptr> only sets the context's crypt flag, which then decides how TitlesServerPass
  // is read; no camera property receives the flag.
  t.push_back(Custom(kTitles, "TitlesServerPassCrypt", F::CryptFlag, Val(false), &ApplyFlag<nullptr>, &FetchFlag));
  t.push_back(
      Row<&C::SetTitlesServerPass, &C::TitlesServerPass>(kTitles, "TitlesServerPass", F::Password, std::string()));
  t.push_back(
      Row<&C::SetTitlesServerSafePass, &C::TitlesServerSafePass>(kTitles, "TitlesServerSafePass", F::Bool, Val(true)));

  // A ByteBool row tests the stored number's low byte: 2 reads true, while 256 reads false.
  t.push_back(Row<&C::SetMotionDetection, &C::MotionDetection>(kMotion, "MotionDetection", F::ByteBool,
                                                               Val(frame.motionDetection)));
  t.push_back(Row<&C::SetChangeFramePauseOnMotion, &C::ChangeFramePauseOnMotion>(
      kMotion, "ChangeFramePauseOnMotion", F::ByteBool, Val(frame.changeFramePauseOnMotion)));
  t.push_back(Row<&C::SetFramePauseOnMotion, &C::FramePauseOnMotion>(kMotion, "FramePauseOnMotion", F::Int,
                                                                     Val(frame.framePauseOnMotion), pause));
  // A new camera starts without the pause time (0); a file without the key
  // loads 5 seconds.
  t.push_back(Row<&C::SetReturnFramePauseTime, &C::ReturnFramePauseTime>(
      kMotion, "ReturnFramePauseTime", F::Int, Val(5),
      TExtra{}.Unit("s").Rule(R::Clamp, kCamReturnFramePauseTimeRange)));
  // Last of the camera's keys here: a file written before it existed only
  // gains this line, and a reader that does not know it passes it by.
  t.push_back(Row<&C::SetFastMotionAnalysis, &C::FastMotionAnalysis>(kMotion, "FastMotionAnalysis", F::ByteBool,
                                                                     Val(frame.fastMotionAnalysis)));

  // The recording rules keep their settings in the recording control; the
  // file defaults below are what a file without the key loads.
  t.push_back(Row<&C::SetRecordDir, &C::RecordDir>(
      kRecording, "RecordDir", F::Text, std::string(),
      TExtra{}.Note("trimmed, a trailing \"/\" removed; empty gives the program folder's \"storage\"")));
  t.push_back(Row<&C::SetRecordDirNameFormat, &C::RecordDirNameFormat>(
      kRecording, "RecordDirNameFormat", F::Text, std::string("yyyy-mm-dd"), TExtra{}.Note("empty gives the default")));
  t.push_back(Row<&C::SetEnableRecording, &C::EnableRecording>(kRecording, "EnableRecording", F::IntBool, Val(false)));
  t.push_back(Row<&C::SetRecordEveryFrame, &C::RecordEveryFrame>(kRecording, "RecordEveryFrame", F::Int, Val(1),
                                                                 TExtra{}.Rule(R::Floor, TCamRange{1, 1})));
  t.push_back(Row<&C::SetCloseSceneIfTimeOut, &C::CloseSceneIfTimeOut>(kRecording, "CloseSceneIfTimeOut", F::IntBool,
                                                                       Val(false)));
  t.push_back(Row<&C::SetUseMinDiskFreeSpace, &C::UseMinDiskFreeSpace>(kRecording, "UseMinDiskFreeSpace", F::IntBool,
                                                                       Val(storage.useMinDiskFreeSpace)));
  // A file without the key keeps 10 MiB free; a new camera 500 MB.
  t.push_back(Row<&C::SetMinDiskFreeSpace, &C::MinDiskFreeSpace>(kRecording, "MinDiskFreeSpace", F::Int64,
                                                                 Val(10'485'760), mibFloor));
  t.push_back(Row<&C::SetUseMaxCameraUsedDiskSpace, &C::UseMaxCameraUsedDiskSpace>(
      kRecording, "UseMaxCameraUsedDiskSpace", F::IntBool, Val(storage.useMaxCameraUsedDiskSpace)));
  // Int64 rows are read as text and parsed by ReadValue, so byte counts beyond 32 bits load whole;
  // a malformed text stops the load.
  t.push_back(Row<&C::SetMaxCameraUsedDiskSpace, &C::MaxCameraUsedDiskSpace>(
      kRecording, "MaxCameraUsedDiskSpace", F::Int64, Val(storage.maxCameraUsedDiskSpace), mibFloor));
  t.push_back(Row<&C::SetUseMaxSceneAge, &C::UseMaxSceneAge>(kRecording, "UseMaxSceneAge", F::IntBool,
                                                             Val(storage.useMaxSceneAge)));
  t.push_back(
      Row<&C::SetMaxSceneAge, &C::MaxSceneAge>(kRecording, "MaxSceneAge", F::Int, Val(storage.maxSceneAge), dayFloor));
  t.push_back(Row<&C::SetUseNoMotionInterval, &C::UseNoMotionInterval>(kRecording, "UseNoMotionInterval", F::IntBool,
                                                                       Val(false)));
  t.push_back(
      Row<&C::SetNoMotionInterval, &C::NoMotionInterval>(kRecording, "NoMotionInterval", F::Int, Val(5), seconds));
  t.push_back(Row<&C::SetUseMaxSceneSize, &C::UseMaxSceneSize>(kRecording, "UseMaxSceneSize", F::IntBool, Val(true)));
  // 10 GiB, which the recording control refuses: a file without the key
  // keeps the size the camera had.
  t.push_back(Row<&C::SetMaxSceneSize, &C::MaxSceneSize>(
      kRecording, "MaxSceneSize", F::Int64, Val(10'737'418'240),
      TExtra{}.Unit("bytes").Rule(R::Ignore,
                                  TCamRange{TRecordingControl::kMinSceneSize, TRecordingControl::kMaxSceneSize})));
  t.push_back(Row<&C::SetUseMaxSceneDuration, &C::UseMaxSceneDuration>(kRecording, "UseMaxSceneDuration", F::IntBool,
                                                                       Val(true)));
  t.push_back(Row<&C::SetMaxSceneDuration, &C::MaxSceneDuration>(kRecording, "MaxSceneDuration", F::Int, Val(60),
                                                                 TExtra{}.Unit("min")));
  t.push_back(Row<&C::SetUsePostAlarmRecordingTime, &C::UsePostAlarmRecordingTime>(
      kRecording, "UsePostAlarmRecordingTime", F::IntBool, Val(true)));
  t.push_back(Row<&C::SetPostAlarmRecordingTime, &C::PostAlarmRecordingTime>(
      kRecording, "PostAlarmRecordingTime", F::Int, Val(2000),
      TExtra{}.Unit("ms").Rule(R::Ignore,
                               TCamRange{TRecordingControl::kMinPostAlarm, TRecordingControl::kMaxPostAlarm})));
  t.push_back(Row<&C::SetUsePreAlarmRecordingTime, &C::UsePreAlarmRecordingTime>(kRecording, "UsePreAlarmRecordingTime",
                                                                                 F::IntBool, Val(true)));
  t.push_back(Row<&C::SetPreAlarmRecordingTime, &C::PreAlarmRecordingTime>(
      kRecording, "PreAlarmRecordingTime", F::Int, Val(TPreRecordingBuffer::kDefaultTimeLimit),
      TExtra{}.Unit("ms").Rule(R::Ignore,
                               TCamRange{TPreRecordingBuffer::kMinTimeLimit, TPreRecordingBuffer::kMaxTimeLimit})));
  t.push_back(Row<&C::SetPreAlarmMaxBufferSize, &C::PreAlarmMaxBufferSize>(
      kRecording, "PreAlarmMaxBufferSize", F::Int, Val(TPreRecordingBuffer::kDefaultSizeLimit),
      TExtra{}.Unit("bytes").Rule(R::Ignore,
                                  TCamRange{TPreRecordingBuffer::kMinSizeLimit, TPreRecordingBuffer::kMaxSizeLimit})));
  // The rows' order here is the order in which SaveCamSettings writes them.
  return t;
}

// The load's order, where it differs from the file's: the protocol first
// (an unusable port falls back to the protocol's own), each password after
// its flag, ShowTitles last of the titles (it starts the client), the
// titles before the control section, the recording rules' switches before
// their values.
// clang-format off
constexpr std::string_view kReadOrder[] = {
    "Autostart", "Logging", "Description",
    "Protocol", "Host", "Port", "Path", "BasicAuthorization", "Username", "PasswordCrypt", "Password", "FramePause",
    "ImageTimeOut", "DropFrames", "ResponseType", "UseProxy", "ProxyHost", "ProxyBasicAuthorization", "ProxyPort",
    "ProxyUserName", "ProxyPasswordCrypt", "ProxyPassword", "HTTPVersion", "RTSPTransport", "DetectPath",
    "Caption", "ShowCaption", "ShowDateTime", "ShowFPS", "DateTimeFormatString", "CaptionPosition", "CaptionAlign",
    "CaptionBkColor", "CaptionTransparent", "CaptionFont",
    "RecordTitles", "TitlesChannelID", "TitlesFont", "TitlesRect", "TitlesServerIP", "TitlesServerPort",
    "TitlesServerLogin", "TitlesServerPassCrypt", "TitlesServerPass", "TitlesServerSafePass", "ShowTitles",
    "UseJoystick", "EnableControlPanel", "CommandMethod", "InvertPTZ", kCommands,
    "LiveVideo", "RotateAngle", "ReflectHorizontal", "ReflectVertical",
    "Left", "Top", "Width", "Height",
    "MotionDetection", "ChangeFramePauseOnMotion", "FramePauseOnMotion", "ReturnFramePauseTime",
    "FastMotionAnalysis",
    "EnableRecording", "RecordDir", "RecordDirNameFormat", "CloseSceneIfTimeOut", "RecordEveryFrame",
    "UseMinDiskFreeSpace", "MinDiskFreeSpace", "UseMaxCameraUsedDiskSpace", "MaxCameraUsedDiskSpace",
    "UseMaxSceneAge", "MaxSceneAge", "UseNoMotionInterval", "NoMotionInterval", "UseMaxSceneSize", "MaxSceneSize",
    "UseMaxSceneDuration", "MaxSceneDuration", "UsePostAlarmRecordingTime", "PostAlarmRecordingTime",
    "UsePreAlarmRecordingTime", "PreAlarmMaxBufferSize", "PreAlarmRecordingTime",
};
// clang-format on

const std::vector<TCamSettingRow>& Table() {
  // Built on first use and never changed afterwards, so the row pointers from FindCamSetting and
  // CamSettingsReadOrder stay valid for the program's life. The function-local static is
  // initialised only once, even if two threads call this first.
  static const std::vector<TCamSettingRow> table = BuildTable();
  return table;
}

// One value read in its form; false (with `status` set) for a malformed
// 64-bit value.
bool ReadValue(TIPCam2& cam, TIniFileEx& ini, const TCamSettingRow& row, const TCamLoadContext& context, TValue& value,
               TStatus& status) {
  // Used only by the numeric and boolean forms below; the text, font and rect forms take the row's
  // default directly.
  const std::int64_t def = row.DefaultNumber();
  switch (row.form) {
    case F::Text:
      value = ini.ReadString(row.section, row.key, Text(row.fileDefault));
      return true;
    case F::Password: {
      const std::string stored = ini.ReadString(row.section, row.key, Text(row.fileDefault));
      // Decoded with the build's key only when the preceding flag row set `crypt`; with
      // PasswordCrypt=0 the stored text is the password as it stands.
      value = context.crypt ? DecodePassword(stored) : stored;
      return true;
    }
    case F::Int:
      // The file default is passed as a 32-bit integer, and the result is widened back into the
      // variant.
      value = Val(ini.ReadInteger(row.section, row.key, static_cast<std::int32_t>(def)));
      return true;
    case F::IntBool:
    case F::CryptFlag:
      // Only exactly 1 reads true: a stored 2 or -1 reads false, unlike the ByteBool form.
      value = Val(ini.ReadInteger(row.section, row.key, static_cast<std::int32_t>(def)) == 1);
      return true;
    case F::ByteBool:
      value = Val((ini.ReadInteger(row.section, row.key, static_cast<std::int32_t>(def)) & 0xFF) != 0);
      return true;
    case F::Bool:
      value = Val(ini.ReadBool(row.section, row.key, def != 0));
      return true;
    case F::Int64: {
      // Read as text rather than through ReadInteger, so values beyond 32 bits survive. A text
      // such as "12a" stops the whole load with a Convert error wrapped with its place, for
      // example "TIPCam2.LoadFromFile [Recording] MinDiskFreeSpace".
      const std::string text = ini.ReadString(row.section, row.key, IntToStr(def));
      std::int64_t number = 0;
      if (!TryStrToInt64(Trim(text), number)) {
        status = TStatus::Error(TErrorKind::Convert, "'" + text + "' is not a valid integer value")
                     .Wrapped("TIPCam2.LoadFromFile [" + std::string(row.section) + "] " + std::string(row.key));
        return false;
      }
      value = number;
      return true;
    }
    case F::Font: {
      // ReadFont receives the camera's current font as its starting value, not the row's empty
      // default.
      TFontDesc font = std::get<TFontDesc>(row.fetch(cam, row));
      ini.ReadFont(row.section, row.key, font);
      value = font;
      return true;
    }
    case F::Rect:
      // A Rect row's default holds a TRect in the variant; std::get would throw for any other
      // alternative.
      value = ini.ReadRect(row.section, row.key, std::get<TRect>(row.fileDefault));
      return true;
  }
  // Reached only for a form value outside the enumerators handled above.
  return true;
}

}  // namespace

// A view over the static table in its file order.
std::span<const TCamSettingRow> CamSettingsTable() { return Table(); }

const std::vector<const TCamSettingRow*>& CamSettingsReadOrder() {
  // Built once: each read-order name becomes its row, and the kCommands marker expands to the
  // command rows in kCamCommandKeys' order. Every name must match a row's key, because
  // FindCamSetting gives nullptr otherwise and LoadCamSettings dereferences each entry.
  static const std::vector<const TCamSettingRow*> order = [] {
    std::vector<const TCamSettingRow*> rows;
    for (std::string_view key : kReadOrder) {
      if (key == kCommands) {
        for (std::string_view command : kCamCommandKeys) rows.push_back(FindCamSetting(command));
      } else {
        rows.push_back(FindCamSetting(key));
      }
    }
    return rows;
  }();
  return order;
}

// A linear, case-insensitive search that returns the first row whose key matches: "host" finds the
// Host row, and an unknown key gives nullptr.
const TCamSettingRow* FindCamSetting(std::string_view key) {
  for (const TCamSettingRow& row : Table())
    if (SameText(row.key, key)) return &row;
  return nullptr;
}

TStatus LoadCamSettings(TIPCam2& cam, TIniFileEx& ini) {
  // A fresh context per file, so no password flag or half-read position from another load carries
  // over.
  TCamLoadContext context;
  TStatus status;
  for (const TCamSettingRow* row : CamSettingsReadOrder()) {
    TValue value;
    // Stops at the first malformed value: rows already applied keep their new values, and later
    // rows keep the camera's old ones.
    if (!ReadValue(cam, ini, *row, context, value, status)) return status;
    row->apply(cam, *row, value, context);
  }
  return TStatus::Ok();
}

TStatus SaveCamSettings(const TIPCam2& cam, TIniFileEx& ini) {
  TStatus status;
  for (const TCamSettingRow& row : Table()) {
    // Rows without a `written` predicate are always written. A predicate returning false deletes
    // the key instead, as happens to the RTSP keys of an HTTP camera.
    if (row.written != nullptr && !row.written(cam)) {
      // A file of an earlier camera may hold the key: it goes, or the camera
      // would load it back.
      status = ini.DeleteKey(row.section, row.key);
      if (!status.ok()) return status;
      continue;
    }
    const TValue value = row.fetch(cam, row);
    switch (row.form) {
      case F::Text:
        status = ini.WriteString(row.section, row.key, Text(value));
        break;
      case F::Password:
        // Every password is encoded, which matches FetchFlag's constant 1 for the flags.
        status = ini.WriteString(row.section, row.key, EncodePassword(Text(value)));
        break;
      case F::Int:
      case F::Int64:
      case F::IntBool:
      case F::ByteBool:
      case F::Bool:
      case F::CryptFlag:
        // Numbers and every boolean form are written as decimal text, booleans as 0 or 1. Each
        // reading form takes these back: IntBool as exactly 1, ByteBool by its low byte.
        status = ini.WriteString(row.section, row.key, IntToStr(Number(value)));
        break;
      case F::Font:
        status = ini.WriteFont(row.section, row.key, std::get<TFontDesc>(value));
        break;
      case F::Rect:
        status = ini.WriteRect(row.section, row.key, std::get<TRect>(value));
        break;
    }
    // The first failed write ends the save before UpdateFile is reached.
    if (!status.ok()) return status;
  }
  // Called once after all rows; its status is the save's result.
  return ini.UpdateFile();
}

}  // namespace norvista
