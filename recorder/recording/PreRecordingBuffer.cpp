#include "recorder/recording/PreRecordingBuffer.h"

#include "recorder/recording/Scene.h"

namespace norvista {

TPreRecordingBuffer::TPreRecordingBuffer(const TClock& clock) : m_clock(clock) {}

void TPreRecordingBuffer::Add(const std::uint8_t* jpeg, std::int32_t length) {
  if (jpeg == nullptr || length <= 0) return;
  if (m_grouped) Clear();
  const TDateTime now = m_clock.Now();
  DropExpired();
  while (!m_entries.empty() && m_total + length > m_sizeLimit) {
    m_total -= static_cast<std::int64_t>(m_entries.front().bytes.size());
    m_entries.pop_front();
  }
  m_entries.push_back({std::vector<std::uint8_t>(jpeg, jpeg + length), now});
  m_total += length;
}

bool TPreRecordingBuffer::AddToGroup(const std::uint8_t* bytes, std::int32_t length, bool keyframe) {
  if (bytes == nullptr || length <= 0) return false;
  if (!m_grouped) Clear();
  m_grouped = true;
  if (!keyframe && !Chained()) {
    m_chained = false;
    return false;
  }
  const TDateTime now = m_clock.Now();
  if (keyframe) {
    DropExpired();
    // Room for the new group's first frame; the new group becomes the
    // current one, so every older one may go.
    while (m_groups > 0 && m_total + length > m_sizeLimit) PopGroup();
    ++m_groups;
    m_groupBytes = 0;
  } else {
    while (m_groups > 1 && m_total + length > m_sizeLimit) PopGroup();
    // A group that alone outgrows the largest buffer there is can never be
    // flushed whole: it goes, and the next keyframe begins again.
    if (m_groupBytes + length > kMaxSizeLimit) {
      Clear();
      m_grouped = true;
      return false;
    }
  }
  m_entries.push_back({std::vector<std::uint8_t>(bytes, bytes + length), now, keyframe});
  m_total += length;
  m_groupBytes += length;
  m_chained = true;
  if (m_total > m_sizeLimit && m_groups == 1) m_groupOverLimit = true;
  return true;
}

void TPreRecordingBuffer::PopGroup() {
  if (m_entries.empty()) return;
  do {
    m_total -= static_cast<std::int64_t>(m_entries.front().bytes.size());
    m_entries.pop_front();
  } while (!m_entries.empty() && !m_entries.front().keyframe);
  --m_groups;
  if (m_entries.empty()) {
    m_groups = 0;
    m_chained = false;
  }
}

void TPreRecordingBuffer::KeepCurrentGroupOnly() {
  while (m_groups > 1) PopGroup();
}

void TPreRecordingBuffer::DropExpired() {
  const TDateTime now = m_clock.Now();
  if (m_grouped) {
    // The oldest group goes once the one after it alone covers the limit.
    while (m_groups > 1) {
      std::size_t next = 1;
      while (next < m_entries.size() && !m_entries[next].keyframe) ++next;
      if (next >= m_entries.size() || MilliSecondsBetween(now, m_entries[next].time) < m_timeLimit) break;
      PopGroup();
    }
    // The current group itself when it began beyond the limit and ended
    // long ago: frames stopped coming (recording stopped, a silent camera).
    if (!m_entries.empty() && MilliSecondsBetween(now, m_entries.back().time) > m_timeLimit) Clear();
    return;
  }
  // Frames are stamped in order, so the expired ones lie at the front.
  while (!m_entries.empty() && MilliSecondsBetween(now, m_entries.front().time) > m_timeLimit) {
    m_total -= static_cast<std::int64_t>(m_entries.front().bytes.size());
    m_entries.pop_front();
  }
}

std::int64_t TPreRecordingBuffer::Sum(
    const std::function<std::int64_t(std::int32_t length, TDateTime time)>& bytesOf) const {
  std::int64_t sum = 0;
  for (const TEntry& e : m_entries) sum += bytesOf(static_cast<std::int32_t>(e.bytes.size()), e.time);
  return sum;
}

void TPreRecordingBuffer::FlushTo(TScene* scene) {
  if (scene == nullptr) return;
  for (const TEntry& e : m_entries)
    scene->WriteFrame(e.bytes.data(), static_cast<std::int32_t>(e.bytes.size()), e.time, e.keyframe);
  Clear();
}

void TPreRecordingBuffer::Clear() {
  m_entries.clear();
  m_total = 0;
  m_grouped = false;
  m_chained = false;
  m_groups = 0;
  m_groupBytes = 0;
}

void TPreRecordingBuffer::SetTimeLimit(std::int32_t ms) {
  if (ms == m_timeLimit || ms < kMinTimeLimit || ms > kMaxTimeLimit) return;
  m_timeLimit = ms;
  Clear();
}

void TPreRecordingBuffer::SetSizeLimit(std::int64_t bytes) {
  if (bytes == m_sizeLimit || bytes < kMinSizeLimit || bytes > kMaxSizeLimit) return;
  m_sizeLimit = bytes;
  Clear();
}

}  // namespace norvista
