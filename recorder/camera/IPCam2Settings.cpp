// The camera's settings file: loading and saving, in the file's order.
#include <filesystem>

#include "common/FileReplacement.h"
#include "common/FilesUtils.h"
#include "common/IniFileEx.h"
#include "common/TextUtils.h"
#include "recorder/camera/CamPassword.h"
#include "recorder/camera/IPCam2.h"

namespace norvista {

namespace {

constexpr std::string_view kGeneral = "General";
constexpr std::string_view kConnection = "Connection";
constexpr std::string_view kVideo = "Video";
constexpr std::string_view kControl = "Control";
constexpr std::string_view kPosition = "Position";
constexpr std::string_view kTitles = "Titles";
constexpr std::string_view kMotion = "MotionDetector";
constexpr std::string_view kRecording = "Recording";

bool IntBool(TIniFileEx& ini, std::string_view section, std::string_view key, bool def) {
  return ini.ReadInteger(section, key, def ? 1 : 0) == 1;
}

bool ByteBool(TIniFileEx& ini, std::string_view section, std::string_view key, bool def) {
  return (ini.ReadInteger(section, key, def ? 1 : 0) & 0xFF) != 0;
}

// A 64-bit key: a missing one gives the default, one that is not a decimal
// 64-bit number fails the load.
bool ReadInt64(TIniFileEx& ini, std::string_view section, std::string_view key, std::string_view def, std::int64_t& out,
               TStatus& status) {
  const std::string text = ini.ReadString(section, key, def);
  if (TryStrToInt64(Trim(text), out)) return true;
  status = TStatus::Error(TErrorKind::Convert, "'" + text + "' is not a valid integer value")
               .Wrapped("TIPCam2.LoadFromFile [" + std::string(section) + "] " + std::string(key));
  return false;
}

// Writes in turn until one fails; the rest are then skipped.
class TWriter {
 public:
  explicit TWriter(TIniFileEx& ini) : m_ini(ini) {}
  bool Ok() const { return m_status.ok(); }
  const TStatus& Status() const { return m_status; }
  void String(std::string_view section, std::string_view key, std::string_view value) {
    if (Ok()) m_status = m_ini.WriteString(section, key, value);
  }
  void Int(std::string_view section, std::string_view key, std::int64_t value) {
    String(section, key, IntToStr(value));
  }
  void Bool(std::string_view section, std::string_view key, bool value) { Int(section, key, value ? 1 : 0); }
  void Font(std::string_view section, std::string_view key, const TFontDesc& font) {
    if (Ok()) m_status = m_ini.WriteFont(section, key, font);
  }
  void Rect(std::string_view section, std::string_view key, const TRect& rect) {
    if (Ok()) m_status = m_ini.WriteRect(section, key, rect);
  }
  void Flush() {
    if (Ok()) m_status = m_ini.UpdateFile();
  }

 private:
  TIniFileEx& m_ini;
  TStatus m_status;
};

}  // namespace

TStatus TIPCam2::LoadFromFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return TStatus::Ok();
  if (m_isConnected || m_isConnecting) Disconnect();
  TStatus status;
  {
    TIniFileEx ini(path);
    SetCamName(NameWithoutExt(std::filesystem::path(path).filename().string()));
    LoadSettings(ini, status);
  }
  if (!status.ok()) return status;
  Staged([&] { m_detector->LoadSection(path); });
  m_sheduler.LoadSection(path);
  return TStatus::Ok();
}

void TIPCam2::LoadSettings(TIniFileEx& ini, TStatus& status) {
  SetAutostart(IntBool(ini, kGeneral, "Autostart", true));
  SetLogging(IntBool(ini, kGeneral, "Logging", false));
  SetCamDescription(ini.ReadString(kGeneral, "Description", ""));

  SetHost(ini.ReadString(kConnection, "Host", kDefaultHost));
  SetPort(ini.ReadInteger(kConnection, "Port", 80));
  SetPath(ini.ReadString(kConnection, "Path", "/video.cgi"));
  SetBasicAuthorization(IntBool(ini, kConnection, "BasicAuthorization", true));
  SetUserName(ini.ReadString(kConnection, "Username", "admin"));
  SetPasswordCrypt(ini.ReadInteger(kConnection, "PasswordCrypt", 0) == 1);
  const std::string password = ini.ReadString(kConnection, "Password", "");
  SetPassword(m_passwordCrypt ? DecodePassword(password) : password);
  SetFramePause(ini.ReadInteger(kConnection, "FramePause", 5));
  SetImageTimeOut(ini.ReadInteger(kConnection, "ImageTimeOut", 10000));
  SetDropFrames(IntBool(ini, kConnection, "DropFrames", true));
  SetResponseType(ini.ReadInteger(kConnection, "ResponseType", 1));
  SetUseProxy(IntBool(ini, kConnection, "UseProxy", false));
  SetProxyHost(ini.ReadString(kConnection, "ProxyHost", kDefaultProxyHost));
  SetProxyBasicAuthorization(IntBool(ini, kConnection, "ProxyBasicAuthorization", true));
  SetProxyPort(ini.ReadInteger(kConnection, "ProxyPort", 3128));
  SetProxyUserName(ini.ReadString(kConnection, "ProxyUserName", "proxyuser"));
  SetProxyPasswordCrypt(ini.ReadInteger(kConnection, "ProxyPasswordCrypt", 0) == 1);
  const std::string proxyPassword = ini.ReadString(kConnection, "ProxyPassword", "");
  SetProxyPassword(m_proxyPasswordCrypt ? DecodePassword(proxyPassword) : proxyPassword);
  SetHTTPVersion(ini.ReadString(kConnection, "HTTPVersion", "1.0"));

  const std::string caption(Trim(ini.ReadString(kVideo, "Caption", "")));
  SetCaption(caption.empty() ? m_camName : caption);
  SetShowCaption(IntBool(ini, kVideo, "ShowCaption", true));
  SetShowDateTime(IntBool(ini, kVideo, "ShowDateTime", true));
  SetShowFPS(IntBool(ini, kVideo, "ShowFPS", true));
  SetDateTimeFormatString(ini.ReadString(kVideo, "DateTimeFormatString", "c"));
  SetCaptionPosition(ini.ReadString(kVideo, "CaptionPosition", "top"));
  SetCaptionAlign(ini.ReadString(kVideo, "CaptionAlign", "left"));
  SetCaptionBkColor(ini.ReadInteger(kVideo, "CaptionBkColor", 0));
  SetCaptionTransparent(IntBool(ini, kVideo, "CaptionTransparent", false));
  ini.ReadFont(kVideo, "CaptionFont", m_captionFont);

  SetRecordTitles(ini.ReadBool(kTitles, "RecordTitles", false));
  SetTitlesChannelID(ini.ReadInteger(kTitles, "TitlesChannelID", 1));
  {
    TFontDesc font = TitlesFont();
    ini.ReadFont(kTitles, "TitlesFont", font);
    SetTitlesFont(font);
  }
  SetTitlesRect(ini.ReadRect(kTitles, "TitlesRect", TRect{0, 0, 400, 300}));
  SetTitlesServerIP(ini.ReadString(kTitles, "TitlesServerIP", "127.0.0.1"));
  SetTitlesServerPort(ini.ReadInteger(kTitles, "TitlesServerPort", 4005));
  SetTitlesServerLogin(ini.ReadString(kTitles, "TitlesServerLogin", "root"));
  const bool titlesCrypt = ini.ReadInteger(kTitles, "TitlesServerPassCrypt", 0) == 1;
  const std::string titlesPass = ini.ReadString(kTitles, "TitlesServerPass", "");
  SetTitlesServerPass(titlesCrypt ? DecodePassword(titlesPass) : titlesPass);
  SetTitlesServerSafePass(ini.ReadBool(kTitles, "TitlesServerSafePass", true));
  SetShowTitles(ini.ReadBool(kTitles, "ShowTitles", false));

  SetUseJoystick(IntBool(ini, kControl, "UseJoystick", true));
  SetEnableControlPanel(IntBool(ini, kControl, "EnableControlPanel", true));
  SetCommandMethod(ini.ReadString(kControl, "CommandMethod", "GET"));
  SetInvertPTZ(ini.ReadBool(kControl, "InvertPTZ", false));
  for (auto key : kCamCommandKeys) {
    const bool preset = key.starts_with("Preset");
    SetCommand(key, ini.ReadString(kControl, key, preset ? "/" : ""));
  }

  SetLiveVideo(IntBool(ini, kVideo, "LiveVideo", true));
  SetRotateAngle(ini.ReadInteger(kVideo, "RotateAngle", 0));
  SetReflectHorizontal(IntBool(ini, kVideo, "ReflectHorizontal", false));
  SetReflectVertical(IntBool(ini, kVideo, "ReflectVertical", false));

  const int left = ini.ReadInteger(kPosition, "Left", 0);
  const int top = ini.ReadInteger(kPosition, "Top", 0);
  const int width = ini.ReadInteger(kPosition, "Width", 320);
  const int height = ini.ReadInteger(kPosition, "Height", 240);
  SetDisplayRect(TRect{left, top, left + width, top + height});

  SetMotionDetection(ByteBool(ini, kMotion, "MotionDetection", false));
  SetChangeFramePauseOnMotion(ByteBool(ini, kMotion, "ChangeFramePauseOnMotion", false));
  SetFramePauseOnMotion(ini.ReadInteger(kMotion, "FramePauseOnMotion", 5));
  SetReturnFramePauseTime(ini.ReadInteger(kMotion, "ReturnFramePauseTime", 5));
  SetFastMotionAnalysis(ByteBool(ini, kMotion, "FastMotionAnalysis", false));

  SetEnableRecording(IntBool(ini, kRecording, "EnableRecording", false));
  SetRecordDir(ini.ReadString(kRecording, "RecordDir", ""));
  SetRecordDirNameFormat(ini.ReadString(kRecording, "RecordDirNameFormat", "yyyy-mm-dd"));
  SetCloseSceneIfTimeOut(IntBool(ini, kRecording, "CloseSceneIfTimeOut", false));
  SetRecordEveryFrame(ini.ReadInteger(kRecording, "RecordEveryFrame", 1));
  std::int64_t value = 0;
  SetUseMinDiskFreeSpace(IntBool(ini, kRecording, "UseMinDiskFreeSpace", false));
  if (!ReadInt64(ini, kRecording, "MinDiskFreeSpace", "10485760", value, status)) return;
  SetMinDiskFreeSpace(value);
  SetUseMaxCameraUsedDiskSpace(IntBool(ini, kRecording, "UseMaxCameraUsedDiskSpace", false));
  if (!ReadInt64(ini, kRecording, "MaxCameraUsedDiskSpace", "524288000", value, status)) return;
  SetMaxCameraUsedDiskSpace(value);
  SetUseMaxSceneAge(IntBool(ini, kRecording, "UseMaxSceneAge", true));
  SetMaxSceneAge(ini.ReadInteger(kRecording, "MaxSceneAge", 7));
  SetUseNoMotionInterval(IntBool(ini, kRecording, "UseNoMotionInterval", false));
  SetNoMotionInterval(ini.ReadInteger(kRecording, "NoMotionInterval", 5));
  SetUseMaxSceneSize(IntBool(ini, kRecording, "UseMaxSceneSize", true));
  if (!ReadInt64(ini, kRecording, "MaxSceneSize", "10737418240", value, status)) return;
  SetMaxSceneSize(value);
  SetUseMaxSceneDuration(IntBool(ini, kRecording, "UseMaxSceneDuration", true));
  SetMaxSceneDuration(ini.ReadInteger(kRecording, "MaxSceneDuration", 60));
  SetUsePostAlarmRecordingTime(IntBool(ini, kRecording, "UsePostAlarmRecordingTime", true));
  SetPostAlarmRecordingTime(ini.ReadInteger(kRecording, "PostAlarmRecordingTime", 2000));
  SetUsePreAlarmRecordingTime(IntBool(ini, kRecording, "UsePreAlarmRecordingTime", true));
  SetPreAlarmMaxBufferSize(ini.ReadInteger(kRecording, "PreAlarmMaxBufferSize", 33554432));
  SetPreAlarmRecordingTime(ini.ReadInteger(kRecording, "PreAlarmRecordingTime", 2000));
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
      SaveSettings(ini, status);
    }
    if (status.ok() && !m_detector->SaveSection(replacement.StagingPath()))
      status = TStatus::Error(TErrorKind::System, "Unable to write to " + path);
    if (status.ok() && !m_sheduler.SaveSection(replacement.StagingPath()))
      status = TStatus::Error(TErrorKind::System, "Unable to write to " + path);
    if (status.ok()) status = replacement.Commit();
  }
  m_passwordCrypt = true;
  m_proxyPasswordCrypt = true;
  return status.Wrapped("TIPCam2.SaveToFile");
}

void TIPCam2::SaveSettings(TIniFileEx& ini, TStatus& status) {
  TWriter w(ini);
  w.String(kGeneral, "CamName", m_camName);
  w.Bool(kGeneral, "Autostart", m_autostart);
  w.Bool(kGeneral, "Logging", Logging());
  w.String(kGeneral, "Description", m_camDescription);

  w.String(kConnection, "Host", Host());
  w.Int(kConnection, "Port", Port());
  w.Bool(kConnection, "BasicAuthorization", BasicAuthorization());
  w.String(kConnection, "Path", Path());
  w.String(kConnection, "Username", UserName());
  w.Int(kConnection, "PasswordCrypt", 1);
  w.String(kConnection, "Password", EncodePassword(Password()));
  w.Int(kConnection, "FramePause", m_framePause);
  w.Int(kConnection, "ImageTimeOut", m_imageTimeOut);
  w.Bool(kConnection, "DropFrames", m_dropFrames);
  w.Int(kConnection, "ResponseType", ResponseType());
  w.Bool(kConnection, "UseProxy", UseProxy());
  w.String(kConnection, "ProxyHost", ProxyHost());
  w.Int(kConnection, "ProxyPort", ProxyPort());
  w.Bool(kConnection, "ProxyBasicAuthorization", ProxyBasicAuthorization());
  w.String(kConnection, "ProxyUserName", ProxyUserName());
  w.Int(kConnection, "ProxyPasswordCrypt", 1);
  w.String(kConnection, "ProxyPassword", EncodePassword(ProxyPassword()));
  w.String(kConnection, "HTTPVersion", HTTPVersion());

  w.String(kVideo, "Caption", m_caption);
  w.Bool(kVideo, "ShowCaption", m_showCaption);
  w.Bool(kVideo, "ShowDateTime", m_showDateTime);
  w.Bool(kVideo, "ShowFPS", m_showFPS);
  w.String(kVideo, "DateTimeFormatString", m_dateTimeFormatString);
  w.String(kVideo, "CaptionPosition", m_captionPosition);
  w.String(kVideo, "CaptionAlign", m_captionAlign);
  w.Int(kVideo, "CaptionBkColor", m_captionBkColor);
  w.Bool(kVideo, "CaptionTransparent", m_captionTransparent);
  w.Font(kVideo, "CaptionFont", m_captionFont);

  w.Bool(kControl, "UseJoystick", m_useJoystick);
  w.String(kControl, "CommandMethod", m_commandMethod);
  w.Bool(kControl, "EnableControlPanel", m_enableControlPanel);
  w.Bool(kControl, "InvertPTZ", m_invertPTZ);
  for (auto key : kCamCommandKeys) w.String(kControl, key, Command(key));

  w.Bool(kVideo, "LiveVideo", m_liveVideo);
  w.Int(kVideo, "RotateAngle", m_rotateAngle);
  w.Bool(kVideo, "ReflectHorizontal", m_reflectHorizontal);
  w.Bool(kVideo, "ReflectVertical", m_reflectVertical);

  w.Int(kPosition, "Left", m_display.left);
  w.Int(kPosition, "Top", m_display.top);
  w.Int(kPosition, "Width", m_display.Width());
  w.Int(kPosition, "Height", m_display.Height());

  w.Bool(kTitles, "ShowTitles", ShowTitles());
  w.Bool(kTitles, "RecordTitles", RecordTitles());
  w.Int(kTitles, "TitlesChannelID", TitlesChannelID());
  w.Font(kTitles, "TitlesFont", TitlesFont());
  w.Rect(kTitles, "TitlesRect", TitlesRect());
  w.String(kTitles, "TitlesServerIP", TitlesServerIP());
  w.Int(kTitles, "TitlesServerPort", TitlesServerPort());
  w.String(kTitles, "TitlesServerLogin", TitlesServerLogin());
  w.Int(kTitles, "TitlesServerPassCrypt", 1);
  w.String(kTitles, "TitlesServerPass", EncodePassword(TitlesServerPass()));
  w.Bool(kTitles, "TitlesServerSafePass", TitlesServerSafePass());

  w.Bool(kMotion, "MotionDetection", m_motionDetection);
  w.Bool(kMotion, "ChangeFramePauseOnMotion", m_changeFramePauseOnMotion);
  w.Int(kMotion, "FramePauseOnMotion", m_framePauseOnMotion);
  w.Int(kMotion, "ReturnFramePauseTime", m_returnFramePauseTime);
  // Last of the camera's keys here: a file written before it existed only
  // gains this line, and a reader that does not know it passes it by.
  w.Bool(kMotion, "FastMotionAnalysis", m_fastMotionAnalysis);

  w.String(kRecording, "RecordDir", RecordDir());
  w.String(kRecording, "RecordDirNameFormat", RecordDirNameFormat());
  w.Bool(kRecording, "EnableRecording", EnableRecording());
  w.Int(kRecording, "RecordEveryFrame", RecordEveryFrame());
  w.Bool(kRecording, "CloseSceneIfTimeOut", CloseSceneIfTimeOut());
  w.Bool(kRecording, "UseMinDiskFreeSpace", UseMinDiskFreeSpace());
  w.Int(kRecording, "MinDiskFreeSpace", MinDiskFreeSpace());
  w.Bool(kRecording, "UseMaxCameraUsedDiskSpace", UseMaxCameraUsedDiskSpace());
  w.Int(kRecording, "MaxCameraUsedDiskSpace", MaxCameraUsedDiskSpace());
  w.Bool(kRecording, "UseMaxSceneAge", UseMaxSceneAge());
  w.Int(kRecording, "MaxSceneAge", MaxSceneAge());
  w.Bool(kRecording, "UseNoMotionInterval", UseNoMotionInterval());
  w.Int(kRecording, "NoMotionInterval", NoMotionInterval());
  w.Bool(kRecording, "UseMaxSceneSize", UseMaxSceneSize());
  w.Int(kRecording, "MaxSceneSize", MaxSceneSize());
  w.Bool(kRecording, "UseMaxSceneDuration", UseMaxSceneDuration());
  w.Int(kRecording, "MaxSceneDuration", MaxSceneDuration());
  w.Bool(kRecording, "UsePostAlarmRecordingTime", UsePostAlarmRecordingTime());
  w.Int(kRecording, "PostAlarmRecordingTime", PostAlarmRecordingTime());
  w.Bool(kRecording, "UsePreAlarmRecordingTime", UsePreAlarmRecordingTime());
  w.Int(kRecording, "PreAlarmRecordingTime", PreAlarmRecordingTime());
  w.Int(kRecording, "PreAlarmMaxBufferSize", PreAlarmMaxBufferSize());
  w.Flush();
  status = w.Status();
}

}  // namespace norvista
