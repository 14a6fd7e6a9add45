// The frame stage of one camera: the per-frame work that runs on the camera's
// reader thread (counting, the detector, the picture for the window, the
// recording step) and the queue of records that carries each frame's events
// to the user-interface thread in order.
//
// Threads: the reader calls the TFrameSink side. The owner (the camera, on
// the user-interface thread) changes what the stage uses only while holding
// Lock(), which the stage holds for a whole frame, so a change lands between
// two frames. The record queue and the picture exchange have locks of their
// own; TakeRecords and Pictures().Take never wait for a frame's work.
//
// Borrows the detector, the recording control and the camera log, which must
// outlive it; the detector's and the recording control's events are routed
// here by the owner (MotionDetected, MotionNotDetected, AddEvent).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "recorder/camera/CamSettings.h"
#include "recorder/camera/FrameState.h"
#include "recorder/motion/MotionDetector.h"
#include "recorder/recording/CameraLog.h"
#include "recorder/recording/RecordingControl.h"
#include "recorder/stream/FrameSource.h"
#include "recorder/stream/StreamNotifications.h"

namespace norvista {

class TFrameStage final : public TFrameSink {
 public:
  // `wake` is called (from the reader's thread) when a record goes into an
  // empty queue; the owner then comes for the records.
  TFrameStage(const TClock& clock, TMotionDetector& detector, TRecordingControl& recording, TCameraLog& log,
              std::function<void()> wake);
  TFrameStage(const TFrameStage&) = delete;
  TFrameStage& operator=(const TFrameStage&) = delete;

  // Held for each frame; the owner holds it while it changes what the stage
  // uses. Recursive: a change may run inside another.
  std::recursive_mutex& Lock() { return m_lock; }

  // The rest of this block: under Lock().
  // The camera's frame group, the stage's own copy: the camera copies it in
  // after every change.
  TCamFrameSettings& Settings() { return m_settings; }
  // A new reader's frames count from `frames` on, as connection
  // `generation`, the frame size taken as width x height.
  void Attach(TFrameSource* reader, std::uint64_t generation, bool connected, std::int64_t frames, int width,
              int height);
  // Frames of `reader` (the camera's reader or its second stream's) are let
  // go from now on; false when it was neither.
  bool Detach(const TFrameSource* reader);
  // A second stream read for motion detection and the live picture while
  // the attached reader's frames are recorded untouched (null: none). Its
  // reader calls DetectSink(). The detector's results go with the next
  // recorded frame, whose recording step uses the latest of them.
  void AttachDetectReader(TFrameSource* reader);
  TFrameSink& DetectSink() { return m_detectSink; }
  bool HasReader() const { return m_reader != nullptr; }
  // The next frame announces the connection again (or not).
  void SetConnected(bool connected) { m_connected = connected; }
  // Frames from now on belong to connection `generation` (a time-out ends
  // a connection while the reader goes on).
  void SetGeneration(std::uint64_t generation) { m_generation = generation; }
  // The decoding shrink the reader was last told; 1 after a change of the
  // choice, so the next frame tells it again.
  void ResetDecodeShrink();
  // An event that arose under the lock (recording control): inside a frame
  // it joins the frame's record; outside, the owner takes it with
  // TakeEvents once the change is done.
  void AddEvent(TFrameEventRecord e) { m_events.push_back(e); }
  std::vector<TFrameEventRecord> TakeEvents() { return std::exchange(m_events, {}); }
  // Queues the events of a change behind the records of the frames handled
  // before it, so they are raised after those frames' events.
  void QueueChange(std::vector<TFrameEventRecord> events);
  // The detector's notifications. Inside a frame they join its record and
  // return true; outside, false, and the owner raises them itself.
  bool MotionDetected(double intensity);
  bool MotionNotDetected(double intensity);

  // Consumers the owner registered, read by the stage without the lock: the
  // frames' bytes are copied into the records, and a picture is handed over
  // with live video off, only while they are wanted.
  void SetWantFrameBytes(bool on) { m_wantFrameBytes.store(on, std::memory_order_relaxed); }
  void SetWantBitmap(bool on) { m_wantBitmap.store(on, std::memory_order_relaxed); }
  // The log line of a reader's error code (empty: none). Set before a
  // reader is attached. The line is written when the error comes, in order
  // with the lines the frames write.
  void SetErrorLogLine(std::function<std::string(int)> line) { m_errorLogLine = std::move(line); }

  TPictureExchange& Pictures() { return m_pictures; }
  // The records queued so far, oldest first. The next record wakes the
  // owner again, unless `hold` is given and records were queued: the owner
  // then comes back for the next ones on its own (HoldWakes).
  std::deque<TFrameRecord> TakeRecords(bool hold = false);
  std::size_t QueuedRecords() const;

  // TFrameSink: the reader's thread.
  void NewFrame(const TFrameInfo& info) override;
  void DropFrame(const std::uint8_t* jpeg, std::int32_t length) override;
  void Notify(const TNotification& n) override;

 private:
  class TDetectSink final : public TFrameSink {
   public:
    explicit TDetectSink(TFrameStage& stage) : m_stage(stage) {}
    void NewFrame(const TFrameInfo& info) override { m_stage.DetectFrame(info); }
    void DropFrame(const std::uint8_t*, std::int32_t) override {}
    void Notify(const TNotification& n) override;

   private:
    TFrameStage& m_stage;
  };

  // The detector and the picture for the window, from `info` (whose reader
  // is `reader`); `paced`: the analysis keeps the frame pause (video
  // frames). Under m_lock, inside a frame. The frame's motion result.
  bool Look(const TFrameInfo& info, TFrameSource& reader, bool paced);
  // Turns and mirrors the back picture for the window and hands it over.
  void PublishPicture();
  void DetectFrame(const TFrameInfo& info);
  // Under m_lock, so records queue in the order the lock was taken; true
  // when the owner is to be woken (after the lock is let go).
  bool PushRecord(TFrameRecord record);
  void Wake();

  const TClock& m_clock;
  TMotionDetector& m_detector;
  TRecordingControl& m_recording;
  TCameraLog& m_log;
  std::function<void()> m_wake;
  std::function<std::string(int)> m_errorLogLine;

  std::recursive_mutex m_lock;
  // Under m_lock.
  TCamFrameSettings m_settings;
  TFrameSource* m_reader = nullptr;
  TFrameSource* m_detectReader = nullptr;
  // The second stream's events since the last recorded frame, and its size.
  std::vector<TFrameEventRecord> m_detectEvents;
  int m_detectWidth = 0;
  int m_detectHeight = 0;
  std::uint64_t m_generation = 0;
  bool m_connected = false;
  std::int64_t m_frames = 0;
  int m_width = 320;
  int m_height = 240;
  // The shrink the reader decodes with while only the detector looks at the
  // pictures (live video off) and the fast analysis is chosen: 1, 2, 4 or
  // 8, chosen from the frame's size and the grid.
  int m_decodeShrink = 1;
  std::vector<TFrameEventRecord> m_events;
  bool m_inFrame = false;
  // Video frames: when the last analysis ran (the clock's ticks) and what
  // it found.
  std::int64_t m_analysedAt = 0;
  bool m_lastMotion = false;

  std::atomic<bool> m_wantFrameBytes{false};
  std::atomic<bool> m_wantBitmap{false};
  TPictureExchange m_pictures;
  TDetectSink m_detectSink{*this};

  mutable std::mutex m_queueLock;
  std::deque<TFrameRecord> m_records;
  bool m_wakePending = false;
};

}  // namespace norvista
