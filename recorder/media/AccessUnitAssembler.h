// Puts H.264/H.265 access units together from the pieces an RTP
// depacketizer hands out: whole NAL units behind start codes, or the
// fragments of a large one (the first behind a start code, the rest going
// on without one), each with the RTP time of its packet.
//
// A new access unit begins where the RTP time changes (also when it jumps
// or goes back). With equal or missing times it begins at a delimiter or at
// a picture's first slice after slices, so a camera whose RTP time stands
// still is still cut per picture; without times a parameter set or an SEI
// after slices begins one too. With equal times they do not: some servers
// repeat the parameter sets before every slice of a keyframe, and those
// must not cut the picture in two.
//
// A unit is complete once the next one begins, so it is handed on one
// piece later. The bytes are kept as they came. Qt-free, no libav.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "recorder/media/Codec.h"

namespace norvista::media {

class TAccessUnitAssembler {
 public:
  static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
  // A unit that grows past this is dropped (a stream without pictures).
  static constexpr std::size_t kMaxSize = 32u << 20;

  // Starts afresh for a stream of `codec` (a new session).
  void Reset(TCodec codec);

  // Adds one piece. True when it began a new access unit and the one before
  // is complete: Completed() then holds it until the next call.
  bool Add(const std::uint8_t* bytes, std::size_t size, std::int64_t time);
  // The stream ended: the unit being put together is complete (true), if
  // there is one.
  bool Flush();

  const std::vector<std::uint8_t>& Completed() const { return m_completed; }
  std::int64_t CompletedTime() const { return m_completedTime; }

 private:
  bool Begins(const std::uint8_t* bytes, std::size_t size, std::int64_t time) const;
  void Complete();

  TCodec m_codec = TCodec::H264;
  std::vector<std::uint8_t> m_pending;
  std::int64_t m_pendingTime = kNoTime;
  bool m_pendingHasVcl = false;
  std::vector<std::uint8_t> m_completed;
  std::int64_t m_completedTime = kNoTime;
};

}  // namespace norvista::media
