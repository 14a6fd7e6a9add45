// What a camera's frame thread hands to the user-interface thread: one record
// per frame (or per reader notification) with the camera's events in the
// order the frame raised them, and the latest picture through an exchange
// that never queues pictures.
//
// Threads: the frame thread (the camera's stream reader) fills records and
// publishes pictures; the user-interface thread takes them. Each side only
// touches what it holds; the exchange and the camera's record queue are
// guarded by their own locks. No Qt here.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "common/DateTime.h"
#include "common/Notifier.h"
#include "recorder/image/CamImage.h"

namespace norvista {

// One event of a frame, raised on the user-interface thread in the order the
// frame thread met it.
enum class TFrameEvent : std::uint8_t {
  Connect,          // first frame of a connection: OnConnect
  ChangeFrameSize,  // OnChangeFrameSize (the detector was reset already)
  SizeChanged,      // the frame's size differs: the size is taken, then OnChangeFrameSize
  Recording,        // OnRecording(flag)
  PreRecording,     // OnPreRecording(flag)
  Status,           // the frame counts: OnStatus(stConnected) and the counters
  NewFrame,         // OnNewFrame, then the frame-rate window
  MotionDetected,   // OnMotionDetected(value)
  MotionNotDetected,
  Motion,        // this frame's motion result (flag)
  NewBitmap,     // the picture is ready: shown when still the latest
  NotRecording,  // recording is off: the recording state is cleared
};

struct TFrameEventRecord {
  TFrameEvent kind;
  bool flag = false;
  double value = 0;
};

struct TFrameRecord {
  // Change: the events of a setting change made on the user-interface
  // thread while records of frames handled before it were still queued;
  // they are raised in their turn, after those frames' events.
  enum class TKind : std::uint8_t { Frame, Drop, Notification, Change };
  TKind kind = TKind::Frame;
  // The connection the frame belongs to; a record of an earlier one is
  // dropped unread (a notification or a change is still handled).
  std::uint64_t generation = 0;
  // Kind Notification: what the reader posted (its posted kinds own their
  // values, so the record may outlive the reader's call).
  std::optional<TNotification> notification;
  // Kind Notification: the error's log line was written when the frame
  // thread met the error, in order with the frames' lines.
  bool errorLogged = false;
  std::int32_t length = 0;
  int width = 0;
  int height = 0;
  // A copy of the frame's bytes, made only while a consumer asks for them.
  bool hasBytes = false;
  std::vector<std::uint8_t> bytes;
  std::vector<TFrameEventRecord> events;
  // The recording counters and the detector's figures after the frame.
  std::int64_t recordFrames = 0;
  std::int64_t recordConnectionFrames = 0;
  TDateTime lastMotionTime = 0;
  std::int64_t motionProcessingTime = 0;
};

// The latest picture between the frame thread and the window: the frame
// thread draws into Back() and publishes it; the user-interface thread takes
// the latest one, at most once, by swapping it with its own. Three picture
// blocks go round, so neither side copies and nothing queues: a picture not
// taken before the next is published is simply replaced.
class TPictureExchange {
 public:
  // Frame thread only.
  TCamImage& Back() { return m_back; }
  void Publish() {
    std::lock_guard guard(m_mutex);
    m_back.Swap(m_latest);
    m_fresh = true;
  }
  // User-interface thread: swaps the latest picture into `into`; false when
  // none was published since the last take.
  bool Take(TCamImage& into) {
    std::lock_guard guard(m_mutex);
    if (!m_fresh) return false;
    into.Swap(m_latest);
    m_fresh = false;
    return true;
  }
  // A picture published before now is not to be shown (a new connection).
  void Forget() {
    std::lock_guard guard(m_mutex);
    m_fresh = false;
  }

 private:
  std::mutex m_mutex;
  TCamImage m_back;
  TCamImage m_latest;
  bool m_fresh = false;
};

}  // namespace norvista
