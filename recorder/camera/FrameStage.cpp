#include "recorder/camera/FrameStage.h"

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
}

bool TFrameStage::Detach(const TFrameSource* reader) {
  if (m_reader != reader) return false;
  m_reader = nullptr;
  return true;
}

void TFrameStage::ResetDecodeShrink() {
  m_decodeShrink = 1;
  if (m_reader != nullptr) m_reader->SetDecodeShrink(1);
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
    m_recording.BeginFrame(frameCounter);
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

    // The fast analysis with live video off: only the detector looks at the
    // picture, so the reader decodes the next frames shrunk as far as the
    // grid allows, and the detector weighs the shrunk picture back onto the
    // frame's grid.
    if (!settings.liveVideo && settings.motionDetection && settings.fastMotionAnalysis) {
      const int shrink = m_detector.ReducedScale(info.width, info.height);
      if (shrink != m_decodeShrink) {
        m_decodeShrink = shrink;
        m_reader->SetDecodeShrink(shrink);
      }
    }

    bool frameMotion = false;
    if (!settings.liveVideo && !m_wantBitmap.load(std::memory_order_relaxed)) {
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
      if (settings.rotateAngle != 0) picture.Rotate(picture.Width() / 2, picture.Height() / 2, settings.rotateAngle);
      if (settings.reflectHorizontal) picture.MirrorLeftRight();
      if (settings.reflectVertical) picture.MirrorTopBottom();
      m_pictures.Publish();
      m_events.push_back({TFrameEvent::NewBitmap});
    }

    if (m_recording.EnableRecording()) {
      m_recording.Step(info.bytes, info.length, frameMotion, frameCounter, settings.motionDetection,
                       m_detector.LastMotionTime());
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
