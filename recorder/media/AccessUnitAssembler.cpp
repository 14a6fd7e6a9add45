#include "recorder/media/AccessUnitAssembler.h"

#include <algorithm>

#include "recorder/media/AnnexB.h"

namespace norvista::media {

void TAccessUnitAssembler::Reset(TCodec codec) {
  m_codec = codec;
  m_pending.clear();
  m_pendingTime = kNoTime;
  m_pendingHasVcl = false;
  m_completed.clear();
  m_completedTime = kNoTime;
}

bool TAccessUnitAssembler::Begins(const std::uint8_t* bytes, std::size_t size, std::int64_t time) const {
  const bool timed = time != kNoTime && m_pendingTime != kNoTime;
  if (timed && time != m_pendingTime) return true;
  // A fragment going on (no start code first) belongs to the unit before.
  if (FindStartCode(bytes, std::min<std::size_t>(size, 4), 0) != 0) return false;
  const std::vector<TNalUnit> nals = SplitNalUnits(bytes, size);
  if (nals.empty()) return false;
  const int type = NalType(m_codec, nals.front());
  const bool h265 = m_codec == TCodec::H265;
  if (type == (h265 ? kH265Aud : kH264Aud)) return true;
  if (!m_pendingHasVcl) return false;
  if (!timed && (IsParameterSetType(m_codec, type) || type == (h265 ? kH265PrefixSei : kH264Sei))) return true;
  // The first bit after the header: first_slice_segment_in_pic_flag, or a
  // first_mb_in_slice of 0.
  const std::size_t header = h265 ? 2 : 1;
  return IsVcl(m_codec, type) && nals.front().size > header && (nals.front().data[header] & 0x80) != 0;
}

void TAccessUnitAssembler::Complete() {
  m_completed.swap(m_pending);
  m_completedTime = m_pendingTime;
  m_pending.clear();
  m_pendingTime = kNoTime;
  m_pendingHasVcl = false;
}

bool TAccessUnitAssembler::Add(const std::uint8_t* bytes, std::size_t size, std::int64_t time) {
  if (bytes == nullptr || size == 0) return false;
  bool completed = false;
  if (!m_pending.empty() && Begins(bytes, size, time)) {
    Complete();
    completed = true;
  }
  if (m_pending.size() + size > kMaxSize) {
    m_pending.clear();
    m_pendingHasVcl = false;
  }
  m_pending.insert(m_pending.end(), bytes, bytes + size);
  m_pendingTime = time;
  // A fragment going on carries no NAL header to look at; its unit's first
  // piece had one.
  m_pendingHasVcl = m_pendingHasVcl || InspectAccessUnit(m_codec, bytes, size).hasVcl;
  return completed;
}

bool TAccessUnitAssembler::Flush() {
  if (m_pending.empty()) return false;
  Complete();
  return true;
}

}  // namespace norvista::media
