#include "recorder/camera/IPCam2.h"

#include <algorithm>
#include <cmath>

#include "common/FilesUtils.h"
#include "common/TextUtils.h"
#include "recorder/camera/CamDisplay.h"
#include "recorder/control/PtzMapping.h"

namespace norvista {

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

namespace {

constexpr TColor kClYellow = 0x00FFFF;

bool IsStopCommand(std::string_view key) { return key.find("StopCommand") != std::string_view::npos; }

int Limit(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

TIPCam2::TIPCam2(std::string programFolder, const TClock& clock, const TClock* waitClock)
    : m_programFolder(std::move(programFolder)),
      m_clock(clock),
      m_waitClock(waitClock != nullptr ? *waitClock : clock),
      m_command(std::make_unique<TCamCommand>(m_waitClock)),
      m_log(m_programFolder, clock),
      m_recording(m_programFolder, clock, m_log),
      m_sheduler(clock) {
  m_bitmap.SetSize(m_display.Width(), m_display.Height());
  m_settings.host = kDefaultHost;
  m_settings.port = 80;
  m_settings.path = "/video.cgi";
  m_settings.basicAuthorization = true;
  m_settings.userName = "admin";
  m_settings.proxyHost = kDefaultProxyHost;
  m_settings.proxyPort = 3128;
  m_settings.proxyBasicAuthorization = true;
  m_settings.proxyUserName = "proxyuser";
  m_settings.httpVersion = "1.0";
  m_settings.responseType = 1;
  for (auto key : kCamCommandKeys) m_commands[std::string(key)] = IsStopCommand(key) ? "" : "/";
  m_captionFont.color = kClWhite;
  m_captionFont.size = 8;
  m_startTime = m_clock.Now();
  m_lastConnectionTime = m_startTime;
  m_rateWindowStart = m_clock.TickMs();

  m_log.SetCamName(m_camName);
  m_recording.SetCamName(m_camName);
  m_recording.SetRecordDir("");
  m_recording.SetFolderLock(&m_folderLock);
  m_recording.SetCloseSceneIfTimeOut(true);
  m_recording.OnRecording = [this](bool on) { DoRecording(on); };
  m_recording.OnPreRecording = [this](bool on) { DoPreRecording(on); };

  m_notifier.SetHandler([this](const TNotification& n) { HandleNotification(n); });
  m_bridge = std::make_unique<TQtNotifierBridge>(m_notifier);

  m_timer.setInterval(kTimerIntervalMs);
  QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { DoTimer(); });
  m_timer.start();

  m_remover = std::make_unique<TSceneRemover>(m_waitClock);
  m_remover->SetFolderLock(&m_folderLock);
  m_remover->SetNotifyWindow(&m_notifier);
  SetUseMaxSceneAge(m_recording.UseMaxSceneAge());
  SetMaxSceneAge(m_recording.MaxSceneAge());
  SetUseMinDiskFreeSpace(m_recording.UseMinDiskFreeSpace());
  SetMinDiskFreeSpace(m_recording.MinDiskFreeSpace());
  SetUseMaxCameraUsedDiskSpace(m_recording.UseMaxCameraUsedDiskSpace());
  SetMaxCameraUsedDiskSpace(m_recording.MaxCameraUsedDiskSpace());
  UpdateRemoverFolder();
  m_remover->SetActive(true);
  m_remover->Start();

  m_detector = std::make_unique<TMotionDetector>(clock);
  m_detector->OnMotion = [this](TMotionDetector&, double intensity) { MotionHook(intensity); };
  m_detector->OnNoMotion = [this](TMotionDetector&, double intensity) { NoMotionHook(intensity); };
}

TIPCam2::~TIPCam2() {
  m_command.reset();
  m_frozen.reset();
  m_timer.stop();
  Disconnect();
  for (auto& reader : m_retired) reader->Stop();
  m_retired.clear();
  m_remover->Stop();
  m_detector->OnMotion = nullptr;
  m_detector->OnNoMotion = nullptr;
  m_recording.CloseScene();
  m_notifier.Close();
}

// ---- Operations ----

void TIPCam2::Connect() {
  if (m_isConnected || m_isConnecting) return;
  WriteLog("Соединение...");
  m_isConnecting = true;
  auto reader = std::make_unique<THTTPInputThread>(m_waitClock);
  reader->SetSettings(m_settings);
  reader->SetDecodeFrames(m_liveVideo || m_motionDetection);
  reader->SetTargetWidth(m_display.Width());
  reader->SetTargetHeight(m_display.Height());
  reader->SetNotifyWindow(&m_notifier);
  reader->SetFramePause(m_framePause);
  reader->SetDropFrames(m_dropFrames);
  reader->SetScaleFrames(m_liveVideo);
  reader->SetShrinkWhileScaling(ShrinkWhileScaling());
  m_decodeShrink = 1;
  m_mode = SINGLE_JPEG;
  m_reader = std::move(reader);
  m_reader->Start();
}

void TIPCam2::RetireReader(std::unique_ptr<THTTPInputThread> reader) {
  if (!reader) return;
  reader->SetNotifyWindow(nullptr);
  if (m_frameHandlerDepth == 0) {
    reader->Stop();
    return;
  }
  // The reader waits for the frame being handled: joining it here would never
  // end. Stop it once the handler has returned.
  m_retired.push_back(std::move(reader));
  QTimer::singleShot(0, &m_context, [this] {
    for (auto& r : m_retired) r->Stop();
    m_retired.clear();
  });
}

void TIPCam2::RequestStop() {
  if (m_reader) m_reader->RequestStop();
}

void TIPCam2::Disconnect() {
  RetireReader(std::move(m_reader));
  // Commands still waiting were meant for this connection.
  if (m_command) m_command->ClearCommands();
  ++m_connectionGeneration;
  ResetConnectionCounters();
  m_isConnected = false;
  m_isConnecting = false;
  m_recordingState = false;
  m_preRecordingState = false;
  DoDisconnect();
  m_recording.Disconnected();
  if (m_view) m_view->Repaint();
  WriteLog("Соединение разорвано");
}

void TIPCam2::StartRecording() { m_recording.StartRecording(); }

void TIPCam2::StopRecording() { m_recording.StopRecording(); }

void TIPCam2::StartMotionDetection() {
  WriteLog("Запуск детектора движения...");
  m_detector->Reset();
  SetMotionDetection(true);
}

void TIPCam2::StopMotionDetection() {
  WriteLog("Остановка детектора движения");
  m_detector->Reset();
  SetMotionDetection(false);
}

void TIPCam2::ToggleFreeze() {
  if (m_frozen) {
    m_frozen.reset();
  } else {
    m_frozen = std::make_unique<TCamImage>();
    m_frozen->Assign(m_bitmap);
  }
  if (m_view) m_view->Repaint();
}

void TIPCam2::ResetConnectionCounters() {
  m_connectionTrafCount = 0;
  m_connectionTime = 0;
  m_connectionFrameCount = 0;
  m_connectionDropFramesCount = 0;
  m_connectionBadFramesCount = 0;
  m_connectionSpeed = 0;
  m_fps = 0;
  m_recording.ResetConnectionFramesCount();
}

// ---- Error texts ----

std::string TIPCam2::ErrorLogText(int code) {
  switch (code) {
    case 100:
      return "Неправильное имя пользователя или пароль";
    case 101:
      return "Ошибка иннициализации WinSock";
    case 102:
      return "Не удалось создать сокет";
    case 103:
      return "Не удалось подключить сокет";
    case 104:
      return "Не удалось отправить запрос";
    case 105:
      return "Таймаут функции Select()";
    case 106:
      return "Ошибка функции Select()";
    case 107:
      return "Ошибка в Ioctlsocket()";
    case 108:
      return "Ошибка чтения данных";
    case 109:
      return "Неверный ответ HTTP сервера";
    case 110:
      return "Неподдерживаемый тип данных";
    case 111:
      return "Не обнаружен разделитель (для MotionJPEG)";
    case 112:
      return "Неверный заголовок JPEG-а (или это не JPEG)";
    case 113:
      return "Неожиданный конец JPEG-a";
    case 114:
      return "Повережденный JPEG";
    case 115:
      return "Таймаут соедиения";
    default:
      return {};
  }
}

std::string TIPCam2::ErrorText(int code) {
  switch (code) {
    case 111:
      return "Не обнаружен разделитель";
    case 112:
      return "Неверный заголовок JPEG";
    case 113:
      return "Неожиданный конец JPEG";
    case 115:
      return "Таймаут в приеме данных";
    default:
      return ErrorLogText(code);
  }
}

// ---- Notifications ----

void TIPCam2::HandleNotification(const TNotification& n) {
  switch (n.msg) {
    case kWmNewFrame: {
      const auto* info = reinterpret_cast<const TFrameInfo*>(n.wParam);
      if (!m_reader || info == nullptr) return;
      ++m_frameHandlerDepth;
      const std::uint64_t generation = m_connectionGeneration;
      if (!m_isConnected) {
        DoConnect();
        if (generation == m_connectionGeneration) DoChangeFrameSize();
      }
      if (generation == m_connectionGeneration) DoNewFrame(*info);
      --m_frameHandlerDepth;
      break;
    }
    case kWmDropFrame:
      if (!m_reader) return;
      ++m_frameHandlerDepth;
      m_isConnected = true;
      DoDropFrame(reinterpret_cast<const std::uint8_t*>(n.wParam), static_cast<std::int32_t>(n.lParam));
      --m_frameHandlerDepth;
      break;
    case kWmError:
      DoError(static_cast<int>(n.wParam));
      break;
    case kWmReserved1127:
    case kWmClosed:
      break;
    case kWmReserved1129:
      DoConnecting();
      break;
    case kWmStreamMode:
      DoMode(n.wParam == MULTI_JPEG ? MULTI_JPEG : SINGLE_JPEG);
      break;
    case kWmUsedSpace:
      if (m_remover && n.wParam != 0)
        m_recording.SetUsedDiskSpace(static_cast<std::int64_t>(*reinterpret_cast<const std::uint64_t*>(n.wParam)));
      break;
    case kWmSceneDeleted:
      if (n.wParam != 0) WriteLog(SceneDeletionLogLine(*reinterpret_cast<const TSceneDeletionReport*>(n.wParam)));
      break;
    default:
      break;
  }
}

// ---- Overridable steps ----

void TIPCam2::DoRecording(bool status) {
  m_recordingState = status;
  if (OnRecording) OnRecording(*this, status);
}

void TIPCam2::DoPreRecording(bool status) {
  m_preRecordingState = status;
  if (OnPreRecording) OnPreRecording(*this, status);
}

void TIPCam2::DoConnect() {
  m_isConnected = true;
  m_lastConnectionTime = m_clock.Now();
  WriteLog("Соединение установлено");
  if (OnConnect) OnConnect(*this);
}

void TIPCam2::DoDisconnect() {
  DoPreRecording(false);
  DoRecording(false);
  m_motion = false;
  if (OnDisconnect) OnDisconnect(*this);
}

void TIPCam2::DoConnecting() {
  if (OnConnecting) OnConnecting(*this);
}

void TIPCam2::DoChangeFrameSize() {
  m_detector->Reset();
  if (OnChangeFrameSize) OnChangeFrameSize(*this);
}

void TIPCam2::DoMode(TModes mode) {
  m_mode = mode;
  if (OnMode) OnMode(*this, mode);
}

void TIPCam2::DoStatus(TCamStatus status) {
  if (OnStatus) OnStatus(*this, status);
}

void TIPCam2::DoNewFrame(const TFrameInfo& record) {
  const TFrameInfo info = record;
  const std::uint64_t generation = m_connectionGeneration;
  // Recording and PreRecording start false (raised through DoRecording and
  // DoPreRecording), except on a frame that RecordEveryFrame skips.
  m_recording.BeginFrame(m_framesCount + 1);
  bool frameMotion = false;
  m_lastFrameSize = info.length;
  DoStatus(stConnected);
  m_trafCount += info.length;
  m_connectionTrafCount += info.length;
  m_secondBytes += info.length;
  ++m_framesCount;
  ++m_connectionFrameCount;
  if (OnNewFrame) OnNewFrame(*this, info.jpeg, info.length);
  // An event handler that disconnected the camera ends the frame here.
  if (generation != m_connectionGeneration) return;

  ++m_rateWindowCount;
  const std::int64_t now = m_clock.TickMs();
  if (now - m_rateWindowStart >= kRateWindowMs) {
    m_fps = std::round(static_cast<double>(m_rateWindowCount) / 5.0 * 100.0) / 100.0;
    m_rateWindowStart = now;
    m_rateWindowCount = 0;
  }

  if (info.width != m_originalWidth || info.height != m_originalHeight) {
    m_originalWidth = info.width;
    m_originalHeight = info.height;
    DoChangeFrameSize();
  }

  // The fast analysis with live video off: only the detector looks at the
  // picture, so the reader decodes the next frames shrunk as far as the grid
  // allows, and the detector weighs the shrunk picture back onto the
  // frame's grid.
  if (!m_liveVideo && m_motionDetection && m_fastMotionAnalysis && m_reader) {
    const int shrink = m_detector->ReducedScale(info.width, info.height);
    if (shrink != m_decodeShrink) {
      m_decodeShrink = shrink;
      m_reader->SetDecodeShrink(shrink);
    }
  }

  if ((m_liveVideo || m_motionDetection) && info.image != nullptr) {
    m_bitmap.Assign(*info.image);
    if (m_motionDetection) {
      frameMotion =
          m_liveVideo ? m_detector->Analyze(&m_bitmap) : m_detector->Analyze(&m_bitmap, info.width, info.height);
      m_motion = frameMotion;
    }
    if (m_rotateAngle != 0) m_bitmap.Rotate(m_bitmap.Width() / 2, m_bitmap.Height() / 2, m_rotateAngle);
    if (m_reflectHorizontal) m_bitmap.MirrorLeftRight();
    if (m_reflectVertical) m_bitmap.MirrorTopBottom();
    DoNewBitmap();
  }

  if (m_recording.EnableRecording()) {
    m_recording.Step(info.jpeg, info.length, frameMotion, m_framesCount, m_motionDetection,
                     m_detector->LastMotionTime());
  } else {
    m_recordingState = false;
  }
  m_lastError = 0;
}

void TIPCam2::DoDropFrame(const std::uint8_t*, std::int32_t length) {
  m_trafCount += length;
  m_connectionTrafCount += length;
  m_secondBytes += length;
  ++m_framesCount;
  ++m_dropFramesCount;
  ++m_connectionDropFramesCount;
  ++m_connectionFrameCount;
  m_lastError = 0;
}

void TIPCam2::DoNewBitmap() {
  m_titles.Draw(m_canvas, m_bitmap);
  if (m_liveVideo) {
    // The texts go into the picture itself, window or not, so OnNewBitmap
    // consumers see them too.
    Paint();
    if (m_view) m_view->FrameReady(m_bitmap);
  }
  if (OnNewBitmap) OnNewBitmap(*this, m_bitmap);
}

void TIPCam2::Paint() { TCamDisplay(*this).Paint(m_view != nullptr && m_view->ViewFocused(), m_clock.Now()); }

void TIPCam2::DrawOffline() { TCamDisplay(*this).DrawOffline(); }

std::string TIPCam2::ExpandMacros(std::string_view text) {
  return TCamDisplay(*this).ExpandMacros(text, m_clock.Now());
}

void TIPCam2::DoError(int code) {
  if (OnError) OnError(*this, code);
  if (code >= 100 && code <= 114) WriteLog(ErrorLogText(code));
  if (code == kErrJpegHeader || code == kErrJpegEnd || code == kErrBrokenJpeg) {
    ++m_badFramesCount;
    ++m_connectionBadFramesCount;
  }
  if (code == kErrImageTimeout) {
    ResetConnectionCounters();
    ++m_reconnectCount;
    if (m_recording.CloseSceneIfTimeOut()) m_recording.CloseScene();
    WriteLog(ErrorLogText(kErrImageTimeout));
    if (m_isConnected) {
      m_isConnected = false;
      DoDisconnect();
    }
    if (m_view) m_view->HidePanel();
    DoStatus(stDisconnected);
  }
  m_lastError = code;
  if (m_liveVideo || m_recording.EnableRecording()) DoNewBitmap();
}

void TIPCam2::DoTimer() {
  if (m_sheduler.Active()) {
    const TJobCameraState state{m_isConnected, m_isConnecting, m_recording.EnableRecording(), m_motionDetection};
    for (TJobAction action : JobActions(m_sheduler.CurrentJob(), state)) {
      switch (action) {
        case TJobAction::Connect:
          Connect();
          break;
        case TJobAction::Disconnect:
          Disconnect();
          break;
        case TJobAction::StartRecording:
          StartRecording();
          break;
        case TJobAction::StopRecording:
          StopRecording();
          break;
        case TJobAction::StartMotionDetection:
          StartMotionDetection();
          break;
        case TJobAction::StopMotionDetection:
          StopMotionDetection();
          break;
      }
    }
  }
  m_remover->SetNotifyWindow(&m_notifier);
  if (m_view) m_view->HidePanelIfPointerOutside();
  ++m_globalTime;
  m_connectionSpeed = m_secondBytes;
  m_secondBytes = 0;
  if (m_isConnected) ++m_connectionTime;
  if (OnTimer) OnTimer(*this);
  const std::int64_t now = m_clock.TickMs();
  if (now - m_rateWindowStart >= m_imageTimeOut) {
    DoError(kErrImageTimeout);
    m_rateWindowStart = now;
  }
  PollJoystick();
}

// ---- Motion hooks ----

void TIPCam2::MotionHook(double intensity) {
  if (m_changeFramePauseOnMotion && m_reader) m_reader->SetFramePause(m_framePauseOnMotion);
  if (OnMotionDetected) OnMotionDetected(*m_detector, intensity);
}

void TIPCam2::NoMotionHook(double intensity) {
  if (SecondsBetween(m_clock.Now(), m_detector->LastMotionTime()) >= m_returnFramePauseTime && m_reader)
    m_reader->SetFramePause(m_framePause);
  if (OnMotionNotDetected) OnMotionNotDetected(*m_detector, intensity);
}

// ---- Setters ----

void TIPCam2::Restart(const std::function<void()>& change) {
  const bool was = m_isConnected;
  if (was) Disconnect();
  change();
  if (was) Connect();
}

void TIPCam2::UpdateRemoverFolder() {
  if (m_remover) m_remover->SetFolder(m_recording.RecordDir() + "/" + m_camName + "/");
}

void TIPCam2::SetCamName(std::string_view value) {
  std::string name(Trim(value));
  if (name.empty()) name = kDefaultName;
  name = SafeFileName(name);
  Restart([&] {
    m_camName = name;
    m_log.SetCamName(name);
    m_recording.SetCamName(name);
    UpdateRemoverFolder();
  });
}

void TIPCam2::SetHost(std::string_view value) {
  std::string host(Trim(value));
  if (host.empty()) host = kDefaultHost;
  Restart([&] { m_settings.host = host; });
}

void TIPCam2::SetPort(int value) {
  Restart([&] { m_settings.port = value < 1 || value > 65535 ? 80 : value; });
}

void TIPCam2::SetPath(std::string_view value) {
  Restart([&] { m_settings.path = std::string(Trim(value)); });
}

void TIPCam2::SetBasicAuthorization(bool value) {
  Restart([&] { m_settings.basicAuthorization = value; });
}

void TIPCam2::SetUserName(std::string_view value) {
  Restart([&] { m_settings.userName = std::string(Trim(value)); });
}

void TIPCam2::SetPassword(std::string_view value) {
  Restart([&] { m_settings.password = std::string(Trim(value)); });
}

void TIPCam2::SetUseProxy(bool value) {
  Restart([&] { m_settings.useProxy = value; });
}

void TIPCam2::SetProxyHost(std::string_view value) {
  std::string host(Trim(value));
  if (host.empty()) host = kDefaultProxyHost;
  Restart([&] { m_settings.proxyHost = host; });
}

void TIPCam2::SetProxyPort(int value) {
  Restart([&] { m_settings.proxyPort = value < 1 || value > 65535 ? 3128 : value; });
}

void TIPCam2::SetProxyBasicAuthorization(bool value) {
  Restart([&] { m_settings.proxyBasicAuthorization = value; });
}

void TIPCam2::SetProxyUserName(std::string_view value) {
  Restart([&] { m_settings.proxyUserName = std::string(Trim(value)); });
}

void TIPCam2::SetProxyPassword(std::string_view value) {
  Restart([&] { m_settings.proxyPassword = std::string(Trim(value)); });
}

void TIPCam2::SetHTTPVersion(std::string_view value) {
  std::string version(Trim(value));
  if (version != "1.0" && version != "1.1") version = "1.0";
  Restart([&] { m_settings.httpVersion = version; });
}

void TIPCam2::SetResponseType(int value) {
  Restart([&] { m_settings.responseType = value == 1 || value == 2 ? value : 1; });
}

void TIPCam2::SetFramePause(int value) {
  m_framePause = Limit(value, 5, 10000);
  if (m_reader) m_reader->SetFramePause(m_framePause);
}

void TIPCam2::SetDropFrames(bool value) {
  m_dropFrames = value;
  if (m_reader) m_reader->SetDropFrames(value);
}

void TIPCam2::SetImageTimeOut(int value) { m_imageTimeOut = Limit(value, 1000, 120000); }

void TIPCam2::UpdateReaderDecoding() {
  if (!m_reader) return;
  m_reader->SetDecodeFrames(m_liveVideo || m_motionDetection);
  m_reader->SetScaleFrames(m_liveVideo);
  m_reader->SetShrinkWhileScaling(ShrinkWhileScaling());
  if (m_liveVideo || !m_motionDetection || !m_fastMotionAnalysis) {
    m_decodeShrink = 1;
    m_reader->SetDecodeShrink(1);
  }
}

void TIPCam2::SetLiveVideo(bool value) {
  if (value == m_liveVideo) return;
  m_liveVideo = value;
  UpdateReaderDecoding();
}

void TIPCam2::SetMotionDetection(bool value) {
  m_motionDetection = value;
  UpdateReaderDecoding();
}

void TIPCam2::SetFastMotionAnalysis(bool value) {
  if (value == m_fastMotionAnalysis) return;
  m_fastMotionAnalysis = value;
  UpdateReaderDecoding();
}

bool TIPCam2::ShrinkWhileScaling() const {
  // A picture the detector analyses is shrunk while decoding only when the
  // fast analysis was chosen; one that is only shown always may be.
  return !m_motionDetection || m_fastMotionAnalysis;
}

void TIPCam2::SetRotateAngle(int value) {
  if (value == m_rotateAngle) return;
  m_rotateAngle = value == 0 || value == 90 || value == 180 || value == 270 ? value : 0;
  m_recording.SetRotateAngle(m_rotateAngle);
}

void TIPCam2::SetChangeFramePauseOnMotion(bool value) {
  m_changeFramePauseOnMotion = value;
  if (m_reader) m_reader->SetFramePause(value ? m_framePauseOnMotion : m_framePause);
}

void TIPCam2::SetFramePauseOnMotion(int value) { m_framePauseOnMotion = Limit(value, 5, 10000); }

void TIPCam2::SetReturnFramePauseTime(int value) { m_returnFramePauseTime = Limit(value, 1, 60); }

void TIPCam2::SetDateTimeFormatString(std::string_view value) {
  m_dateTimeFormatString = value.empty() ? std::string("c") : std::string(value);
}

void TIPCam2::SetCaptionPosition(std::string_view value) {
  if (value == "top" || value == "center" || value == "bottom") m_captionPosition = value;
}

void TIPCam2::SetCaptionAlign(std::string_view value) {
  if (value == "left" || value == "center" || value == "right") m_captionAlign = value;
}

std::string TIPCam2::Command(std::string_view key) const {
  auto it = m_commands.find(key);
  return it == m_commands.end() ? std::string() : it->second;
}

void TIPCam2::SetCommand(std::string_view key, std::string_view value) {
  auto it = m_commands.find(key);
  if (it != m_commands.end()) it->second = IsStopCommand(key) ? value : Trim(value);
}

void TIPCam2::PollJoystick() {
  if (!m_isConnected || m_view == nullptr || !m_view->ViewFocused() || !m_useJoystick || m_joystick == nullptr) return;
  if (m_joystick->DeviceCount() < 1) return;
  TJoystickState state;
  if (!m_joystick->Read(state)) return;
  for (int code : JoystickCommands(state, m_display.Width(), m_display.Height())) SendCommand(code);
}

void TIPCam2::SendCommand(int code, int x, int y) {
  if (!m_isConnected) return;
  TPtzView view;
  view.width = m_display.Width();
  view.height = m_display.Height();
  view.originalWidth = m_originalWidth;
  view.originalHeight = m_originalHeight;
  view.reflectHorizontal = m_reflectHorizontal;
  view.reflectVertical = m_reflectVertical;
  view.invertPTZ = m_invertPTZ;
  view.rotateAngle = m_rotateAngle;
  const TPtzCommand mapped = MapPtzCommand(code, x, y, view);
  const std::string_view key = PtzCommandKey(mapped.code);
  if (key.empty()) return;
  std::string text = Command(key);
  if (mapped.code == kPtzMoveXY) text = FillPtzPosition(text, mapped.x, mapped.y);
  const std::string stopText = Command(PtzStopCommandKey(mapped.code));
  const auto& s = m_settings;
  m_command->AddCommand(PtzCommandUrl(s.userName, s.password, s.host, s.port, text));
  if (!stopText.empty()) m_command->AddCommand(PtzCommandUrl(s.userName, s.password, s.host, s.port, stopText));
}

void TIPCam2::SetDisplayRect(const TRect& value) {
  if (value == m_display) return;
  const bool resized = value.Width() != m_display.Width() || value.Height() != m_display.Height();
  m_display = value;
  if (m_view) m_view->Place(m_display);
  // The picture keeps its size and content: a live picture goes on being
  // shown, stretched, until the reader delivers pictures of the new size;
  // only the offline picture is drawn anew at the new size.
  if (!resized || !m_reader) return;
  m_detector->Reset();
  m_reader->SetTargetWidth(m_display.Width());
  m_reader->SetTargetHeight(m_display.Height());
  if (!m_isConnected) {
    DrawOffline();
    if (m_view) m_view->Repaint();
  }
}

void TIPCam2::SetRecordDir(std::string_view value) {
  m_recording.SetRecordDir(value);
  UpdateRemoverFolder();
}

void TIPCam2::SetUseMinDiskFreeSpace(bool value) {
  m_recording.SetUseMinDiskFreeSpace(value);
  m_remover->SetUseMinDiskFreeSpace(value);
}

void TIPCam2::SetMinDiskFreeSpace(std::int64_t value) {
  m_recording.SetMinDiskFreeSpace(value);
  m_remover->SetMinDiskFreeSpace(m_recording.MinDiskFreeSpace());
}

void TIPCam2::SetUseMaxCameraUsedDiskSpace(bool value) {
  m_recording.SetUseMaxCameraUsedDiskSpace(value);
  m_remover->SetUseMaxCameraUsedDiskSpace(value);
}

void TIPCam2::SetMaxCameraUsedDiskSpace(std::int64_t value) {
  m_recording.SetMaxCameraUsedDiskSpace(value);
  m_remover->SetMaxCameraUsedDiskSpace(m_recording.MaxCameraUsedDiskSpace());
}

void TIPCam2::SetUseMaxSceneAge(bool value) {
  m_recording.SetUseMaxSceneAge(value);
  m_remover->SetUseMaxSceneAge(value);
}

void TIPCam2::SetMaxSceneAge(int value) {
  m_recording.SetMaxSceneAge(value);
  m_remover->SetMaxSceneAge(m_recording.MaxSceneAge());
}

}  // namespace norvista
