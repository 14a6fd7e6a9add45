#include "recorder/recording/PreRecordingBuffer.h"

#include "recorder/recording/Scene.h"

namespace norvista {

TPreRecordingBuffer::TPreRecordingBuffer(const TClock& clock) : m_clock(clock) {}

void TPreRecordingBuffer::Add(const std::uint8_t* jpeg, std::int32_t length) {
  if (jpeg == nullptr || length <= 0) return;
  const TDateTime now = m_clock.Now();
  DropExpired();
  while (!m_entries.empty() && m_total + length > m_sizeLimit) {
    m_total -= static_cast<std::int64_t>(m_entries.front().bytes.size());
    m_entries.pop_front();
  }
  m_entries.push_back({std::vector<std::uint8_t>(jpeg, jpeg + length), now});
  m_total += length;
}

void TPreRecordingBuffer::DropExpired() {
  const TDateTime now = m_clock.Now();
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
    scene->WriteFrame(e.bytes.data(), static_cast<std::int32_t>(e.bytes.size()), e.time);
  Clear();
}

void TPreRecordingBuffer::Clear() {
  m_entries.clear();
  m_total = 0;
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
