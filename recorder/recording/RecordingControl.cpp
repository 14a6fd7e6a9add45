#include "recorder/recording/RecordingControl.h"

#include <utility>

#include "common/FilesUtils.h"
#include "common/TextUtils.h"

namespace norvista {

TRecordingControl::TRecordingControl(std::string programFolder, const TClock& clock, TCameraLog& log)
    : m_programFolder(std::move(programFolder)),
      m_clock(clock),
      m_log(log),
      m_freeSpace([](const std::string& path) { return DiskFreeSpace(path); }),
      m_buffer(clock),
      m_recordDir(m_programFolder + "/storage") {}

TRecordingControl::~TRecordingControl() { CloseScene(); }

void TRecordingControl::SetRecordDir(std::string_view dir) {
  std::string value(Trim(dir));
  if (value.size() > 1 && value.back() == '/') value.pop_back();
  if (value.empty()) value = m_programFolder + "/storage";
  // Also the same folder restarts recording: the open scene is closed.
  const bool was = m_enabled;
  if (was) StopRecording();
  m_recordDir = value;
  m_freeMeasured = false;
  if (was) StartRecording();
}

void TRecordingControl::SetRecordDirNameFormat(std::string_view format) {
  std::string value(Trim(format));
  if (value.empty()) value = "yyyy-mm-dd";
  const bool was = m_enabled;
  if (was) StopRecording();
  m_dirFormat = value;
  if (was) StartRecording();
}

void TRecordingControl::SetMaxSceneSize(std::int64_t bytes) {
  if (bytes >= kMinSceneSize && bytes <= kMaxSceneSize) m_maxSceneSize = bytes;
}

void TRecordingControl::SetPostAlarmRecordingTime(std::int32_t ms) {
  if (ms >= kMinPostAlarm && ms <= kMaxPostAlarm) m_postAlarm = ms;
}

void TRecordingControl::SetUsePreAlarmRecordingTime(bool on) {
  if (on == m_usePreAlarm) return;
  m_usePreAlarm = on;
  m_buffer.Clear();
  Raise(OnPreRecording, on);
}

void TRecordingControl::SetTitlesText(std::string text) {
  m_titlesText = std::move(text);
  if (m_scene) m_scene->SetCaption(m_titlesText);
}

void TRecordingControl::SetRecordTitles(bool on) {
  m_recordTitles = on;
  if (m_scene) m_scene->SetRecordCaption(on);
}

void TRecordingControl::SetEnableRecording(bool on) {
  if (on == m_enabled) return;
  if (on)
    StartRecording();
  else
    StopRecording();
}

void TRecordingControl::StartRecording() {
  m_enabled = true;
  m_log.WriteLog("Запись запущена");
}

void TRecordingControl::StopRecording() {
  CloseScene();
  m_buffer.Clear();
  m_enabled = false;
  m_log.WriteLog("Запись остановлена");
}

void TRecordingControl::CloseScene() {
  if (!m_scene) return;
  m_log.WriteLog("Сцена закрыта " + m_scene->IndexFile());
  m_scene.reset();
  m_videoChained = false;
}

void TRecordingControl::BeginFrame(std::int64_t frameCounter, TCodec codec) {
  if (m_enabled && !IsVideo(codec) && frameCounter % m_recordEveryFrame != 0) return;
  m_recording = false;
  m_preRecording = false;
  Raise(OnRecording, false);
  Raise(OnPreRecording, false);
}

void TRecordingControl::Disconnected() {
  m_recording = false;
  m_preRecording = false;
  CloseScene();
  m_buffer.Clear();
  m_recordConnectionFrames = 0;
  m_groupOverLimitLogged = false;
}

bool TRecordingControl::Space(std::int64_t bytes, std::int64_t pictureBytes, std::int64_t freeBytes) const {
  if (m_useMinDiskFreeSpace) return freeBytes - bytes >= m_minDiskFreeSpace;
  if (freeBytes - bytes < kReserve) return false;
  return !m_useMaxCameraUsedDiskSpace || pictureBytes + m_usedDiskSpace <= m_maxCameraUsedDiskSpace;
}

std::int64_t TRecordingControl::FrameNeed(std::int32_t length, TDateTime time) const {
  if (m_scene) return m_scene->FrameBytes(length, time);
  return TScene::FrameBytes(length, time, m_titlesText, m_recordTitles, m_rotateAngle == 180 ? 3 : 1, m_kind);
}

std::int64_t TRecordingControl::FreeBytes(std::int64_t need) {
  const TDateTime now = m_clock.Now();
  const std::int64_t limit = m_useMinDiskFreeSpace ? m_minDiskFreeSpace : kReserve;
  if (m_freeMeasured) {
    const std::int64_t estimate = m_freeAtMeasure - m_ledger->Since(m_volume, m_mark);
    if (m_measuredThisFrame) return estimate;
    const std::int64_t since = MilliSecondsBetween(now, m_freeMeasuredAt);
    // A clock set back measures too.
    if (now >= m_freeMeasuredAt && since < kFreeSpaceIntervalMs && estimate - need - limit >= kFreeSpaceMargin)
      return estimate;
  }
  // The mark comes first: a write of another camera that ends between the
  // two is then counted twice, never not at all.
  m_volume = TDiskWriteLedger::VolumeOf(m_recordDir);
  m_mark = m_ledger->Mark(m_volume);
  const std::uint64_t measured = m_freeSpace ? m_freeSpace(m_recordDir) : 0;
  m_freeAtMeasure = measured > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(measured);
  m_freeMeasuredAt = now;
  m_freeMeasured = true;
  m_measuredThisFrame = true;
  return m_freeAtMeasure - m_ledger->Since(m_volume, m_mark);
}

bool TRecordingControl::Claim(std::int64_t bytes, std::int64_t pictureBytes) {
  FreeBytes(bytes);
  return m_ledger->Claim(m_volume, m_mark, m_freeAtMeasure, bytes,
                         [&](std::int64_t freeBytes) { return Space(bytes, pictureBytes, freeBytes); });
}

bool TRecordingControl::ClosingRuleHolds(std::int64_t need, std::int64_t pictureBytes, std::int64_t freeBytes,
                                         bool motionDetection, TDateTime lastMotion) const {
  const TDateTime now = m_clock.Now();
  if (m_useMaxSceneSize && m_scene->DataSize() >= m_maxSceneSize) return true;
  if (m_useMaxSceneDuration && MinutesBetween(now, m_scene->OpenTime()) >= m_maxSceneDuration) return true;
  if (m_useMaxSceneAge && DaysBetween(now, m_scene->OpenTime()) >= m_maxSceneAge) return true;
  if (m_useNoMotionInterval && motionDetection && SecondsBetween(now, lastMotion) >= m_noMotionInterval) return true;
  return DiskRuleHolds(need, pictureBytes, freeBytes);
}

bool TRecordingControl::DiskRuleHolds(std::int64_t need, std::int64_t pictureBytes, std::int64_t freeBytes) const {
  if (m_useMinDiskFreeSpace && freeBytes - need <= m_minDiskFreeSpace) return true;
  if (m_useMaxCameraUsedDiskSpace && pictureBytes + m_usedDiskSpace > m_maxCameraUsedDiskSpace) return true;
  return !m_useMinDiskFreeSpace && freeBytes - need <= kReserve;
}

void TRecordingControl::OpenScene(TDateTime firstFrame) {
  const TScenePaths paths = ScenePathsFor(m_recordDir, m_camName, m_dirFormat, firstFrame, m_kind);
  {
    std::unique_lock<std::mutex> guard;
    if (m_folderLock != nullptr) guard = std::unique_lock(*m_folderLock);
    ForceFolders(paths.folder);
    m_scene = std::make_unique<TScene>(paths.dataFile, paths.indexFile, m_clock, TFormatSettings::Regional(), m_kind);
  }
  if (m_syncer != nullptr) m_scene->SetSyncer(*m_syncer, m_recordDir);
  m_scene->SetCaption(m_titlesText);
  m_scene->SetRecordCaption(m_recordTitles);
  m_scene->SetOrientation(m_rotateAngle == 180 ? 3 : 1);
  m_scene->SetCaptionIndex(&m_captionIndex);
  m_log.WriteLog("Создана новая сцена " + paths.dataFile);
}

bool TRecordingControl::WriteFrame(const std::uint8_t* jpeg, std::int32_t length, TDateTime now, std::int64_t claimed,
                                   bool keyframe) {
  if (!m_scene) OpenScene(now);
  m_recording = true;
  m_preRecording = false;
  Raise(OnRecording, true);
  // A frame that could not be written counts all the same; the next one goes
  // over it.
  const bool written = m_scene->WriteFrame(jpeg, length, now, keyframe);
  m_ledger->Done(m_volume, claimed);
  ++m_recordFrames;
  ++m_recordConnectionFrames;
  return written;
}

void TRecordingControl::BufferFrame(const std::uint8_t* jpeg, std::int32_t length) {
  m_recording = false;
  m_preRecording = true;
  Raise(OnPreRecording, true);
  m_buffer.Add(jpeg, length);
}

void TRecordingControl::FlushPreAlarm(std::int64_t claimed) {
  if (!m_scene) OpenScene(m_buffer.OldestTime());
  m_recordFrames += m_buffer.Count();
  m_recordConnectionFrames += m_buffer.Count();
  m_recording = true;
  m_preRecording = false;
  Raise(OnRecording, true);
  m_buffer.FlushTo(m_scene.get());
  m_ledger->Done(m_volume, claimed);
}

void TRecordingControl::Step(const std::uint8_t* jpeg, std::int32_t length, bool motion, std::int64_t frameCounter,
                             bool motionDetection, TDateTime lastMotion) {
  if (!m_enabled) {
    m_recording = false;
    return;
  }
  m_measuredThisFrame = false;
  const TDateTime now = m_clock.Now();
  std::int64_t need = FrameNeed(length, now);
  const std::int64_t freeBytes = FreeBytes(need);
  if (m_scene && ClosingRuleHolds(need, length, freeBytes, motionDetection, lastMotion)) {
    // A frame skipped by RecordEveryFrame still carries the last written
    // frame's state, which ends with the scene.
    if (std::exchange(m_recording, false)) Raise(OnRecording, false);
    if (std::exchange(m_preRecording, false)) Raise(OnPreRecording, false);
    CloseScene();
    // The next scene may record another caption.
    need = FrameNeed(length, now);
  }
  const bool due = frameCounter % m_recordEveryFrame == 0;
  if (!motionDetection) {
    if (due && Claim(need, length)) WriteFrame(jpeg, length, now, need);
    return;
  }
  // A skipped frame leaves Recording and PreRecording as they were.
  if (!due) return;
  if (motion) {
    if (m_usePreAlarm) {
      // Only the seconds just before the motion: frames may have stopped
      // coming long ago (recording stopped, a silent camera).
      m_buffer.DropExpired();
      if (!m_buffer.Empty()) {
        const std::int64_t flush =
            m_buffer.Sum([this](std::int32_t bytes, TDateTime t) { return FrameNeed(bytes, t); });
        const std::int64_t pictures = m_buffer.Sum([](std::int32_t bytes, TDateTime) { return bytes; });
        if (Claim(flush, pictures)) FlushPreAlarm(flush);
      }
    }
    if (Claim(need, length)) WriteFrame(jpeg, length, now, need);
    return;
  }
  if (m_usePostAlarm) {
    if (MilliSecondsBetween(now, lastMotion) <= m_postAlarm) {
      if (Claim(need, length)) WriteFrame(jpeg, length, now, need);
    } else if (m_usePreAlarm) {
      BufferFrame(jpeg, length);
    }
    return;
  }
  if (m_usePreAlarm) BufferFrame(jpeg, length);
}

}  // namespace norvista

namespace norvista {

void TRecordingControl::Step(const std::uint8_t* bytes, std::int32_t length, TCodec codec, bool keyframe, bool motion,
                             std::int64_t frameCounter, bool motionDetection, TDateTime lastMotion) {
  const TSceneKind kind = SceneKindFor(codec);
  if (kind != m_kind) {
    // A camera that changed its codec: neither the open scene nor the
    // buffered frames can take the new ones.
    if (m_scene) {
      if (std::exchange(m_recording, false)) Raise(OnRecording, false);
      CloseScene();
    }
    m_buffer.Clear();
    m_kind = kind;
  }
  if (!IsVideo(codec)) {
    Step(bytes, length, motion, frameCounter, motionDetection, lastMotion);
    return;
  }
  StepVideo(bytes, length, keyframe, motion, motionDetection, lastMotion);
}

bool TRecordingControl::FlushGroups(bool all) {
  if (all) {
    m_buffer.DropExpired();
  } else {
    m_buffer.KeepCurrentGroupOnly();
  }
  if (m_buffer.Empty()) return true;
  const std::int64_t flush = m_buffer.Sum([this](std::int32_t bytes, TDateTime t) { return FrameNeed(bytes, t); });
  const std::int64_t pictures = m_buffer.Sum([](std::int32_t bytes, TDateTime) { return bytes; });
  if (!Claim(flush, pictures)) {
    m_buffer.Clear();
    return false;
  }
  const std::int64_t before = m_scene ? m_scene->IndexSize() : 0;
  const int frames = m_buffer.Count();
  FlushPreAlarm(flush);
  // Every buffered frame must have gone in for the frames after them to
  // follow.
  return m_scene &&
         m_scene->IndexSize() - before ==
             static_cast<std::int64_t>(frames) * static_cast<std::int64_t>(SceneKindInfo(m_kind).indexRecordSize);
}

void TRecordingControl::StepVideo(const std::uint8_t* bytes, std::int32_t length, bool keyframe, bool motion,
                                  bool motionDetection, TDateTime lastMotion) {
  if (!m_enabled) {
    m_recording = false;
    m_videoChained = false;
    m_buffer.Clear();
    return;
  }
  m_measuredThisFrame = false;
  const TDateTime now = m_clock.Now();
  std::int64_t need = FrameNeed(length, now);
  const std::int64_t freeBytes = FreeBytes(need);
  if (m_scene) {
    // The disk rules end the scene at once; the others wait for a keyframe,
    // so every scene ends on a whole group, unless the scene has outgrown
    // the largest scene there is while waiting.
    const bool atOnce = DiskRuleHolds(need, length, freeBytes) || m_scene->DataSize() >= kMaxSceneSize;
    if (atOnce || (keyframe && ClosingRuleHolds(need, length, freeBytes, motionDetection, lastMotion))) {
      if (std::exchange(m_recording, false)) Raise(OnRecording, false);
      if (std::exchange(m_preRecording, false)) Raise(OnPreRecording, false);
      CloseScene();
      need = FrameNeed(length, now);
    }
  }

  bool wanted = !motionDetection || motion || (m_usePostAlarm && MilliSecondsBetween(now, lastMotion) <= m_postAlarm);
  // A scene being written goes on up to the next keyframe: its last group
  // ends whole.
  if (!wanted && m_videoChained && !keyframe) wanted = true;

  if (wanted) {
    bool follows = m_videoChained || keyframe;
    if (!m_videoChained) {
      if (keyframe) {
        // A new group: the groups before it go in first only on motion
        // with pre-alarm time; else they are not wanted.
        if (motion && m_usePreAlarm) (void)FlushGroups(true);
      } else if (m_buffer.Chained()) {
        // Inside a group: it goes in from its keyframe (and the groups
        // before it, on motion with pre-alarm time).
        follows = FlushGroups(motion && m_usePreAlarm);
      } else {
        // Nothing it could follow (no keyframe yet on this connection):
        // let go, as a frame that cannot be decoded.
        m_buffer.Clear();
        return;
      }
    }
    m_buffer.Clear();
    if (follows && Claim(need, length)) {
      if (WriteFrame(bytes, length, now, need, keyframe)) {
        m_videoChained = true;
        return;
      }
    }
    // Not written: the frames after it cannot be decoded without it, so the
    // scene ends here and the next one starts at a keyframe.
    if (m_scene) {
      if (std::exchange(m_recording, false)) Raise(OnRecording, false);
      CloseScene();
    }
    m_videoChained = false;
    return;
  }

  m_videoChained = false;
  if (m_usePreAlarm) {
    if (m_buffer.AddToGroup(bytes, length, keyframe)) {
      m_recording = false;
      m_preRecording = true;
      Raise(OnPreRecording, true);
    }
    // Once a connection: a camera's groups are all about the same size.
    if (m_buffer.TakeGroupOverLimit() && !std::exchange(m_groupOverLimitLogged, true))
      m_log.WriteLog("Группа кадров больше буфера предзаписи: хранится только текущая группа");
    return;
  }
  // Without pre-alarm time the current group is kept all the same, so that
  // motion inside it is recorded from its keyframe.
  m_buffer.AddToGroup(bytes, length, keyframe);
  m_buffer.KeepCurrentGroupOnly();
  (void)m_buffer.TakeGroupOverLimit();
}

}  // namespace norvista
