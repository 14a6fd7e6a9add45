// The pre-alarm buffer: the camera's most recent frames, kept in memory while
// there is no motion, so a scene that starts on motion also holds the seconds
// before it. Bounded by a time and a size; the newest frame is always kept,
// even when it alone is larger than the size limit. The time limit counts
// back from now, not from the newest frame: frames may stop coming for hours
// (recording stopped, the camera silent) and must not then be flushed as the
// seconds before a motion.
//
// Owned by the camera's recording control and used as it is: one thread at a
// time, under the camera's stage lock. Owns one copy of every buffered frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/DateTime.h"

namespace norvista {

class TScene;

class TPreRecordingBuffer {
 public:
  static constexpr std::int32_t kDefaultTimeLimit = 2000;
  static constexpr std::int32_t kMinTimeLimit = 1000;
  static constexpr std::int32_t kMaxTimeLimit = 60000;
  static constexpr std::int64_t kDefaultSizeLimit = 33'554'432;
  static constexpr std::int64_t kMinSizeLimit = 1'048'576;
  static constexpr std::int64_t kMaxSizeLimit = 1'073'741'824;

  explicit TPreRecordingBuffer(const TClock& clock);

  // Evicts from the oldest end what is older than the time limit or does not
  // leave room for the new frame, then keeps a copy stamped with now.
  void Add(const std::uint8_t* jpeg, std::int32_t length);
  // A video frame: a keyframe begins a group, evicting the oldest groups the
  // limits no longer need; another frame joins the current group. False when
  // it was dropped: no group to join.
  bool AddToGroup(const std::uint8_t* bytes, std::int32_t length, bool keyframe);
  // The next video frame does not follow the last one kept (a frame went
  // elsewhere or was lost): frames are dropped until the next keyframe.
  void BreakChain() { m_chained = false; }
  // Evicts every group but the current one.
  void KeepCurrentGroupOnly();
  // Whether the last frame kept was the frame just before the next one, so
  // the next frame may join its group.
  bool Chained() const { return m_chained && !m_entries.empty(); }
  // Whether the current group alone went over the size limit (it is kept
  // all the same) since the last call.
  bool TakeGroupOverLimit() { return std::exchange(m_groupOverLimit, false); }
  // Evicts from the oldest end what lies further from now than the time
  // limit (also ahead of it, when the clock was set back). Of groups, those
  // whose next group already begins beyond the limit.
  void DropExpired();
  // Writes every frame, oldest first, with its own time, then empties the
  // buffer. Nothing without a scene.
  void FlushTo(TScene* scene);
  void Clear();

  int Count() const { return static_cast<int>(m_entries.size()); }
  std::int64_t Total() const { return m_total; }
  // The sum of `bytesOf` over the frames, oldest first.
  std::int64_t Sum(const std::function<std::int64_t(std::int32_t length, TDateTime time)>& bytesOf) const;
  bool Empty() const { return m_entries.empty(); }
  // Time of the oldest frame; 0 when empty.
  TDateTime OldestTime() const { return m_entries.empty() ? 0 : m_entries.front().time; }

  // Milliseconds, 1000..60000; a new accepted value empties the buffer, any
  // other is ignored.
  std::int32_t TimeLimit() const { return m_timeLimit; }
  void SetTimeLimit(std::int32_t ms);
  // Bytes, 1 MiB..1 GiB; the same rules.
  std::int64_t SizeLimit() const { return m_sizeLimit; }
  void SetSizeLimit(std::int64_t bytes);

 private:
  struct TEntry {
    std::vector<std::uint8_t> bytes;
    TDateTime time = 0;
    bool keyframe = true;
  };

  // Drops the oldest group (up to the next keyframe).
  void PopGroup();

  const TClock& m_clock;
  std::deque<TEntry> m_entries;
  std::int64_t m_total = 0;
  bool m_grouped = false;
  bool m_chained = false;
  int m_groups = 0;
  std::int64_t m_groupBytes = 0;
  bool m_groupOverLimit = false;
  std::int32_t m_timeLimit = kDefaultTimeLimit;
  std::int64_t m_sizeLimit = kDefaultSizeLimit;
};

}  // namespace norvista
