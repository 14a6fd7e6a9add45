#include "recorder/camera/FrameStage.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace norvista {

TFrameStage::TFrameStage(const TClock& clock, TMotionDetector& detector, TRecordingControl& recording, TCameraLog& log,
                         std::function<void()> wake)
    : m_clock(clock), m_detector(detector), m_recording(recording), m_log(log), m_wake(std::move(wake)) {}

void TFrameStage::Attach(TFrameSource* reader, std::uint64_t generation, bool connected, std::int64_t frames, int width,
                         int height) {
  m_reader = reader;
  m_generation = generation;
  m_connected = connected;
  m_frames = frames;
  m_width = width;
  m_height = height;
  m_decodeShrink = 1;
  m_analysedAt = 0;
  m_lastMotion = false;
}

bool TFrameStage::Detach(const TFrameSource* reader) {
  if (m_detectReader == reader && reader != nullptr) {
    m_detectReader = nullptr;
    m_detectEvents.clear();
    return true;
  }
  if (m_reader != reader) return false;
  m_reader = nullptr;
  return true;
}

void TFrameStage::ResetDecodeShrink() {
  m_decodeShrink = 1;
  if (m_reader != nullptr) m_reader->SetDecodeShrink(1);
  if (m_detectReader != nullptr) m_detectReader->SetDecodeShrink(1);
}

void TFrameStage::AttachDetectReader(TFrameSource* reader) {
  m_detectReader = reader;
  m_detectEvents.clear();
  m_detectWidth = 0;
  m_detectHeight = 0;
  m_decodeShrink = 1;
}

// Both run inside the analysis, on the frame thread with the lock held, where
// the event joins the frame's record.
bool TFrameStage::MotionDetected(double intensity) {
  std::lock_guard guard(m_lock);
  if (m_settings.changeFramePauseOnMotion && m_reader != nullptr)
    m_reader->SetFramePause(m_settings.framePauseOnMotion);
  if (!m_inFrame) return false;
  m_events.push_back({TFrameEvent::MotionDetected, false, intensity});
  return true;
}

bool TFrameStage::MotionNotDetected(double intensity) {
  std::lock_guard guard(m_lock);
  if (SecondsBetween(m_clock.Now(), m_detector.LastMotionTime()) >= m_settings.returnFramePauseTime &&
      m_reader != nullptr)
    m_reader->SetFramePause(m_settings.framePause);
  if (!m_inFrame) return false;
  m_events.push_back({TFrameEvent::MotionNotDetected, false, intensity});
  return true;
}

std::deque<TFrameRecord> TFrameStage::TakeRecords(bool hold) {
  std::deque<TFrameRecord> batch;
  std::lock_guard guard(m_queueLock);
  batch.swap(m_records);
  // Held, the wake stays "on its way" while frames keep coming; once a turn
  // finds nothing, the next record wakes at once again.
  m_wakePending = hold && !batch.empty();
  return batch;
}

std::size_t TFrameStage::QueuedRecords() const {
  std::lock_guard guard(m_queueLock);
  return m_records.size();
}

void TFrameStage::NewFrame(const TFrameInfo& info) {
  TFrameRecord record;
  bool wake = false;
  {
    std::lock_guard guard(m_lock);
    if (m_reader == nullptr) return;
    const TCamFrameSettings& settings = m_settings;
    m_inFrame = true;
    m_events.clear();
    record.generation = m_generation;
    record.length = info.length;
    record.width = info.width;
    record.height = info.height;
    if (!m_connected) {
      m_connected = true;
      m_log.WriteLog("Соединение установлено");
      m_events.push_back({TFrameEvent::Connect});
      m_detector.Reset();
      m_events.push_back({TFrameEvent::ChangeFrameSize});
    }
    // Recording and PreRecording start false (raised through DoRecording and
    // DoPreRecording), except on a frame that RecordEveryFrame skips.
    const std::int64_t frameCounter = ++m_frames;
    m_recording.BeginFrame(frameCounter, info.codec);
    m_events.push_back({TFrameEvent::Status});
    if (m_wantFrameBytes.load(std::memory_order_relaxed)) {
      record.hasBytes = true;
      record.bytes.assign(info.bytes, info.bytes + info.length);
    }
    m_events.push_back({TFrameEvent::NewFrame});

    if (info.width != m_width || info.height != m_height) {
      m_width = info.width;
      m_height = info.height;
      m_detector.Reset();
      m_events.push_back({TFrameEvent::SizeChanged});
    }

    bool frameMotion = m_lastMotion;
    if (m_detectReader == nullptr) {
      frameMotion = Look(info, *m_reader, IsVideo(info.codec));
    } else {
      // The second stream's pictures were looked at as they came; their
      // events go with this frame.
      m_events.insert(m_events.end(), m_detectEvents.begin(), m_detectEvents.end());
      m_detectEvents.clear();
    }
    if (m_recording.EnableRecording()) {
      m_recording.Step(info.bytes, info.length, info.codec, info.keyframe, frameMotion, frameCounter,
                       settings.motionDetection, m_detector.LastMotionTime());
    } else {
      m_events.push_back({TFrameEvent::NotRecording});
    }
    record.recordFrames = m_recording.RecordFramesCount();
    record.recordConnectionFrames = m_recording.RecordConnectionFramesCount();
    record.lastMotionTime = m_detector.LastMotionTime();
    record.motionProcessingTime = m_detector.ProcessingTime();
    record.events.swap(m_events);
    m_inFrame = false;
    wake = PushRecord(std::move(record));
  }
  if (wake) Wake();
}

bool TFrameStage::Look(const TFrameInfo& info, TFrameSource& reader, bool paced) {
  const TCamFrameSettings& settings = m_settings;
  // The fast analysis with live video off: only the detector looks at the
  // picture, so the reader decodes the next frames shrunk as far as the
  // grid allows, and the detector weighs the shrunk picture back onto the
  // frame's grid.
  if (!settings.liveVideo && settings.motionDetection && settings.fastMotionAnalysis) {
    const int shrink = m_detector.ReducedScale(info.width, info.height);
    if (shrink != m_decodeShrink) {
      m_decodeShrink = shrink;
      reader.SetDecodeShrink(shrink);
    }
  }

  bool frameMotion = false;
  // Every video frame is recorded, but the analysis keeps the frame pause:
  // a frame between two analyses carries the last one's result.
  bool analyse = settings.motionDetection;
  if (paced && analyse) {
    const std::int64_t tick = m_clock.TickMs();
    if (m_analysedAt != 0 && tick - m_analysedAt < settings.framePause) {
      analyse = false;
      frameMotion = m_lastMotion;
    } else {
      m_analysedAt = tick;
    }
  }
  if (!analyse) {
    // Shown, not analysed.
    if (settings.liveVideo && info.image != nullptr) {
      m_pictures.Back().Assign(*info.image);
      PublishPicture();
    }
  } else if (!settings.liveVideo && !m_wantBitmap.load(std::memory_order_relaxed)) {
    // Nobody sees the picture: the detector reads the reader's own, and
    // the camera holds no picture of its own.
    if (settings.motionDetection && info.image != nullptr) {
      frameMotion = m_detector.Analyze(info.image, info.width, info.height);
      m_events.push_back({TFrameEvent::Motion, frameMotion});
    }
  } else if ((settings.liveVideo || settings.motionDetection) && info.image != nullptr) {
    // The one copy of the picture: the detector sees it as decoded, then
    // it is turned for the window and handed over whole.
    TCamImage& picture = m_pictures.Back();
    picture.Assign(*info.image);
    if (settings.motionDetection) {
      frameMotion =
          settings.liveVideo ? m_detector.Analyze(&picture) : m_detector.Analyze(&picture, info.width, info.height);
      m_events.push_back({TFrameEvent::Motion, frameMotion});
    }
    PublishPicture();
  }

  if (analyse) m_lastMotion = frameMotion;
  return frameMotion;
}

void TFrameStage::PublishPicture() {
  TCamImage& picture = m_pictures.Back();
  const TCamFrameSettings& settings = m_settings;
  if (settings.rotateAngle != 0) picture.Rotate(picture.Width() / 2, picture.Height() / 2, settings.rotateAngle);
  if (settings.reflectHorizontal) picture.MirrorLeftRight();
  if (settings.reflectVertical) picture.MirrorTopBottom();
  m_pictures.Publish();
  m_events.push_back({TFrameEvent::NewBitmap});
}

void TFrameStage::DetectFrame(const TFrameInfo& info) {
  std::lock_guard guard(m_lock);
  if (m_reader == nullptr || m_detectReader == nullptr) return;
  // The detector's grid is laid on the second stream's pictures.
  if (info.width != m_detectWidth || info.height != m_detectHeight) {
    m_detectWidth = info.width;
    m_detectHeight = info.height;
    m_detector.Reset();
  }
  m_inFrame = true;
  std::vector<TFrameEventRecord> outer;
  outer.swap(m_events);
  (void)Look(info, *m_detectReader, true);
  m_detectEvents.insert(m_detectEvents.end(), m_events.begin(), m_events.end());
  // A picture not yet shown is replaced by the next: one is enough.
  const auto bitmaps = std::count_if(m_detectEvents.begin(), m_detectEvents.end(),
                                     [](const TFrameEventRecord& e) { return e.kind == TFrameEvent::NewBitmap; });
  if (bitmaps > 1) {
    auto first = std::find_if(m_detectEvents.begin(), m_detectEvents.end(),
                              [](const TFrameEventRecord& e) { return e.kind == TFrameEvent::NewBitmap; });
    m_detectEvents.erase(first);
  }
  // While the recorded stream stalls, only the latest events are kept.
  constexpr std::size_t kMaxDetectEvents = 64;
  if (m_detectEvents.size() > kMaxDetectEvents)
    m_detectEvents.erase(m_detectEvents.begin(), m_detectEvents.end() - static_cast<std::ptrdiff_t>(kMaxDetectEvents));
  m_events.swap(outer);
  m_inFrame = false;
}

void TFrameStage::TDetectSink::Notify(const TNotification& n) {
  // The second stream's troubles do not end the camera's connection; its
  // errors are written to the camera's log.
  const auto* error = std::get_if<TStreamError>(&n.payload);
  if (error == nullptr) return;
  std::lock_guard guard(m_stage.m_lock);
  if (m_stage.m_detectReader == nullptr || !m_stage.m_errorLogLine) return;
  const std::string line = m_stage.m_errorLogLine(ErrorNumber(error->code));
  if (!line.empty()) m_stage.m_log.WriteLog("Поток для обнаружения движения: " + line);
}

void TFrameStage::DropFrame(const std::uint8_t*, std::int32_t length) {
  TFrameRecord record;
  record.kind = TFrameRecord::TKind::Drop;
  record.length = length;
  bool wake = false;
  {
    std::lock_guard guard(m_lock);
    if (m_reader == nullptr) return;
    record.generation = m_generation;
    // The state is connected (on the user-interface side) but the
    // connection is announced, with its log line and OnConnect, by the first
    // frame delivered: a connection whose first frames came too early would
    // otherwise never be announced at all.
    ++m_frames;
    wake = PushRecord(std::move(record));
  }
  if (wake) Wake();
}

void TFrameStage::Notify(const TNotification& n) {
  TFrameRecord record;
  record.kind = TFrameRecord::TKind::Notification;
  record.notification = n;
  bool wake = false;
  {
    std::lock_guard guard(m_lock);
    record.generation = m_generation;
    // Written here rather than when the window raises the error, so a scene
    // line of a later frame never comes before it.
    if (const auto* error = std::get_if<TStreamError>(&n.payload); error != nullptr && m_errorLogLine) {
      const std::string line = m_errorLogLine(ErrorNumber(error->code));
      if (!line.empty()) {
        m_log.WriteLog(line);
        record.errorLogged = true;
      }
    }
    wake = PushRecord(std::move(record));
  }
  if (wake) Wake();
}

// The owner calls it under the lock; the wake only posts to its own
// notifier, which never waits for the lock.
void TFrameStage::QueueChange(std::vector<TFrameEventRecord> events) {
  TFrameRecord record;
  record.kind = TFrameRecord::TKind::Change;
  record.generation = m_generation;
  record.events = std::move(events);
  if (PushRecord(std::move(record))) Wake();
}

bool TFrameStage::PushRecord(TFrameRecord record) {
  std::lock_guard guard(m_queueLock);
  m_records.push_back(std::move(record));
  // One wake for any number of records: the user-interface thread takes all
  // that are queued when it comes.
  return !std::exchange(m_wakePending, true);
}

void TFrameStage::Wake() {
  if (m_wake) m_wake();
}

}  // namespace norvista
