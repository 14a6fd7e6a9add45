// One configured network camera: its settings (stored in its .cam file), its
// live connection (the stream reader while connected), its statistics, its
// picture, and the hub that feeds the motion detector, the recording control,
// the scene remover, the weekly plan and the command sender.
//
// Threads: the camera object, its settings and its events belong to the Qt
// thread that created it (the user-interface thread, also in headless mode);
// a one-second QTimer runs the timer step. A frame's work does not: while
// connected, the reader calls the camera's frame stage on the reader's own
// thread (analysis, the recording decision, the pre-alarm buffer, scene
// writes), under the stage lock, and posts the frame's record: its events in
// order and the counters after it; the latest picture goes through an
// exchange. The user-interface thread raises the events from the records.
// Settings that the frame stage reads (the detector, the recording control,
// the frame settings) change only under the stage lock, so a change lands
// between two frames. The scene remover talks to the camera through its
// notifier, dispatched by the Qt event loop.
//
// Owns the command sender, the picture, the recording control (with the
// pre-alarm buffer and the open scene), the camera log, the scene remover, the
// motion detector, the plan, the notifier and, while connected or connecting,
// the reader. Borrows the clock(s) and the optional view, which must outlive
// it. A view (window side) is informed of new pictures and of state changes;
// without one the camera works the same.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/FontDesc.h"
#include "common/Notifier.h"
#include "common/Rect.h"
#include "common/Status.h"
#include "common/qt/QtNotifierBridge.h"
#include "recorder/camera/CamSettings.h"
#include "recorder/camera/FrameStage.h"
#include "recorder/camera/FrameState.h"
#include "recorder/control/CamCommand.h"
#include "recorder/control/PtzGestures.h"
#include "recorder/image/CamImage.h"
#include "recorder/image/qt/CamCanvas.h"
#include "recorder/motion/MotionDetector.h"
#include "recorder/recording/CameraLog.h"
#include "recorder/recording/RecordingControl.h"
#include "recorder/recording/SceneRemover.h"
#include "recorder/scheduler/Sheduler.h"
#include "recorder/stream/HTTPInputThread.h"
#include "recorder/stream/StreamNotifications.h"
#include "recorder/titles/qt/CamTitles.h"

namespace norvista {

class TIPCam2;

enum TCamStatus { stConnecting, stConnected, stDisconnecting, stDisconnected };

// The window side of a camera. Called on the camera's thread.
class TCamView {
 public:
  virtual ~TCamView() = default;
  // A new picture is ready in `bitmap`, its texts and marks already drawn
  // (live video): show it, or the frozen copy while frozen.
  virtual void FrameReady(const TCamImage& bitmap) = 0;
  // The state changed in a way the display shows (offline picture, focus,
  // frozen picture): draw the display again and show it.
  virtual void Repaint() = 0;
  // Whether the window has the keyboard focus (the display's focus frame;
  // the joystick is read only for the focused camera).
  virtual bool ViewFocused() const { return false; }
  // The control panel goes away: the connection timed out.
  virtual void HidePanel() {}
  // Every second: the control panel goes away when the pointer has left the
  // window without passing over the panel's edge.
  virtual void HidePanelIfPointerOutside() {}
  // The display's place in its parent changed (the settings file was read,
  // or the owner moved it): the window follows.
  virtual void Place(const TRect&) {}
};

using TCamStatusEvent = std::function<void(TIPCam2& sender, TCamStatus status)>;
using TCamModeEvent = std::function<void(TIPCam2& sender, TModes mode)>;
using TCamErrorEvent = std::function<void(TIPCam2& sender, int errorCode)>;
using TCamNewFrameEvent = std::function<void(TIPCam2& sender, const std::uint8_t* imageBuff, std::int32_t contLength)>;
using TCamNewBitmapEvent = std::function<void(TIPCam2& sender, TCamImage& bitmap)>;
using TCamNotifyEvent = std::function<void(TIPCam2& sender, bool status)>;
using TNotifyEvent = std::function<void(TIPCam2& sender)>;

class TIPCam2 {
 public:
  static constexpr const char* kDefaultName = kCamDefaultName;
  static constexpr const char* kDefaultHost = kCamDefaultHost;
  static constexpr const char* kDefaultProxyHost = kCamDefaultProxyHost;
  static constexpr int kTimerIntervalMs = 1000;
  static constexpr std::int64_t kRateWindowMs = 5000;
  // How often the frame records are taken while live video is off.
  static constexpr int kHeldDrainIntervalMs = 100;

  // `programFolder` holds storage/ and Log/. `clock` gives every "now" of the
  // camera's rules; `waitClock` times the worker threads' waits (the reader's
  // pacing, the scene remover's pauses and age rule); the same clock when
  // null. A manual clock moves itself on every wait, so tests that move time
  // by hand pass a real clock here.
  TIPCam2(std::string programFolder, const TClock& clock, const TClock* waitClock = nullptr);
  virtual ~TIPCam2();
  TIPCam2(const TIPCam2&) = delete;
  TIPCam2& operator=(const TIPCam2&) = delete;

  void SetView(TCamView* view) { m_view = view; }

  // Operations.
  void Connect();
  void Disconnect();
  // Tells a running reader to stop without waiting for it (shutdown asks
  // every camera first, then disconnects them one by one).
  void RequestStop();
  void StartRecording();
  void StopRecording();
  void StartMotionDetection();
  void StopMotionDetection();
  void ToggleFreeze();
  bool Frozen() const { return m_frozen != nullptr; }
  const TCamImage* FrozenBitmap() const { return m_frozen.get(); }
  void WriteLog(std::string_view text) { m_log.WriteLog(text); }

  // The display, drawn into Bitmap (CamDisplay): Paint draws the texts,
  // marks and frames for the current state (the focus frame when the view
  // has the focus); DrawOffline sizes Bitmap to the display and draws the
  // offline picture; ExpandMacros replaces the caption macros ({HOST},
  // {PORT}, ...; {PASSWORD} gives nothing). "Now" is the camera's clock.
  void Paint();
  void DrawOffline();
  std::string ExpandMacros(std::string_view text);

  // The settings file. Load: a missing file changes nothing; a bad 64-bit
  // value ends the reading with a conversion error. Save: all or nothing; a
  // save that fails (a full disk) leaves the old file as it was, or no file
  // where there was none, and answers why.
  TStatus LoadFromFile(const std::string& path);
  TStatus SaveToFile(const std::string& path);

  // Short texts of the error codes; empty for other codes.
  static std::string ErrorText(int code);
  // The log texts of the error codes; empty for other codes.
  static std::string ErrorLogText(int code);

  // The timer step; the one-second timer calls it.
  void DoTimer();
  // Handles one notification of the reader or the scene remover.
  void HandleNotification(const TNotification& n);

  // Settings.
  const std::string& CamName() const { return m_general.camName; }
  void SetCamName(std::string_view value);
  const std::string& CamDescription() const { return m_general.description; }
  void SetCamDescription(std::string_view value) { m_general.description = value; }
  bool Autostart() const { return m_general.autostart; }
  void SetAutostart(bool value) { m_general.autostart = value; }
  bool Logging() const { return m_log.Logging(); }
  void SetLogging(bool value) { m_log.SetLogging(value); }
  const std::string& Host() const { return m_connection.host; }
  void SetHost(std::string_view value);
  int Port() const { return m_connection.port; }
  void SetPort(int value);
  const std::string& Path() const { return m_connection.path; }
  void SetPath(std::string_view value);
  bool BasicAuthorization() const { return m_connection.basicAuthorization; }
  void SetBasicAuthorization(bool value);
  const std::string& UserName() const { return m_connection.userName; }
  void SetUserName(std::string_view value);
  const std::string& Password() const { return m_connection.password; }
  void SetPassword(std::string_view value);
  bool UseProxy() const { return m_connection.useProxy; }
  void SetUseProxy(bool value);
  const std::string& ProxyHost() const { return m_connection.proxyHost; }
  void SetProxyHost(std::string_view value);
  int ProxyPort() const { return m_connection.proxyPort; }
  void SetProxyPort(int value);
  bool ProxyBasicAuthorization() const { return m_connection.proxyBasicAuthorization; }
  void SetProxyBasicAuthorization(bool value);
  const std::string& ProxyUserName() const { return m_connection.proxyUserName; }
  void SetProxyUserName(std::string_view value);
  const std::string& ProxyPassword() const { return m_connection.proxyPassword; }
  void SetProxyPassword(std::string_view value);
  const std::string& HTTPVersion() const { return m_connection.httpVersion; }
  void SetHTTPVersion(std::string_view value);
  int ResponseType() const { return m_connection.responseType; }
  void SetResponseType(int value);
  int FramePause() const { return m_frame.framePause; }
  void SetFramePause(int value);
  bool DropFrames() const { return m_connection.dropFrames; }
  void SetDropFrames(bool value);
  int ImageTimeOut() const { return m_connection.imageTimeOut; }
  void SetImageTimeOut(int value);
  // RTSP cameras: the protocol, the transport and the second stream's path
  // (CamSettings.h). A change restarts a connected camera, as the other
  // connection settings do.
  TCamProtocol Protocol() const { return m_connection.protocol; }
  void SetProtocol(TCamProtocol value);
  TRtspTransport RTSPTransport() const { return m_connection.rtspTransport; }
  void SetRTSPTransport(TRtspTransport value);
  const std::string& DetectPath() const { return m_connection.detectPath; }
  void SetDetectPath(std::string_view value);
  // The connection group as the camera keeps it, for the reader the camera
  // starts.
  const TCamConnectionSettings& ConnectionSettings() const { return m_connection; }
  bool PasswordCrypt() const { return m_connection.passwordCrypt; }
  void SetPasswordCrypt(bool value) { m_connection.passwordCrypt = value; }
  bool ProxyPasswordCrypt() const { return m_connection.proxyPasswordCrypt; }
  void SetProxyPasswordCrypt(bool value) { m_connection.proxyPasswordCrypt = value; }
  bool LiveVideo() const { return m_frame.liveVideo; }
  void SetLiveVideo(bool value);
  bool MotionDetection() const { return m_frame.motionDetection; }
  void SetMotionDetection(bool value);
  int RotateAngle() const { return m_frame.rotateAngle; }
  void SetRotateAngle(int value);
  bool ReflectHorizontal() const { return m_frame.reflectHorizontal; }
  void SetReflectHorizontal(bool value);
  bool ReflectVertical() const { return m_frame.reflectVertical; }
  void SetReflectVertical(bool value);
  bool ChangeFramePauseOnMotion() const { return m_frame.changeFramePauseOnMotion; }
  void SetChangeFramePauseOnMotion(bool value);
  int FramePauseOnMotion() const { return m_frame.framePauseOnMotion; }
  void SetFramePauseOnMotion(int value);
  int ReturnFramePauseTime() const { return m_frame.returnFramePauseTime; }
  void SetReturnFramePauseTime(int value);
  // Off (the default): the detector sees the whole decoded frame, or with
  // live video on the whole frame scaled by nearest neighbour to the
  // window. On: it sees a picture TurboJPEG shrank while decoding (block
  // averages), which costs less but may decide otherwise near the threshold.
  bool FastMotionAnalysis() const { return m_frame.fastMotionAnalysis; }
  void SetFastMotionAnalysis(bool value);

  // Display texts (drawn by the view side).
  const std::string& Caption() const { return m_display.caption; }
  void SetCaption(std::string_view value) { m_display.caption = value; }
  bool ShowCaption() const { return m_display.showCaption; }
  void SetShowCaption(bool value) { m_display.showCaption = value; }
  bool ShowFPS() const { return m_display.showFPS; }
  void SetShowFPS(bool value) { m_display.showFPS = value; }
  bool ShowDateTime() const { return m_display.showDateTime; }
  void SetShowDateTime(bool value) { m_display.showDateTime = value; }
  const std::string& DateTimeFormatString() const { return m_display.dateTimeFormatString; }
  void SetDateTimeFormatString(std::string_view value);
  // "top", "center" or "bottom"; another text is ignored.
  const std::string& CaptionPosition() const { return m_display.captionPosition; }
  void SetCaptionPosition(std::string_view value);
  // "left", "center" or "right"; another text is ignored.
  const std::string& CaptionAlign() const { return m_display.captionAlign; }
  void SetCaptionAlign(std::string_view value);
  TColor CaptionBkColor() const { return m_display.captionBkColor; }
  void SetCaptionBkColor(TColor value) { m_display.captionBkColor = value; }
  bool CaptionTransparent() const { return m_display.captionTransparent; }
  void SetCaptionTransparent(bool value) { m_display.captionTransparent = value; }
  const TFontDesc& CaptionFont() const { return m_display.captionFont; }
  void SetCaptionFont(const TFontDesc& value) { m_display.captionFont = value; }

  // Control.
  bool UseJoystick() const { return m_control.useJoystick; }
  void SetUseJoystick(bool value) { m_control.useJoystick = value; }
  const std::string& CommandMethod() const { return m_control.commandMethod; }
  // Exactly "GET" or "POST"; anything else is kept as "GET".
  void SetCommandMethod(std::string_view value) { m_control.commandMethod = value == "POST" ? "POST" : "GET"; }
  bool EnableControlPanel() const { return m_control.enableControlPanel; }
  void SetEnableControlPanel(bool value) { m_control.enableControlPanel = value; }
  bool InvertPTZ() const { return m_control.invertPTZ; }
  void SetInvertPTZ(bool value) { m_control.invertPTZ = value; }
  // A command text by its key name (e.g. "MoveUpCommand"); empty for others.
  std::string Command(std::string_view key) const;
  // Stored trimmed of blanks and control bytes; the stop commands are stored
  // as they are.
  void SetCommand(std::string_view key, std::string_view value);
  // The single entry of every pan/tilt/zoom gesture: turns a command code
  // (x, y: a view position, used by the point-and-move command only) into
  // the command URL and, for moves and zooms, its stop URL right behind it,
  // queued on the command sender. Nothing while the camera is not connected.
  void SendCommand(int code, int x = 0, int y = 0);
  // The joystick read every second while this camera is connected, its view
  // has the focus and UseJoystick is on; none by default. Borrowed: it must
  // outlive the camera or be taken away first.
  void SetJoystick(TJoystickSource* joystick) { m_joystick = joystick; }
  // The ledger of what every camera of the process writes to each volume, so
  // the free-space limits hold for all of them together. Null: the camera
  // counts only its own writes. Must outlive the camera.
  void SetDiskWriteLedger(TDiskWriteLedger* ledger) {
    Staged([&] { m_recording.SetDiskWriteLedger(ledger); });
  }

  // Titles (the titles client runs while ShowTitles is on).
  bool ShowTitles() const { return m_titles.ShowTitles(); }
  void SetShowTitles(bool value) { m_titles.SetShowTitles(value); }
  bool RecordTitles() const { return m_recording.RecordTitles(); }
  void SetRecordTitles(bool value) {
    Staged([&] { m_recording.SetRecordTitles(value); });
  }
  int TitlesChannelID() const { return m_titles.TitlesChannelID(); }
  void SetTitlesChannelID(int value) { m_titles.SetTitlesChannelID(value); }
  const TFontDesc& TitlesFont() const { return m_titles.TitlesFont(); }
  void SetTitlesFont(const TFontDesc& value) { m_titles.SetTitlesFont(value); }
  const TRect& TitlesRect() const { return m_titles.TitlesRect(); }
  void SetTitlesRect(const TRect& value) { m_titles.SetTitlesRect(value); }
  const std::string& TitlesServerIP() const { return m_titles.TitlesServerIP(); }
  void SetTitlesServerIP(std::string_view value) { m_titles.SetTitlesServerIP(value); }
  int TitlesServerPort() const { return m_titles.TitlesServerPort(); }
  void SetTitlesServerPort(int value) { m_titles.SetTitlesServerPort(value); }
  const std::string& TitlesServerLogin() const { return m_titles.TitlesServerLogin(); }
  void SetTitlesServerLogin(std::string_view value) { m_titles.SetTitlesServerLogin(value); }
  const std::string& TitlesServerPass() const { return m_titles.TitlesServerPass(); }
  void SetTitlesServerPass(std::string_view value) { m_titles.SetTitlesServerPass(value); }
  bool TitlesServerSafePass() const { return m_titles.TitlesServerSafePass(); }
  void SetTitlesServerSafePass(bool value) { m_titles.SetTitlesServerSafePass(value); }
  // The title lines as text, each line followed by CR LF.
  std::string Titles() const { return m_titles.Titles(); }
  void SetTitles(std::string_view text) { m_titles.SetTitles(text); }
  TCamTitles& CamTitles() { return m_titles; }

  // The display's place in its parent.
  const TRect& DisplayRect() const { return m_display.rect; }
  void SetDisplayRect(const TRect& value);

  // Recording (the recording control's rules). The disk limits are the
  // storage group, which both the recording control and the scene remover
  // apply.
  const std::string& RecordDir() const { return m_recording.RecordDir(); }
  void SetRecordDir(std::string_view value);
  const std::string& RecordDirNameFormat() const { return m_recording.RecordDirNameFormat(); }
  void SetRecordDirNameFormat(std::string_view value) {
    Staged([&] { m_recording.SetRecordDirNameFormat(value); });
  }
  bool EnableRecording() const { return m_recording.EnableRecording(); }
  void SetEnableRecording(bool value) {
    Staged([&] { m_recording.SetEnableRecording(value); });
  }
  int RecordEveryFrame() const { return m_recording.RecordEveryFrame(); }
  void SetRecordEveryFrame(int value) {
    Staged([&] { m_recording.SetRecordEveryFrame(value); });
  }
  bool CloseSceneIfTimeOut() const { return m_recording.CloseSceneIfTimeOut(); }
  void SetCloseSceneIfTimeOut(bool value) {
    Staged([&] { m_recording.SetCloseSceneIfTimeOut(value); });
  }
  bool UseMinDiskFreeSpace() const { return m_storage.useMinDiskFreeSpace; }
  void SetUseMinDiskFreeSpace(bool value) { SetStorage(m_storage.useMinDiskFreeSpace, value); }
  std::int64_t MinDiskFreeSpace() const { return m_storage.minDiskFreeSpace; }
  void SetMinDiskFreeSpace(std::int64_t value) { SetStorage(m_storage.minDiskFreeSpace, value); }
  bool UseMaxCameraUsedDiskSpace() const { return m_storage.useMaxCameraUsedDiskSpace; }
  void SetUseMaxCameraUsedDiskSpace(bool value) { SetStorage(m_storage.useMaxCameraUsedDiskSpace, value); }
  std::int64_t MaxCameraUsedDiskSpace() const { return m_storage.maxCameraUsedDiskSpace; }
  void SetMaxCameraUsedDiskSpace(std::int64_t value) { SetStorage(m_storage.maxCameraUsedDiskSpace, value); }
  bool UseMaxSceneAge() const { return m_storage.useMaxSceneAge; }
  void SetUseMaxSceneAge(bool value) { SetStorage(m_storage.useMaxSceneAge, value); }
  int MaxSceneAge() const { return m_storage.maxSceneAge; }
  void SetMaxSceneAge(int value) { SetStorage(m_storage.maxSceneAge, value); }
  bool UseNoMotionInterval() const { return m_recording.UseNoMotionInterval(); }
  void SetUseNoMotionInterval(bool value) {
    Staged([&] { m_recording.SetUseNoMotionInterval(value); });
  }
  int NoMotionInterval() const { return m_recording.NoMotionInterval(); }
  void SetNoMotionInterval(int value) {
    Staged([&] { m_recording.SetNoMotionInterval(value); });
  }
  bool UseMaxSceneSize() const { return m_recording.UseMaxSceneSize(); }
  void SetUseMaxSceneSize(bool value) {
    Staged([&] { m_recording.SetUseMaxSceneSize(value); });
  }
  std::int64_t MaxSceneSize() const { return m_recording.MaxSceneSize(); }
  void SetMaxSceneSize(std::int64_t value) {
    Staged([&] { m_recording.SetMaxSceneSize(value); });
  }
  bool UseMaxSceneDuration() const { return m_recording.UseMaxSceneDuration(); }
  void SetUseMaxSceneDuration(bool value) {
    Staged([&] { m_recording.SetUseMaxSceneDuration(value); });
  }
  int MaxSceneDuration() const { return m_recording.MaxSceneDuration(); }
  void SetMaxSceneDuration(int value) {
    Staged([&] { m_recording.SetMaxSceneDuration(value); });
  }
  bool UsePostAlarmRecordingTime() const { return m_recording.UsePostAlarmRecordingTime(); }
  void SetUsePostAlarmRecordingTime(bool value) {
    Staged([&] { m_recording.SetUsePostAlarmRecordingTime(value); });
  }
  int PostAlarmRecordingTime() const { return m_recording.PostAlarmRecordingTime(); }
  void SetPostAlarmRecordingTime(int value) {
    Staged([&] { m_recording.SetPostAlarmRecordingTime(value); });
  }
  bool UsePreAlarmRecordingTime() const { return m_recording.UsePreAlarmRecordingTime(); }
  void SetUsePreAlarmRecordingTime(bool value) {
    Staged([&] { m_recording.SetUsePreAlarmRecordingTime(value); });
  }
  int PreAlarmRecordingTime() const { return m_recording.PreAlarmRecordingTime(); }
  void SetPreAlarmRecordingTime(int value) {
    Staged([&] { m_recording.SetPreAlarmRecordingTime(value); });
  }
  std::int64_t PreAlarmMaxBufferSize() const { return m_recording.PreAlarmMaxBufferSize(); }
  void SetPreAlarmMaxBufferSize(std::int64_t value) {
    Staged([&] { m_recording.SetPreAlarmMaxBufferSize(value); });
  }

  // State.
  bool IsConnecting() const { return m_isConnecting; }
  bool IsConnected() const { return m_isConnected; }
  TModes Mode() const { return m_mode; }
  int LastError() const { return m_lastError; }
  bool Recording() const { return m_recordingState; }
  bool PreRecording() const { return m_preRecordingState; }
  bool Motion() const { return m_motion; }
  int OriginalImageWidth() const { return m_originalWidth; }
  int OriginalImageHeight() const { return m_originalHeight; }
  // The bytes the scene remover's last pass counted in the camera's folder.
  std::int64_t UsedDiskSpace() const { return m_usedDiskSpace.load(std::memory_order_relaxed); }
  // The reader of the current connection, null while not connected.
  TFrameSource* Reader() { return m_reader.get(); }
  // The same when it is the HTTP reader.
  THTTPInputThread* Thread() { return dynamic_cast<THTTPInputThread*>(m_reader.get()); }
  TCamImage& Bitmap() { return m_bitmap; }
  // The picture's drawing surface: its pen, brush, font and colours stay
  // as the last drawing left them, from one drawing to the next.
  TCamCanvas& Canvas() { return m_canvas; }
  // The detector works on the frame thread while connected: read its
  // settings here, change them through ChangeMotionDetector.
  TMotionDetector& MotionDetector() { return *m_detector; }
  // Runs `change` on the detector under the stage lock, between two frames.
  void ChangeMotionDetector(const std::function<void(TMotionDetector&)>& change);
  // The detector's figures as of the last frame handled on this thread.
  TDateTime LastMotionTime() const { return m_lastMotionTime; }
  std::int64_t MotionProcessingTime() const { return m_motionProcessingTime; }
  TSheduler& Sheduler() { return m_sheduler; }
  TRecordingControl& RecordingControl() { return m_recording; }
  TSceneRemover& SceneRemover() { return *m_remover; }
  TCamCommand& CommandSender() { return *m_command; }

  // Statistics.
  std::int64_t TrafCount() const { return m_trafCount; }
  std::int64_t ConnectionTrafCount() const { return m_connectionTrafCount; }
  std::int64_t ConnectionSpeed() const { return m_connectionSpeed; }
  std::int64_t GlobalTime() const { return m_globalTime; }
  std::int64_t ConnectionTime() const { return m_connectionTime; }
  std::int64_t FramesCount() const { return m_framesCount; }
  std::int64_t ConnectionFrameCount() const { return m_connectionFrameCount; }
  std::int64_t DropFramesCount() const { return m_dropFramesCount; }
  std::int64_t ConnectionDropFramesCount() const { return m_connectionDropFramesCount; }
  std::int64_t BadFramesCount() const { return m_badFramesCount; }
  std::int64_t ConnectionBadFramesCount() const { return m_connectionBadFramesCount; }
  double Fps() const { return m_fps; }
  std::int64_t ReconnectCount() const { return m_reconnectCount; }
  // As of the last frame handled on this thread.
  std::int64_t RecordFramesCount() const { return m_recordFramesCount; }
  std::int64_t RecordConnectionFramesCount() const { return m_recordConnectionFramesCount; }
  // Notifications and frame records of the workers not yet handled on the
  // user-interface thread: how far that thread is behind this camera.
  std::size_t PendingNotifications() const;
  TDateTime StartTime() const { return m_startTime; }
  TDateTime LastConnectionTime() const { return m_lastConnectionTime; }
  std::int32_t LastFrameSize() const { return m_lastFrameSize; }

  // Events, raised in the order the frame pipeline and the handlers give.
  TCamNotifyEvent OnRecording;
  TCamNotifyEvent OnPreRecording;
  TCamErrorEvent OnError;
  TCamNewFrameEvent OnNewFrame;
  TCamNewBitmapEvent OnNewBitmap;
  TCamNewBitmapEvent OnDrawOffline;
  TNotifyEvent OnConnect;
  TNotifyEvent OnDisconnect;
  TNotifyEvent OnConnecting;
  TNotifyEvent OnChangeFrameSize;
  TCamModeEvent OnMode;
  TCamStatusEvent OnStatus;
  TNotifyEvent OnTimer;
  TMotionEvent OnMotionDetected;
  TMotionEvent OnMotionNotDetected;

 protected:
  // The overridable steps.
  virtual void DoRecording(bool status);
  virtual void DoPreRecording(bool status);
  virtual void DoError(int code);
  // The user-interface side of a frame: raises its events in order.
  virtual void DoNewFrame(const TFrameRecord& record);
  virtual void DoDropFrame(const std::uint8_t* jpeg, std::int32_t length);
  virtual void DoNewBitmap();
  virtual void DoConnect();
  virtual void DoDisconnect();
  virtual void DoConnecting();
  virtual void DoChangeFrameSize();
  virtual void DoMode(TModes mode);
  virtual void DoStatus(TCamStatus status);

 private:
  // Handles the queued records in order. User-interface thread.
  void DrainFrameRecords();
  // Copies the settings the frame stage reads. Under the stage lock.
  void SyncStageSettings();
  // Tells the stage which consumers are registered.
  void SyncConsumers();
  // Handles one record taken from the queue.
  void HandleRecord(TFrameRecord& record);
  // Raises the events of the frames handled so far and not yet raised,
  // unless this thread is raising records already (a handler's call) or an
  // operation holds them back: those come in their turn.
  void CatchUp();
  // Whether records of frames handled earlier still wait to be raised.
  bool FrameEventsPending() const;
  // Runs `change` under the stage lock, then raises the recording events it
  // caused. The events of frames handled before the change come first, so
  // an event of an earlier frame never overrides what the change did (a
  // frame's "recording" after StopRecording): those frames are raised before
  // the change when possible, else the change's events wait behind them.
  // User-interface thread; never while the lock is held by a caller that may
  // stop the reader.
  template <class F>
  void Staged(F&& change) {
    const bool outermost = m_stageDepth == 0;
    if (outermost) CatchUp();
    std::vector<TFrameEventRecord> events;
    {
      std::lock_guard guard(m_stage.Lock());
      ++m_stageDepth;
      change();
      --m_stageDepth;
      if (outermost) {
        events = m_stage.TakeEvents();
        // Frames handled while the change waited for the lock, or records
        // this thread is still raising, go first.
        if (!events.empty() && FrameEventsPending()) m_stage.QueueChange(std::exchange(events, {}));
      }
    }
    RaiseStaged(events);
    if (outermost) CatchUp();
  }
  void RaiseStaged(const std::vector<TFrameEventRecord>& events);
  // The image time-out: ends the connection's state while its reader goes
  // on, as one step for the frame thread.
  void TimeOut();
  // Runs a restart setter's change: a connected camera is disconnected before
  // and connected again after.
  void Restart(const std::function<void()>& change);
  void ResetConnectionCounters();
  void UpdateReaderDecoding();
  // Whether the reader may shrink a picture it scales for the window while
  // decoding it.
  bool ShrinkWhileScaling() const;
  void UpdateRemoverFolder();
  // Hands the storage group to the recording control, whose rules decide
  // the values kept (the group takes them back), and then to the scene
  // remover, so both apply the same limits.
  void PushStorageLimits();
  template <class T>
  void SetStorage(T& field, T value) {
    field = value;
    PushStorageLimits();
  }
  // Writes the scene remover's queued deletion reports into the log, in
  // their order.
  void WriteSceneDeletions();
  // The joystick step of the timer.
  void PollJoystick();
  // The log line DoError writes for a reader's error code; empty for others.
  static std::string ReaderErrorLogLine(int code);
  void MotionHook(double intensity);
  void NoMotionHook(double intensity);
  // Detaches a reader from the frame stage, stops it and frees it. Never
  // called with the stage lock held: the reader may be waiting for it.
  void RetireReader(std::unique_ptr<TFrameSource> reader);
  // A reader of the camera's protocol for the stream at `path`, set up with
  // the connection settings (and a decoder, for video).
  std::unique_ptr<TFrameSource> MakeReader(const std::string& path);
  // The reader whose frames give the pictures: the second stream's when
  // there is one.
  TFrameSource& PictureReader() { return m_detectReader ? *m_detectReader : *m_reader; }

  std::string m_programFolder;
  const TClock& m_clock;
  const TClock& m_waitClock;
  TCamView* m_view = nullptr;
  TJoystickSource* m_joystick = nullptr;

  std::unique_ptr<TCamCommand> m_command;
  TCamImage m_bitmap;
  TCamCanvas m_canvas{m_bitmap};
  std::unique_ptr<TCamImage> m_frozen;
  TCameraLog m_log;
  // Shared by the recording control and the scene remover.
  std::mutex m_folderLock;
  TRecordingControl m_recording;
  // After the recording control, whose open scene takes the titles.
  TCamTitles m_titles{m_clock, &m_recording};
  TNotifier m_notifier;
  std::unique_ptr<TQtNotifierBridge> m_bridge;
  // The remover's last measure, stored by its thread beside the recording
  // control's copy (which the frame stage reads under the stage lock), for
  // the readers on this thread.
  std::atomic<std::int64_t> m_usedDiskSpace{0};
  std::unique_ptr<TSceneRemover> m_remover;
  std::unique_ptr<TMotionDetector> m_detector;
  // The per-frame work on the reader's thread; the detector, the recording
  // control and the log it uses are changed from this thread only under its
  // lock (Staged).
  TFrameStage m_stage;
  // Nesting of Staged on this thread.
  int m_stageDepth = 0;
  // The records being raised, oldest first: a drain run from inside a
  // handler (a nested event loop) goes on with them before newer ones.
  std::deque<TFrameRecord> m_batch;
  int m_drainDepth = 0;
  // Above 0 while an operation runs as one step: changes it makes queue
  // their events behind the frames' records instead of raising those first.
  int m_catchUpHeld = 0;
  // Set while the error of a record whose log line the frame thread wrote
  // is raised.
  bool m_errorLineWritten = false;
  TSheduler m_sheduler;
  std::unique_ptr<TFrameSource> m_reader;
  // The second stream's reader (DetectPath), beside m_reader; null without.
  std::unique_ptr<TFrameSource> m_detectReader;
  QObject m_context;
  QTimer m_timer;
  // Takes the frame records again a while after a drain, while nobody needs
  // each frame at once (live video off, no picture consumer): the reader
  // then wakes this thread at most once per interval instead of per frame.
  QTimer m_drainTimer;
  std::uint64_t m_connectionGeneration = 0;

  // Settings, by group (CamSettings.h); the recording rules and the titles
  // keep theirs in the recording control and the titles object.
  TCamGeneralSettings m_general;
  TCamConnectionSettings m_connection;
  // The frame stage keeps a copy (SyncStageSettings).
  TCamFrameSettings m_frame;
  TCamDisplaySettings m_display;
  TCamControlSettings m_control;
  TCamStorageSettings m_storage;

  // State.
  bool m_isConnecting = false;
  bool m_isConnected = false;
  TModes m_mode = SINGLE_JPEG;
  int m_lastError = 0;
  bool m_recordingState = false;
  bool m_preRecordingState = false;
  bool m_motion = false;
  std::int64_t m_recordFramesCount = 0;
  std::int64_t m_recordConnectionFramesCount = 0;
  TDateTime m_lastMotionTime = 0;
  std::int64_t m_motionProcessingTime = 0;
  int m_originalWidth = 320;
  int m_originalHeight = 240;

  // Statistics.
  std::int64_t m_trafCount = 0;
  std::int64_t m_connectionTrafCount = 0;
  std::int64_t m_connectionSpeed = 0;
  std::int64_t m_secondBytes = 0;
  std::int64_t m_globalTime = 0;
  std::int64_t m_connectionTime = 0;
  std::int64_t m_framesCount = 0;
  std::int64_t m_connectionFrameCount = 0;
  std::int64_t m_dropFramesCount = 0;
  std::int64_t m_connectionDropFramesCount = 0;
  std::int64_t m_badFramesCount = 0;
  std::int64_t m_connectionBadFramesCount = 0;
  double m_fps = 0;
  std::int64_t m_reconnectCount = 1;
  TDateTime m_startTime = 0;
  TDateTime m_lastConnectionTime = 0;
  std::int32_t m_lastFrameSize = 0;
  // The frame-rate window (also the image time-out's reference).
  std::int64_t m_rateWindowStart = 0;
  std::int64_t m_rateWindowCount = 0;
};

}  // namespace norvista
