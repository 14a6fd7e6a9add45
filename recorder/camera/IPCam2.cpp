#include "recorder/camera/IPCam2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <variant>

#include "common/FilesUtils.h"
#include "common/TextUtils.h"
#include "recorder/camera/CamDisplay.h"
#include "recorder/control/PtzMapping.h"
#include "recorder/media/av/AvVideoDecoder.h"
#include "recorder/stream/rtsp/RTSPInputThread.h"

namespace norvista {

namespace {

constexpr TColor kClYellow = 0x00FFFF;

int Limit(int value, TCamRange range) { return static_cast<int>(range.Clamp(value)); }

}  // namespace

TIPCam2::TIPCam2(std::string programFolder, const TClock& clock, const TClock* waitClock)
    : m_programFolder(std::move(programFolder)),
      m_clock(clock),
      m_waitClock(waitClock != nullptr ? *waitClock : clock),
      m_command(std::make_unique<TCamCommand>(m_waitClock)),
      m_log(m_programFolder, clock),
      m_recording(m_programFolder, clock, m_log),
      m_detector(std::make_unique<TMotionDetector>(clock)),
      m_stage(clock, *m_detector, m_recording, m_log, [this] { m_notifier.Post(TFrameRecordsQueued{}); }),
      m_sheduler(clock) {
  m_bitmap.SetSize(m_display.rect.Width(), m_display.rect.Height());
  m_startTime = m_clock.Now();
  m_lastConnectionTime = m_startTime;
  m_rateWindowStart = m_clock.TickMs();

  m_log.SetCamName(m_general.camName);
  m_recording.SetCamName(m_general.camName);
  m_recording.SetRecordDir("");
  m_recording.SetFolderLock(&m_folderLock);
  // Always called under the stage lock: on the frame thread the events join
  // the frame's record, on this thread Staged raises them afterwards.
  m_recording.OnRecording = [this](bool on) { m_stage.AddEvent({TFrameEvent::Recording, on}); };
  m_recording.OnPreRecording = [this](bool on) { m_stage.AddEvent({TFrameEvent::PreRecording, on}); };
  m_titles.SetRecordingLock(&m_stage.Lock());
  m_stage.SetErrorLogLine(&TIPCam2::ReaderErrorLogLine);

  m_notifier.SetHandler([this](const TNotification& n) { HandleNotification(n); });
  m_bridge = std::make_unique<TQtNotifierBridge>(m_notifier);

  m_timer.setInterval(kTimerIntervalMs);
  QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { DoTimer(); });
  m_timer.start();
  m_drainTimer.setSingleShot(true);
  m_drainTimer.setInterval(kHeldDrainIntervalMs);
  QObject::connect(&m_drainTimer, &QTimer::timeout, &m_context, [this] { DrainFrameRecords(); });

  m_remover = std::make_unique<TSceneRemover>(m_waitClock);
  m_remover->SetFolderLock(&m_folderLock);
  m_remover->SetNotifyWindow(&m_notifier);
  // Each pass's measure goes straight to the recording control, between two
  // frames, so the camera's space limit follows the disk whatever the window
  // is doing; the remover waits at most for the frame or the setting change
  // in hand, never for this thread's event loop.
  m_remover->SetUsedSpaceSink([this](std::uint64_t bytes) {
    const auto used = static_cast<std::int64_t>(bytes);
    std::lock_guard guard(m_stage.Lock());
    m_recording.SetUsedDiskSpace(used);
    m_usedDiskSpace.store(used, std::memory_order_relaxed);
  });
  PushStorageLimits();
  UpdateRemoverFolder();
  m_remover->SetActive(true);
  m_remover->Start();

  m_detector->OnMotion = [this](TMotionDetector&, double intensity) { MotionHook(intensity); };
  m_detector->OnNoMotion = [this](TMotionDetector&, double intensity) { NoMotionHook(intensity); };
  SyncStageSettings();
}

TIPCam2::~TIPCam2() {
  m_command.reset();
  m_frozen.reset();
  m_timer.stop();
  m_drainTimer.stop();
  Disconnect();
  m_remover->Stop();
  // Deletions reported while the last wake was still on its way are written
  // too: every deletion the remover made reaches the log.
  WriteSceneDeletions();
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
  const bool rtsp = m_connection.protocol == TCamProtocol::RTSP;
  std::unique_ptr<TFrameSource> reader = MakeReader(m_connection.path);
  // An RTSP camera may offer a second, smaller stream for the detector and
  // the window: the main one is then only recorded, never decoded.
  std::unique_ptr<TFrameSource> detect;
  if (rtsp && !m_connection.detectPath.empty()) detect = MakeReader(m_connection.detectPath);
  TFrameSource& pictures = detect ? *detect : *reader;
  reader->SetDecodeFrames(!detect && (m_frame.liveVideo || m_frame.motionDetection));
  if (detect) detect->SetDecodeFrames(m_frame.liveVideo || m_frame.motionDetection);
  pictures.SetTargetWidth(m_display.rect.Width());
  pictures.SetTargetHeight(m_display.rect.Height());
  reader->SetNotifyWindow(&m_notifier);
  reader->SetFramePause(m_frame.framePause);
  reader->SetDropFrames(m_connection.dropFrames);
  pictures.SetScaleFrames(m_frame.liveVideo);
  pictures.SetShrinkWhileScaling(ShrinkWhileScaling());
  reader->SetFrameSink(&m_stage);
  if (detect) detect->SetFrameSink(&m_stage.DetectSink());
  {
    std::lock_guard guard(m_stage.Lock());
    m_stage.Attach(reader.get(), m_connectionGeneration, m_isConnected, m_framesCount, m_originalWidth,
                   m_originalHeight);
    m_stage.AttachDetectReader(detect.get());
    SyncStageSettings();
  }
  m_mode = SINGLE_JPEG;
  m_reader = std::move(reader);
  m_detectReader = std::move(detect);
  m_reader->Start();
  if (m_detectReader) m_detectReader->Start();
}

std::unique_ptr<TFrameSource> TIPCam2::MakeReader(const std::string& path) {
  if (m_connection.protocol != TCamProtocol::RTSP) {
    auto http = std::make_unique<THTTPInputThread>(m_waitClock);
    http->SetSettings(m_connection.Reader());
    return http;
  }
  TRTSPInputSettings s;
  s.host = m_connection.host;
  s.port = m_connection.port;
  s.path = path;
  // The camera's "authorization" switch: without it no credentials are
  // offered, whatever the camera asks.
  if (m_connection.basicAuthorization) {
    s.userName = m_connection.userName;
    s.password = m_connection.password;
  }
  s.transportUdp = m_connection.rtspTransport == TRtspTransport::UDP;
  s.imageTimeOutMs = m_connection.imageTimeOut;
  auto rtsp = std::make_unique<TRTSPInputThread>(m_waitClock);
  rtsp->SetSettings(s);
  // The camera's log takes lines from any thread.
  rtsp->SetLog([this](std::string_view line) { m_log.WriteLog(line); });
  rtsp->SetVideoDecoder(std::make_unique<media::TAvVideoDecoder>());
  return rtsp;
}

void TIPCam2::RetireReader(std::unique_ptr<TFrameSource> reader) {
  if (!reader) return;
  reader->SetNotifyWindow(nullptr);
  {
    // A frame in the stage ends before the lock is had; later ones find no
    // reader and are let go.
    std::lock_guard guard(m_stage.Lock());
    m_stage.Detach(reader.get());
  }
  // The reader never waits for this thread, so it can be joined here, also
  // from inside a handler of one of its frames' events.
  reader->Stop();
}

void TIPCam2::RequestStop() {
  if (m_reader) m_reader->RequestStop();
  if (m_detectReader) m_detectReader->RequestStop();
}

void TIPCam2::Disconnect() {
  RetireReader(std::move(m_detectReader));
  RetireReader(std::move(m_reader));
  // Commands still waiting were meant for this connection.
  if (m_command) m_command->ClearCommands();
  ++m_connectionGeneration;
  ResetConnectionCounters();
  m_isConnected = false;
  m_isConnecting = false;
  m_recordingState = false;
  m_preRecordingState = false;
  m_stage.Pictures().Forget();
  DoDisconnect();
  Staged([&] {
    m_stage.SetConnected(false);
    m_recording.Disconnected();
    m_recordFramesCount = m_recording.RecordFramesCount();
    m_recordConnectionFramesCount = m_recording.RecordConnectionFramesCount();
  });
  if (m_view) m_view->Repaint();
  WriteLog("Соединение разорвано");
}

void TIPCam2::StartRecording() {
  Staged([&] { m_recording.StartRecording(); });
}

void TIPCam2::StopRecording() {
  Staged([&] { m_recording.StopRecording(); });
}

void TIPCam2::StartMotionDetection() {
  Staged([&] {
    WriteLog("Запуск детектора движения...");
    m_detector->Reset();
    SetMotionDetection(true);
  });
}

void TIPCam2::StopMotionDetection() {
  Staged([&] {
    WriteLog("Остановка детектора движения");
    m_detector->Reset();
    SetMotionDetection(false);
  });
}

void TIPCam2::ChangeMotionDetector(const std::function<void(TMotionDetector&)>& change) {
  Staged([&] { change(*m_detector); });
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
  Staged([&] { m_recording.ResetConnectionFramesCount(); });
  m_recordConnectionFramesCount = 0;
}

// ---- Error texts ----

namespace {

struct TCamErrorTexts {
  TCamErrorCode code;
  std::string_view logText;    // the camera's log
  std::string_view shortText;  // the display and the main window
};

// Every camera error code, in order, with both its texts.
constexpr std::array<TCamErrorTexts, 18> kCamErrorTexts{{
    {TCamErrorCode::Unauthorized, "Неправильное имя пользователя или пароль",
     "Неправильное имя пользователя или пароль"},
    {TCamErrorCode::SocketLibrary, "Ошибка иннициализации WinSock", "Ошибка иннициализации WinSock"},
    {TCamErrorCode::CreateSocket, "Не удалось создать сокет", "Не удалось создать сокет"},
    {TCamErrorCode::ConnectSocket, "Не удалось подключить сокет", "Не удалось подключить сокет"},
    {TCamErrorCode::SendRequest, "Не удалось отправить запрос", "Не удалось отправить запрос"},
    {TCamErrorCode::SelectTimeout, "Таймаут функции Select()", "Таймаут функции Select()"},
    {TCamErrorCode::Select, "Ошибка функции Select()", "Ошибка функции Select()"},
    {TCamErrorCode::Ioctl, "Ошибка в Ioctlsocket()", "Ошибка в Ioctlsocket()"},
    {TCamErrorCode::Read, "Ошибка чтения данных", "Ошибка чтения данных"},
    {TCamErrorCode::HttpResponse, "Неверный ответ HTTP сервера", "Неверный ответ HTTP сервера"},
    {TCamErrorCode::ContentType, "Неподдерживаемый тип данных", "Неподдерживаемый тип данных"},
    {TCamErrorCode::NoBoundary, "Не обнаружен разделитель (для MotionJPEG)", "Не обнаружен разделитель"},
    {TCamErrorCode::JpegHeader, "Неверный заголовок JPEG-а (или это не JPEG)", "Неверный заголовок JPEG"},
    {TCamErrorCode::JpegEnd, "Неожиданный конец JPEG-a", "Неожиданный конец JPEG"},
    {TCamErrorCode::BrokenJpeg, "Повережденный JPEG", "Повережденный JPEG"},
    {TCamErrorCode::ImageTimeout, "Таймаут соедиения", "Таймаут в приеме данных"},
    {TCamErrorCode::UnsupportedCodec, "В потоке RTSP нет видео H.264 или H.265", "Неподдерживаемый видеокодек"},
    {TCamErrorCode::RtspRefused, "Камера отказала в RTSP-сессии", "Ошибка RTSP"},
}};

constexpr bool CodesInOrder() {
  for (std::size_t i = 0; i < kCamErrorTexts.size(); ++i) {
    if (ErrorNumber(kCamErrorTexts[i].code) != ErrorNumber(TCamErrorCode::Unauthorized) + static_cast<int>(i))
      return false;
  }
  return ErrorNumber(kCamErrorTexts.back().code) == ErrorNumber(TCamErrorCode::RtspRefused);
}
static_assert(CodesInOrder(), "one row per code, from Unauthorized to RtspRefused");

const TCamErrorTexts* FindErrorTexts(int code) {
  const int index = code - ErrorNumber(TCamErrorCode::Unauthorized);
  if (index < 0 || index >= static_cast<int>(kCamErrorTexts.size())) return nullptr;
  return &kCamErrorTexts[static_cast<std::size_t>(index)];
}

}  // namespace

std::string TIPCam2::ErrorLogText(int code) {
  const TCamErrorTexts* texts = FindErrorTexts(code);
  return texts != nullptr ? std::string(texts->logText) : std::string();
}

std::string TIPCam2::ReaderErrorLogLine(int code) {
  // The image time-out writes its own line where the camera handles it.
  const bool ownLine = code == ErrorNumber(TCamErrorCode::ImageTimeout);
  return code >= 100 && code <= ErrorNumber(TCamErrorCode::RtspRefused) && !ownLine ? ErrorLogText(code)
                                                                                    : std::string();
}

std::string TIPCam2::ErrorText(int code) {
  const TCamErrorTexts* texts = FindErrorTexts(code);
  return texts != nullptr ? std::string(texts->shortText) : std::string();
}

// ---- Notifications ----

void TIPCam2::HandleNotification(const TNotification& n) {
  std::visit(TOverloaded{
                 [&](const TFrameRecordsQueued&) { DrainFrameRecords(); },
                 // The camera's frames, dropped ones too, come through its
                 // frame stage.
                 [](const TDropFrame&) {},
                 [&](const TStreamError& error) {
                   // A video reader ends a session that sent nothing for the
                   // image time-out itself. The camera's own time-out may
                   // have been first: the same silence is told once.
                   if (error.code == TCamErrorCode::ImageTimeout) {
                     if (m_isConnected) {
                       TimeOut();
                       m_rateWindowStart = m_clock.TickMs();
                     }
                     return;
                   }
                   DoError(ErrorNumber(error.code));
                 },
                 [&](const TStreamConnecting&) { DoConnecting(); },
                 [&](const TStreamModeChanged& mode) { DoMode(mode.mode); },
                 [&](const TScenesDeleted&) { WriteSceneDeletions(); },
                 [](const TNewFrame&) {},
                 [](const TStreamClosing&) {},
                 [](const TStreamClosed&) {},
             },
             n.payload);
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
  // The log line was written by the frame stage, in order with the frame's
  // scene lines.
  m_isConnected = true;
  m_lastConnectionTime = m_clock.Now();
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
  // The frame stage has reset the detector already.
  if (OnChangeFrameSize) OnChangeFrameSize(*this);
}

void TIPCam2::DoMode(TModes mode) {
  m_mode = mode;
  if (OnMode) OnMode(*this, mode);
}

void TIPCam2::DoStatus(TCamStatus status) {
  if (OnStatus) OnStatus(*this, status);
}

// ---- The frame stage (reader's thread) ----

void TIPCam2::SyncStageSettings() {
  m_stage.Settings() = m_frame;
  SyncConsumers();
}

void TIPCam2::SyncConsumers() {
  m_stage.SetWantFrameBytes(static_cast<bool>(OnNewFrame));
  m_stage.SetWantBitmap(static_cast<bool>(OnNewBitmap));
}

// ---- The frame records (user-interface thread) ----

std::size_t TIPCam2::PendingNotifications() const { return m_notifier.Pending() + m_stage.QueuedRecords(); }

void TIPCam2::DrainFrameRecords() {
  // The records queued so far, as one batch: records that come while it is
  // handled wait for their own wake, so a camera that delivers faster than
  // this thread handles never holds the event loop. While nobody needs each
  // frame at once (no live video, no consumer of the pictures or of the
  // frames' bytes) the events of a few frames may wait a little: the records
  // are then taken in turns of kHeldDrainIntervalMs while frames keep coming.
  const bool hold = !m_frame.liveVideo && !OnNewBitmap && !OnNewFrame;
  std::deque<TFrameRecord> taken = m_stage.TakeRecords(hold);
  if (hold && !taken.empty()) m_drainTimer.start();
  for (TFrameRecord& record : taken) m_batch.push_back(std::move(record));
  // A consumer registered since the last batch, or by a handler of this one,
  // gets the frames' bytes (or pictures) from the next frame on.
  SyncConsumers();
  ++m_drainDepth;
  while (!m_batch.empty()) {
    TFrameRecord record = std::move(m_batch.front());
    m_batch.pop_front();
    HandleRecord(record);
  }
  --m_drainDepth;
  SyncConsumers();
}

void TIPCam2::HandleRecord(TFrameRecord& record) {
  switch (record.kind) {
    case TFrameRecord::TKind::Notification:
      if (!record.notification) break;
      m_errorLineWritten = record.errorLogged;
      HandleNotification(*record.notification);
      m_errorLineWritten = false;
      break;
    case TFrameRecord::TKind::Change:
      RaiseStaged(record.events);
      break;
    case TFrameRecord::TKind::Drop:
      if (record.generation != m_connectionGeneration || !m_reader) break;
      m_isConnected = true;
      DoDropFrame(nullptr, record.length);
      break;
    case TFrameRecord::TKind::Frame:
      if (record.generation != m_connectionGeneration || !m_reader) break;
      DoNewFrame(record);
      break;
  }
}

bool TIPCam2::FrameEventsPending() const { return m_reader && (!m_batch.empty() || m_stage.QueuedRecords() > 0); }

void TIPCam2::CatchUp() {
  if (m_drainDepth > 0 || m_catchUpHeld > 0 || m_stageDepth > 0 || !m_reader) return;
  if (m_stage.QueuedRecords() > 0) DrainFrameRecords();
}

void TIPCam2::RaiseStaged(const std::vector<TFrameEventRecord>& events) {
  for (const TFrameEventRecord& e : events) {
    if (e.kind == TFrameEvent::Recording) DoRecording(e.flag);
    if (e.kind == TFrameEvent::PreRecording) DoPreRecording(e.flag);
  }
}

void TIPCam2::DoNewFrame(const TFrameRecord& record) {
  const std::uint64_t generation = m_connectionGeneration;
  for (const TFrameEventRecord& e : record.events) {
    switch (e.kind) {
      case TFrameEvent::Connect:
        DoConnect();
        break;
      case TFrameEvent::ChangeFrameSize:
        DoChangeFrameSize();
        break;
      case TFrameEvent::SizeChanged:
        m_originalWidth = record.width;
        m_originalHeight = record.height;
        DoChangeFrameSize();
        break;
      case TFrameEvent::Recording:
        DoRecording(e.flag);
        break;
      case TFrameEvent::PreRecording:
        DoPreRecording(e.flag);
        break;
      case TFrameEvent::Status:
        m_lastFrameSize = record.length;
        DoStatus(stConnected);
        m_trafCount += record.length;
        m_connectionTrafCount += record.length;
        m_secondBytes += record.length;
        ++m_framesCount;
        ++m_connectionFrameCount;
        break;
      case TFrameEvent::NewFrame: {
        // A frame handled before the consumer was known carries no bytes; it
        // came before the consumer did, and is not handed to it.
        if (OnNewFrame && record.hasBytes) OnNewFrame(*this, record.bytes.data(), record.length);
        // An event handler that disconnected the camera ends the frame here.
        if (generation != m_connectionGeneration) return;
        ++m_rateWindowCount;
        const std::int64_t now = m_clock.TickMs();
        if (now - m_rateWindowStart >= kRateWindowMs) {
          m_fps = std::round(static_cast<double>(m_rateWindowCount) / 5.0 * 100.0) / 100.0;
          m_rateWindowStart = now;
          m_rateWindowCount = 0;
        }
        break;
      }
      case TFrameEvent::MotionDetected:
        m_lastMotionTime = record.lastMotionTime;
        if (OnMotionDetected) OnMotionDetected(*m_detector, e.value);
        break;
      case TFrameEvent::MotionNotDetected:
        if (OnMotionNotDetected) OnMotionNotDetected(*m_detector, e.value);
        break;
      case TFrameEvent::Motion:
        m_motion = e.flag;
        break;
      case TFrameEvent::NewBitmap:
        // Only the latest picture is shown, and each at most once: a window
        // that is behind skips pictures, never frames.
        if (m_stage.Pictures().Take(m_bitmap)) DoNewBitmap();
        break;
      case TFrameEvent::NotRecording:
        m_recordingState = false;
        break;
    }
    if (generation != m_connectionGeneration) return;
  }
  m_recordFramesCount = record.recordFrames;
  m_recordConnectionFramesCount = record.recordConnectionFrames;
  m_lastMotionTime = record.lastMotionTime;
  m_motionProcessingTime = record.motionProcessingTime;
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
  if (m_frame.liveVideo) {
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
  // Read first: a handler may raise other records meanwhile.
  const bool lineWritten = std::exchange(m_errorLineWritten, false);
  if (OnError) OnError(*this, code);
  if (!lineWritten) {
    const std::string line = ReaderErrorLogLine(code);
    if (!line.empty()) WriteLog(line);
  }
  if (code == ErrorNumber(TCamErrorCode::JpegHeader) || code == ErrorNumber(TCamErrorCode::JpegEnd) ||
      code == ErrorNumber(TCamErrorCode::BrokenJpeg)) {
    ++m_badFramesCount;
    ++m_connectionBadFramesCount;
  }
  if (code == ErrorNumber(TCamErrorCode::ImageTimeout)) {
    ResetConnectionCounters();
    ++m_reconnectCount;
    Staged([&] {
      if (m_recording.CloseSceneIfTimeOut()) m_recording.CloseScene();
    });
    WriteLog(ErrorLogText(ErrorNumber(TCamErrorCode::ImageTimeout)));
    if (m_isConnected) {
      m_isConnected = false;
      DoDisconnect();
    }
    if (m_view) m_view->HidePanel();
    DoStatus(stDisconnected);
  }
  m_lastError = code;
  if (m_frame.liveVideo || m_recording.EnableRecording()) DoNewBitmap();
}

void TIPCam2::DoTimer() {
  if (m_sheduler.Active()) {
    const TJobCameraState state{m_isConnected, m_isConnecting, m_recording.EnableRecording(), m_frame.motionDetection};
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
  if (now - m_rateWindowStart >= m_connection.imageTimeOut) {
    TimeOut();
    m_rateWindowStart = now;
  }
  PollJoystick();
}

void TIPCam2::TimeOut() {
  {
    std::lock_guard guard(m_stage.Lock());
    // The reader goes on: its next frame connects the camera again. Frames
    // it handled before now belong to the connection the time-out ends and
    // are let go unraised, so no frame event comes while not connected.
    m_stage.SetConnected(false);
    m_stage.SetGeneration(++m_connectionGeneration);
  }
  // One step: the changes it makes do not raise queued records first, and
  // frames handled from now on wait behind its events.
  ++m_catchUpHeld;
  DoError(ErrorNumber(TCamErrorCode::ImageTimeout));
  --m_catchUpHeld;
}

// ---- Motion hooks ----

// Inside a frame the stage adds the event to the frame's record; outside one
// (a change of the detector on this thread) it is raised at once.
void TIPCam2::MotionHook(double intensity) {
  if (!m_stage.MotionDetected(intensity) && OnMotionDetected) OnMotionDetected(*m_detector, intensity);
}

void TIPCam2::NoMotionHook(double intensity) {
  if (!m_stage.MotionNotDetected(intensity) && OnMotionNotDetected) OnMotionNotDetected(*m_detector, intensity);
}

// ---- Setters ----

void TIPCam2::Restart(const std::function<void()>& change) {
  const bool was = m_isConnected;
  if (was) Disconnect();
  change();
  if (was) Connect();
}

void TIPCam2::UpdateRemoverFolder() {
  if (!m_remover) return;
  m_remover->SetFolder(m_recording.RecordDir() + "/" + m_general.camName + "/", m_recording.CaptionFolder());
}

void TIPCam2::WriteSceneDeletions() {
  if (!m_remover) return;
  for (const TSceneDeletionReport& report : m_remover->TakeReports()) WriteLog(SceneDeletionLogLine(report));
}

void TIPCam2::SetCamName(std::string_view value) {
  std::string name(Trim(value));
  if (name.empty()) name = kDefaultName;
  name = SafeFileName(name);
  Restart([&] {
    m_general.camName = name;
    m_log.SetCamName(name);
    Staged([&] { m_recording.SetCamName(name); });
    UpdateRemoverFolder();
  });
}

void TIPCam2::SetHost(std::string_view value) {
  std::string host(Trim(value));
  if (host.empty()) host = kDefaultHost;
  Restart([&] { m_connection.host = host; });
}

void TIPCam2::SetPort(int value) {
  Restart([&] { m_connection.port = kCamPortRange.Holds(value) ? value : CamDefaultPort(m_connection.protocol); });
}

void TIPCam2::SetProtocol(TCamProtocol value) {
  Restart([&] { m_connection.protocol = value; });
}

void TIPCam2::SetRTSPTransport(TRtspTransport value) {
  Restart([&] { m_connection.rtspTransport = value; });
}

void TIPCam2::SetDetectPath(std::string_view value) {
  Restart([&] { m_connection.detectPath = std::string(Trim(value)); });
}

void TIPCam2::SetPath(std::string_view value) {
  Restart([&] { m_connection.path = std::string(Trim(value)); });
}

void TIPCam2::SetBasicAuthorization(bool value) {
  Restart([&] { m_connection.basicAuthorization = value; });
}

void TIPCam2::SetUserName(std::string_view value) {
  Restart([&] { m_connection.userName = std::string(Trim(value)); });
}

void TIPCam2::SetPassword(std::string_view value) {
  Restart([&] { m_connection.password = std::string(Trim(value)); });
}

void TIPCam2::SetUseProxy(bool value) {
  Restart([&] { m_connection.useProxy = value; });
}

void TIPCam2::SetProxyHost(std::string_view value) {
  std::string host(Trim(value));
  if (host.empty()) host = kDefaultProxyHost;
  Restart([&] { m_connection.proxyHost = host; });
}

void TIPCam2::SetProxyPort(int value) {
  Restart([&] { m_connection.proxyPort = kCamPortRange.Holds(value) ? value : TCamConnectionSettings{}.proxyPort; });
}

void TIPCam2::SetProxyBasicAuthorization(bool value) {
  Restart([&] { m_connection.proxyBasicAuthorization = value; });
}

void TIPCam2::SetProxyUserName(std::string_view value) {
  Restart([&] { m_connection.proxyUserName = std::string(Trim(value)); });
}

void TIPCam2::SetProxyPassword(std::string_view value) {
  Restart([&] { m_connection.proxyPassword = std::string(Trim(value)); });
}

void TIPCam2::SetHTTPVersion(std::string_view value) {
  std::string version(Trim(value));
  if (version != "1.0" && version != "1.1") version = "1.0";
  Restart([&] { m_connection.httpVersion = version; });
}

void TIPCam2::SetResponseType(int value) {
  Restart([&] { m_connection.responseType = value == 1 || value == 2 ? value : 1; });
}

void TIPCam2::SetFramePause(int value) {
  Staged([&] {
    m_frame.framePause = Limit(value, kCamFramePauseRange);
    SyncStageSettings();
  });
  if (m_reader) m_reader->SetFramePause(m_frame.framePause);
}

void TIPCam2::SetDropFrames(bool value) {
  m_connection.dropFrames = value;
  if (m_reader) m_reader->SetDropFrames(value);
}

void TIPCam2::SetImageTimeOut(int value) { m_connection.imageTimeOut = Limit(value, kCamImageTimeOutRange); }

void TIPCam2::UpdateReaderDecoding() {
  // Under the stage lock (the callers'), so the next frame sees the reader's
  // decoding and the stage's settings agree.
  SyncStageSettings();
  if (!m_reader) return;
  TFrameSource& pictures = PictureReader();
  pictures.SetDecodeFrames(m_frame.liveVideo || m_frame.motionDetection);
  pictures.SetScaleFrames(m_frame.liveVideo);
  pictures.SetShrinkWhileScaling(ShrinkWhileScaling());
  if (m_frame.liveVideo || !m_frame.motionDetection || !m_frame.fastMotionAnalysis) m_stage.ResetDecodeShrink();
}

void TIPCam2::SetLiveVideo(bool value) {
  if (value == m_frame.liveVideo) return;
  Staged([&] {
    m_frame.liveVideo = value;
    UpdateReaderDecoding();
  });
}

void TIPCam2::SetMotionDetection(bool value) {
  Staged([&] {
    m_frame.motionDetection = value;
    UpdateReaderDecoding();
  });
}

void TIPCam2::SetFastMotionAnalysis(bool value) {
  if (value == m_frame.fastMotionAnalysis) return;
  Staged([&] {
    m_frame.fastMotionAnalysis = value;
    UpdateReaderDecoding();
  });
}

bool TIPCam2::ShrinkWhileScaling() const {
  // A picture the detector analyses is shrunk while decoding only when the
  // fast analysis was chosen; one that is only shown always may be.
  return !m_frame.motionDetection || m_frame.fastMotionAnalysis;
}

void TIPCam2::SetRotateAngle(int value) {
  if (value == m_frame.rotateAngle) return;
  Staged([&] {
    m_frame.rotateAngle = value == 0 || value == 90 || value == 180 || value == 270 ? value : 0;
    m_recording.SetRotateAngle(m_frame.rotateAngle);
    SyncStageSettings();
  });
}

void TIPCam2::SetReflectHorizontal(bool value) {
  Staged([&] {
    m_frame.reflectHorizontal = value;
    SyncStageSettings();
  });
}

void TIPCam2::SetReflectVertical(bool value) {
  Staged([&] {
    m_frame.reflectVertical = value;
    SyncStageSettings();
  });
}

void TIPCam2::SetChangeFramePauseOnMotion(bool value) {
  Staged([&] {
    m_frame.changeFramePauseOnMotion = value;
    SyncStageSettings();
  });
  if (m_reader) m_reader->SetFramePause(value ? m_frame.framePauseOnMotion : m_frame.framePause);
}

void TIPCam2::SetFramePauseOnMotion(int value) {
  Staged([&] {
    m_frame.framePauseOnMotion = Limit(value, kCamFramePauseRange);
    SyncStageSettings();
  });
}

void TIPCam2::SetReturnFramePauseTime(int value) {
  Staged([&] {
    m_frame.returnFramePauseTime = Limit(value, kCamReturnFramePauseTimeRange);
    SyncStageSettings();
  });
}

void TIPCam2::SetDateTimeFormatString(std::string_view value) {
  m_display.dateTimeFormatString = value.empty() ? std::string("c") : std::string(value);
}

void TIPCam2::SetCaptionPosition(std::string_view value) {
  if (value == "top" || value == "center" || value == "bottom") m_display.captionPosition = value;
}

void TIPCam2::SetCaptionAlign(std::string_view value) {
  if (value == "left" || value == "center" || value == "right") m_display.captionAlign = value;
}

std::string TIPCam2::Command(std::string_view key) const {
  auto it = m_control.commands.find(key);
  return it == m_control.commands.end() ? std::string() : it->second;
}

void TIPCam2::SetCommand(std::string_view key, std::string_view value) {
  auto it = m_control.commands.find(key);
  if (it != m_control.commands.end()) it->second = IsCamStopCommand(key) ? value : Trim(value);
}

void TIPCam2::PollJoystick() {
  if (!m_isConnected || m_view == nullptr || !m_view->ViewFocused() || !m_control.useJoystick || m_joystick == nullptr)
    return;
  if (m_joystick->DeviceCount() < 1) return;
  TJoystickState state;
  if (!m_joystick->Read(state)) return;
  for (int code : JoystickCommands(state, m_display.rect.Width(), m_display.rect.Height())) SendCommand(code);
}

void TIPCam2::SendCommand(int code, int x, int y) {
  if (!m_isConnected) return;
  TPtzView view;
  view.width = m_display.rect.Width();
  view.height = m_display.rect.Height();
  view.originalWidth = m_originalWidth;
  view.originalHeight = m_originalHeight;
  view.reflectHorizontal = m_frame.reflectHorizontal;
  view.reflectVertical = m_frame.reflectVertical;
  view.invertPTZ = m_control.invertPTZ;
  view.rotateAngle = m_frame.rotateAngle;
  const TPtzCommand mapped = MapPtzCommand(code, x, y, view);
  const std::string_view key = PtzCommandKey(mapped.code);
  if (key.empty()) return;
  std::string text = Command(key);
  if (mapped.code == kPtzMoveXY) text = FillPtzPosition(text, mapped.x, mapped.y);
  const std::string stopText = Command(PtzStopCommandKey(mapped.code));
  const auto& s = m_connection;
  m_command->AddCommand(PtzCommandUrl(s.userName, s.password, s.host, s.port, text));
  if (!stopText.empty()) m_command->AddCommand(PtzCommandUrl(s.userName, s.password, s.host, s.port, stopText));
}

void TIPCam2::SetDisplayRect(const TRect& value) {
  if (value == m_display.rect) return;
  const bool resized = value.Width() != m_display.rect.Width() || value.Height() != m_display.rect.Height();
  m_display.rect = value;
  if (m_view) m_view->Place(m_display.rect);
  // The picture keeps its size and content: a live picture goes on being
  // shown, stretched, until the reader delivers pictures of the new size;
  // only the offline picture is drawn anew at the new size.
  if (!resized || !m_reader) return;
  Staged([&] { m_detector->Reset(); });
  // A handler of a frame raised before the change may have disconnected.
  if (!m_reader) return;
  PictureReader().SetTargetWidth(m_display.rect.Width());
  PictureReader().SetTargetHeight(m_display.rect.Height());
  if (!m_isConnected) {
    DrawOffline();
    if (m_view) m_view->Repaint();
  }
}

void TIPCam2::SetRecordDir(std::string_view value) {
  Staged([&] { m_recording.SetRecordDir(value); });
  UpdateRemoverFolder();
}

void TIPCam2::PushStorageLimits() {
  TCamStorageSettings& g = m_storage;
  Staged([&] {
    m_recording.SetUseMinDiskFreeSpace(g.useMinDiskFreeSpace);
    m_recording.SetMinDiskFreeSpace(g.minDiskFreeSpace);
    m_recording.SetUseMaxCameraUsedDiskSpace(g.useMaxCameraUsedDiskSpace);
    m_recording.SetMaxCameraUsedDiskSpace(g.maxCameraUsedDiskSpace);
    m_recording.SetUseMaxSceneAge(g.useMaxSceneAge);
    m_recording.SetMaxSceneAge(g.maxSceneAge);
  });
  // The recording control's floors (1 MiB, one day) hold for the remover too.
  g.minDiskFreeSpace = m_recording.MinDiskFreeSpace();
  g.maxCameraUsedDiskSpace = m_recording.MaxCameraUsedDiskSpace();
  g.maxSceneAge = m_recording.MaxSceneAge();
  m_remover->SetUseMinDiskFreeSpace(g.useMinDiskFreeSpace);
  m_remover->SetMinDiskFreeSpace(g.minDiskFreeSpace);
  m_remover->SetUseMaxCameraUsedDiskSpace(g.useMaxCameraUsedDiskSpace);
  m_remover->SetMaxCameraUsedDiskSpace(g.maxCameraUsedDiskSpace);
  m_remover->SetUseMaxSceneAge(g.useMaxSceneAge);
  m_remover->SetMaxSceneAge(g.maxSceneAge);
}

}  // namespace norvista
