// A camera's recording: for each frame, whether it is written into the open
// scene, kept in the pre-alarm buffer, or dropped; when scenes are opened and
// closed (size, duration, age, silence and disk limits); pre- and post-alarm
// time around motion; frame skipping; the counters and the two notifications.
//
// The camera owns it and feeds it every frame after decoding and motion
// analysis, with the motion result and the detector's state. Free space comes
// from a source the tests can set (the real one measures the volume of the
// recording folder); the bytes written between two measurements come from a
// ledger shared by the process's cameras (DiskWriteLedger.h); every "now"
// comes from the injected clock.
//
// One thread at a time: the camera feeds frames on its frame thread and
// changes settings from the user-interface thread, both under its stage lock.
// Owns the open scene and the pre-alarm buffer; borrows the clock, the
// camera log and the shared ledger.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/Clock.h"
#include "common/FormatSettings.h"
#include "recorder/recording/CameraLog.h"
#include "recorder/recording/CaptionIndexWriter.h"
#include "recorder/recording/DiskWriteLedger.h"
#include "recorder/recording/PreRecordingBuffer.h"
#include "recorder/recording/Scene.h"

namespace norvista {

class TRecordingControl {
 public:
  static constexpr std::int64_t kMiB = 1'048'576;
  // The free space kept when no other limit is set.
  static constexpr std::int64_t kReserve = kMiB;
  // The scene sizes and post-alarm times the control keeps; other values
  // are ignored.
  static constexpr std::int64_t kMinSceneSize = kMiB;
  static constexpr std::int64_t kMaxSceneSize = 2048 * kMiB;
  static constexpr std::int32_t kMinPostAlarm = 1000;   // ms
  static constexpr std::int32_t kMaxPostAlarm = 10000;  // ms

  // `programFolder`: the default recording folder is its "storage".
  TRecordingControl(std::string programFolder, const TClock& clock, TCameraLog& log);
  ~TRecordingControl();
  TRecordingControl(const TRecordingControl&) = delete;
  TRecordingControl& operator=(const TRecordingControl&) = delete;

  // Free bytes of the volume that holds a path; 0 when unknown.
  using TFreeSpaceSource = std::function<std::uint64_t(const std::string& path)>;
  void SetFreeSpaceSource(TFreeSpaceSource source) {
    m_freeSpace = std::move(source);
    m_freeMeasured = false;
  }
  // The free space is measured at most this often (by the clock); between
  // two measurements the rules see the last one less the bytes the process's
  // cameras wrote to the volume since.
  static constexpr std::int64_t kFreeSpaceIntervalMs = 100;
  // A write that would leave less than this above the free-space limit in
  // force measures first: other programs write to the volume too, and the
  // rules must decide at their limits on a fresh figure.
  static constexpr std::int64_t kFreeSpaceMargin = 256 * kMiB;
  // The ledger of the bytes every camera of the process writes, per volume.
  // Null: one of the control's own, which sees only its writes. Must outlive
  // the control.
  void SetDiskWriteLedger(TDiskWriteLedger* ledger) {
    m_ledger = ledger != nullptr ? ledger : &m_ownLedger;
    m_freeMeasured = false;
  }
  // The lock the scene remover takes to remove an empty folder: held while a
  // scene's folder is made and its files opened, so the folder cannot vanish
  // in between. Null: no lock. Must outlive the control.
  void SetFolderLock(std::mutex* lock) { m_folderLock = lock; }
  // What puts the scenes on the disk (SceneSyncer.h) from the next scene
  // on. Null: none; the page cache decides. Must outlive the control.
  void SetSceneSyncer(TSceneSyncer* syncer) { m_syncer = syncer; }

  // Raised with true for every frame written (or flushed) and every frame
  // buffered, with false when a frame arrives (BeginFrame), and with false
  // when a closing rule ends the scene of a frame that kept them true.
  std::function<void(bool)> OnRecording;
  std::function<void(bool)> OnPreRecording;

  // A frame arrived, before anything else is done with it: Recording and
  // PreRecording are cleared and both raised with false. Not for a frame the
  // recording step will skip for RecordEveryFrame: such frames leave both as
  // they were, so the state shown for the camera does not flicker between the
  // frames it writes. `frameCounter` as for Step.
  void BeginFrame(std::int64_t frameCounter, TCodec codec = TCodec::Jpeg);

  // The recording step for one frame. `frameCounter` is the camera's frame
  // count including this frame; `motion` this frame's motion result;
  // `motionDetection` whether the detector runs, and `lastMotion` the time
  // of its last motion notification.
  void Step(const std::uint8_t* jpeg, std::int32_t length, bool motion, std::int64_t frameCounter, bool motionDetection,
            TDateTime lastMotion);
  // The same for a frame of any codec. A video frame (an H.264/H.265 access
  // unit) depends on the frames before it back to its keyframe, so the rules
  // differ where a JPEG frame's independence was assumed:
  // - a scene starts on a keyframe, and a frame is written only right after
  //   the frame before it (or after the pre-alarm groups flushed before it);
  //   when motion begins inside a group, the group is written from its
  //   keyframe (kept for that even without pre-alarm time);
  // - the post-alarm time, the scene size, duration and age and the silence
  //   rule end a scene just before the next keyframe; the disk limits end it
  //   at once, as does a scene that outgrows kMaxSceneSize waiting for one;
  // - after a frame that could not be written (a failed write, a space rule)
  //   the scene is closed and the next one starts at the next keyframe;
  // - RecordEveryFrame does not apply: every frame is recorded.
  // A change of codec closes the scene and empties the buffer.
  void Step(const std::uint8_t* bytes, std::int32_t length, TCodec codec, bool keyframe, bool motion,
            std::int64_t frameCounter, bool motionDetection, TDateTime lastMotion);

  void StartRecording();
  // Closes the open scene and empties the pre-alarm buffer: recording started
  // again later begins with frames of its own time.
  void StopRecording();
  // Closes the open scene, if any (log line first).
  void CloseScene();
  // The connection ended: the scene is closed, the pre-alarm buffer emptied,
  // Recording and PreRecording cleared, the connection's frame count reset.
  void Disconnected();

  bool EnableRecording() const { return m_enabled; }
  void SetEnableRecording(bool on);
  bool Recording() const { return m_recording; }
  bool PreRecording() const { return m_preRecording; }
  const TScene* Scene() const { return m_scene.get(); }
  const TPreRecordingBuffer& PreAlarmBuffer() const { return m_buffer; }

  std::int64_t RecordFramesCount() const { return m_recordFrames; }
  std::int64_t RecordConnectionFramesCount() const { return m_recordConnectionFrames; }
  void ResetConnectionFramesCount() { m_recordConnectionFrames = 0; }
  // The camera folder's size as last reported by the scene remover.
  std::int64_t UsedDiskSpace() const { return m_usedDiskSpace; }
  void SetUsedDiskSpace(std::int64_t bytes) { m_usedDiskSpace = bytes; }

  // What the camera tells about itself.
  void SetCamName(std::string name) {
    m_camName = std::move(name);
    m_captionIndex.SetCamera(m_programFolder, m_camName);
  }
  // The folder of the camera's caption index files.
  const std::string& CaptionFolder() const { return m_captionIndex.Folder(); }
  // The titles text replaces the open scene's caption at once.
  void SetTitlesText(std::string text);
  // The caption of scenes opened from now on; the open scene keeps its own.
  void SetNextSceneTitles(std::string text) { m_titlesText = std::move(text); }
  void SetRecordTitles(bool on);
  bool RecordTitles() const { return m_recordTitles; }
  void SetRotateAngle(int degrees) { m_rotateAngle = degrees; }

  // Settings, with the rules of the camera settings file and dialog. Setting
  // RecordDir or RecordDirNameFormat while recording is enabled stops and
  // starts recording again (closing the open scene), also with the same value.
  const std::string& RecordDir() const { return m_recordDir; }
  void SetRecordDir(std::string_view dir);
  const std::string& RecordDirNameFormat() const { return m_dirFormat; }
  void SetRecordDirNameFormat(std::string_view format);
  bool CloseSceneIfTimeOut() const { return m_closeSceneIfTimeOut; }
  void SetCloseSceneIfTimeOut(bool on) { m_closeSceneIfTimeOut = on; }
  std::int32_t RecordEveryFrame() const { return m_recordEveryFrame; }
  void SetRecordEveryFrame(std::int32_t n) { m_recordEveryFrame = n < 1 ? 1 : n; }
  bool UseMinDiskFreeSpace() const { return m_useMinDiskFreeSpace; }
  void SetUseMinDiskFreeSpace(bool on) { m_useMinDiskFreeSpace = on; }
  std::int64_t MinDiskFreeSpace() const { return m_minDiskFreeSpace; }
  void SetMinDiskFreeSpace(std::int64_t bytes) { m_minDiskFreeSpace = bytes < kMiB ? kMiB : bytes; }
  bool UseMaxCameraUsedDiskSpace() const { return m_useMaxCameraUsedDiskSpace; }
  void SetUseMaxCameraUsedDiskSpace(bool on) { m_useMaxCameraUsedDiskSpace = on; }
  std::int64_t MaxCameraUsedDiskSpace() const { return m_maxCameraUsedDiskSpace; }
  void SetMaxCameraUsedDiskSpace(std::int64_t bytes) { m_maxCameraUsedDiskSpace = bytes < kMiB ? kMiB : bytes; }
  bool UseMaxSceneAge() const { return m_useMaxSceneAge; }
  void SetUseMaxSceneAge(bool on) { m_useMaxSceneAge = on; }
  std::int32_t MaxSceneAge() const { return m_maxSceneAge; }
  void SetMaxSceneAge(std::int32_t days) { m_maxSceneAge = days <= 0 ? 1 : days; }
  bool UseNoMotionInterval() const { return m_useNoMotionInterval; }
  void SetUseNoMotionInterval(bool on) { m_useNoMotionInterval = on; }
  std::int32_t NoMotionInterval() const { return m_noMotionInterval; }
  void SetNoMotionInterval(std::int32_t seconds) { m_noMotionInterval = seconds; }
  bool UseMaxSceneSize() const { return m_useMaxSceneSize; }
  void SetUseMaxSceneSize(bool on) { m_useMaxSceneSize = on; }
  std::int64_t MaxSceneSize() const { return m_maxSceneSize; }
  // 1 MiB..2 GiB; other values are ignored.
  void SetMaxSceneSize(std::int64_t bytes);
  bool UseMaxSceneDuration() const { return m_useMaxSceneDuration; }
  void SetUseMaxSceneDuration(bool on) { m_useMaxSceneDuration = on; }
  std::int32_t MaxSceneDuration() const { return m_maxSceneDuration; }
  void SetMaxSceneDuration(std::int32_t minutes) { m_maxSceneDuration = minutes; }
  bool UsePostAlarmRecordingTime() const { return m_usePostAlarm; }
  void SetUsePostAlarmRecordingTime(bool on) { m_usePostAlarm = on; }
  std::int32_t PostAlarmRecordingTime() const { return m_postAlarm; }
  // kMinPostAlarm..kMaxPostAlarm; other values are ignored.
  void SetPostAlarmRecordingTime(std::int32_t ms);
  bool UsePreAlarmRecordingTime() const { return m_usePreAlarm; }
  // A new value empties the buffer and raises OnPreRecording with it.
  void SetUsePreAlarmRecordingTime(bool on);
  std::int32_t PreAlarmRecordingTime() const { return m_buffer.TimeLimit(); }
  void SetPreAlarmRecordingTime(std::int32_t ms) { m_buffer.SetTimeLimit(ms); }
  std::int64_t PreAlarmMaxBufferSize() const { return m_buffer.SizeLimit(); }
  void SetPreAlarmMaxBufferSize(std::int64_t bytes) { m_buffer.SetSizeLimit(bytes); }

 private:
  // `bytes` go to the disk; `pictureBytes` of them count against the
  // camera's own limit. That limit is kept by the remover, which deletes
  // only once the folder is over it: were a scene's comment segment and
  // records counted here too, a camera could stop at its limit for good
  // with nothing for the remover to delete.
  bool Space(std::int64_t bytes, std::int64_t pictureBytes, std::int64_t freeBytes) const;
  // The bytes a frame of `length` stamped `time` takes in the open scene, or
  // in the next one: the frame, its comment segment and its index record.
  std::int64_t FrameNeed(std::int32_t length, TDateTime time) const;
  // The free space for a write of `need` bytes: the last measurement less
  // what the process wrote since, measured afresh once it is older than
  // kFreeSpaceIntervalMs or the write would end within kFreeSpaceMargin of
  // the limit (at most once per frame).
  std::int64_t FreeBytes(std::int64_t need);
  // Claims `bytes` on the volume when the space rules let them be written.
  bool Claim(std::int64_t bytes, std::int64_t pictureBytes);
  bool ClosingRuleHolds(std::int64_t need, std::int64_t pictureBytes, std::int64_t freeBytes, bool motionDetection,
                        TDateTime lastMotion) const;
  // The closing rules of the disk, which hold at once for video frames too.
  bool DiskRuleHolds(std::int64_t need, std::int64_t pictureBytes, std::int64_t freeBytes) const;
  void StepVideo(const std::uint8_t* bytes, std::int32_t length, bool keyframe, bool motion, bool motionDetection,
                 TDateTime lastMotion);
  // Writes the buffered groups (all of them, or the current one only) before
  // a video frame; false when the space rules refused them.
  bool FlushGroups(bool all);
  void OpenScene(TDateTime firstFrame);
  // Both write what was claimed and then tell the ledger it is done.
  // False when the scene could not take it.
  bool WriteFrame(const std::uint8_t* jpeg, std::int32_t length, TDateTime now, std::int64_t claimed,
                  bool keyframe = true);
  void BufferFrame(const std::uint8_t* jpeg, std::int32_t length);
  void FlushPreAlarm(std::int64_t claimed);
  void Raise(const std::function<void(bool)>& event, bool value) {
    if (event) event(value);
  }

  std::string m_programFolder;
  const TClock& m_clock;
  TCameraLog& m_log;
  TFreeSpaceSource m_freeSpace;
  TDiskWriteLedger m_ownLedger;
  TDiskWriteLedger* m_ledger = &m_ownLedger;
  // The last measurement of the free space: when, on which volume, what,
  // and the ledger's mark taken just before it.
  bool m_freeMeasured = false;
  bool m_measuredThisFrame = false;
  TDateTime m_freeMeasuredAt = 0;
  TDiskWriteLedger::TVolume m_volume = 0;
  TDiskWriteLedger::TMark m_mark;
  std::int64_t m_freeAtMeasure = 0;
  std::mutex* m_folderLock = nullptr;
  TSceneSyncer* m_syncer = nullptr;
  TPreRecordingBuffer m_buffer;
  // Before the scene, which points at it.
  TCaptionIndexWriter m_captionIndex{[this](std::string_view text) { m_log.WriteLog(text); }};
  std::unique_ptr<TScene> m_scene;
  // What the frames of the stream are, and so the kind of the next scene.
  TSceneKind m_kind = TSceneKind::Jpeg;
  // The last video frame went into the open scene: the next may follow it.
  bool m_videoChained = false;
  bool m_groupOverLimitLogged = false;

  bool m_enabled = false;
  bool m_recording = false;
  bool m_preRecording = false;
  std::int64_t m_recordFrames = 0;
  std::int64_t m_recordConnectionFrames = 0;
  std::int64_t m_usedDiskSpace = 0;

  std::string m_camName;
  std::string m_titlesText;
  bool m_recordTitles = false;
  int m_rotateAngle = 0;

  std::string m_recordDir;
  std::string m_dirFormat = "yyyy-mm-dd";
  bool m_closeSceneIfTimeOut = true;
  std::int32_t m_recordEveryFrame = 1;
  bool m_useMinDiskFreeSpace = false;
  std::int64_t m_minDiskFreeSpace = 524'288'000;
  bool m_useMaxCameraUsedDiskSpace = false;
  std::int64_t m_maxCameraUsedDiskSpace = 524'288'000;
  bool m_useMaxSceneAge = true;
  std::int32_t m_maxSceneAge = 7;
  bool m_useNoMotionInterval = false;
  std::int32_t m_noMotionInterval = 5;
  bool m_useMaxSceneSize = true;
  std::int64_t m_maxSceneSize = 1'073'741'824;
  bool m_useMaxSceneDuration = true;
  std::int32_t m_maxSceneDuration = 60;
  bool m_usePostAlarm = true;
  std::int32_t m_postAlarm = 2000;
  bool m_usePreAlarm = true;
};

}  // namespace norvista
