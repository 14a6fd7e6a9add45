/*
 * Finds start codes in an Annex-B buffer, cuts it into NAL units, reads their types for H.264 and
 * H.265, and sums up an access unit from those types. FindStartCode is the scan the rest rest on;
 * SplitNalUnits uses it, NalType reads the headers it yields, and InspectAccessUnit combines both
 * with the type predicates.
 */
#include "recorder/media/AnnexB.h"

namespace norvista::media {

std::size_t FindStartCode(const std::uint8_t* bytes, std::size_t size, std::size_t from) {
  if (bytes == nullptr) return size;
  for (std::size_t i = from; i + 3 <= size;) {
    // Skip ahead fast: a start code needs bytes[i + 2] <= 1.
    if (bytes[i + 2] > 1) {
      // A byte above 1 at i + 2 rules out a start code at i, i + 1 and i + 2, since each would
      // need that byte to be 0 or 1.
      i += 3;
      continue;
    }
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      // The zero before 00 00 01 is reported only when it lies at or after from: 00 00 00 01
      // searched from 0 gives 0, not 1.
      return i > from && bytes[i - 1] == 0 ? i - 1 : i;
    }
    ++i;
  }
  return size;
}

std::vector<TNalUnit> SplitNalUnits(const std::uint8_t* bytes, std::size_t size) {
  std::vector<TNalUnit> units;
  if (bytes == nullptr) return units;
  std::size_t code = FindStartCode(bytes, size, 0);
  while (code < size) {
    // A three-byte code has 1 at code + 2; a four-byte code has 0 there, and its unit starts one
    // byte later.
    std::size_t begin = code + (bytes[code + 2] == 1 ? 3 : 4);
    std::size_t next = FindStartCode(bytes, size, begin);
    std::size_t end = next;
    // Zero bytes before the next start code trail this unit; they belong
    // to neither.
    while (end > begin && bytes[end - 1] == 0) --end;
    if (end > begin) units.push_back({bytes + begin, end - begin, code});
    code = next;
  }
  return units;
}

int NalType(TCodec codec, const TNalUnit& nal) {
  // Examples: H.264 header 0x67 gives 0x67 & 0x1F = 7, an SPS; H.265 header 0x40 gives (0x40 >> 1)
  // & 0x3F = 32, a VPS. H.265 needs both header bytes present.
  if (nal.data == nullptr || nal.size == 0 || (nal.data[0] & 0x80) != 0) return -1;
  if (codec == TCodec::H264) return nal.data[0] & 0x1F;
  if (codec == TCodec::H265) return nal.size < 2 ? -1 : (nal.data[0] >> 1) & 0x3F;
  return -1;
}

bool IsVcl(TCodec codec, int type) {
  if (codec == TCodec::H264) return type >= 1 && type <= 5;
  // The -1 of a bad header is never a slice for either codec.
  if (codec == TCodec::H265) return type >= 0 && type <= 31;
  return false;
}

bool IsKeyframeType(TCodec codec, int type) {
  if (codec == TCodec::H264) return type == kH264Idr;
  if (codec == TCodec::H265) return type >= kH265IrapFirst && type <= kH265IrapLast;
  return false;
}

bool IsParameterSetType(TCodec codec, int type) {
  if (codec == TCodec::H264) return type == kH264Sps || type == kH264Pps;
  if (codec == TCodec::H265) return type == kH265Vps || type == kH265Sps || type == kH265Pps;
  return false;
}

TAccessUnitInfo InspectAccessUnit(TCodec codec, const std::uint8_t* bytes, std::size_t size) {
  TAccessUnitInfo info;
  const std::vector<TNalUnit> units = SplitNalUnits(bytes, size);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const int type = NalType(codec, units[i]);
    if (IsVcl(codec, type)) {
      info.hasVcl = true;
      if (IsKeyframeType(codec, type)) info.keyframe = true;
    }
    const bool aud = (codec == TCodec::H264 && type == kH264Aud) || (codec == TCodec::H265 && type == kH265Aud);
    if (i == 0 && aud) {
      info.startsWithAud = true;
      // The delimiter is recorded only as the first unit; when it is the only unit, it runs to the
      // end of the buffer.
      info.afterAud = i + 1 < units.size() ? units[i + 1].startCodeOffset : size;
    }
    if (codec == TCodec::H265 && type == kH265Vps) info.hasVps = true;
    if ((codec == TCodec::H264 && type == kH264Sps) || (codec == TCodec::H265 && type == kH265Sps)) info.hasSps = true;
    if ((codec == TCodec::H264 && type == kH264Pps) || (codec == TCodec::H265 && type == kH265Pps)) info.hasPps = true;
  }
  return info;
}

bool HasAllParameterSets(TCodec codec, const TAccessUnitInfo& info) {
  if (!info.hasSps || !info.hasPps) return false;
  // H.264 needs SPS and PPS; H.265 also needs a VPS.
  return codec != TCodec::H265 || info.hasVps;
}

}  // namespace norvista::media
