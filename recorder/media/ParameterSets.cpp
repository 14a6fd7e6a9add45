/*
 * Reads the picture size from an SPS and keeps the latest VPS, SPS and PPS of a stream, so that
 * keyframes lacking them can be made decodable on their own. Parameter sets arrive as single NAL
 * units, as codec extradata in Annex-B, avcC or hvcC form, or inside access units. Every path goes
 * through AddNalUnit, which drops empty sets and records a note for them. PrepareKeyframe splices
 * the stored sets into a keyframe, and TakeNotes hands out each note kind once. SPS parsing strips
 * emulation prevention bytes and then reads fields with a bit reader that fails without stopping
 * the parse.
 */
#include "recorder/media/ParameterSets.h"

#include <algorithm>

namespace norvista::media {

namespace {

// Reads bits most significant first; every read past the end fails the
// reader for good and yields 0, so a parse runs to its end and checks once.
class TBitReader {
 public:
  TBitReader(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_bits(size * 8) {}

  std::uint32_t Bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (m_pos >= m_bits) {
        m_failed = true;
        return 0;
      }
      // Bit 0 of the stream is the top bit of byte 0: reading 3 bits of 0xA0 gives 101 = 5.
      value = (value << 1) | ((m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1u);
      ++m_pos;
    }
    return value;
  }
  bool Flag() { return Bits(1) != 0; }
  void Skip(std::size_t count) {
    // The remaining bits are compared with count instead of adding to m_pos, so a huge count
    // cannot overflow; a failed skip parks the position at the end.
    if (m_bits - std::min(m_pos, m_bits) < count) {
      m_failed = true;
      m_pos = m_bits;
      return;
    }
    m_pos += count;
  }
  // Unsigned exp-Golomb; more than 31 leading zeros is not a value any field
  // here can take.
  std::uint32_t Ue() {
    int zeros = 0;
    while (!m_failed && Bits(1) == 0) {
      if (++zeros > 31) {
        m_failed = true;
        return 0;
      }
    }
    if (m_failed) return 0;
    // The code is n leading zeros, a 1, then n more bits: 00111 reads n = 2 and bits 11, giving 4
    // - 1 + 3 = 6.
    const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + Bits(zeros);
    // A value that does not fit below 0xFFFFFFFF fails the reader and gives 0.
    return value > 0xFFFF'FFFEu ? (m_failed = true, 0u) : static_cast<std::uint32_t>(value);
  }
  std::int32_t Se() {
    const std::uint32_t k = Ue();
    // Odd codes map to positive values and even codes to negative ones: 1 gives 1, 2 gives -1, 3
    // gives 2, 4 gives -2.
    return (k & 1u) != 0 ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
  }
  bool Failed() const { return m_failed; }

 private:
  const std::uint8_t* m_bytes;
  std::size_t m_bits;
  std::size_t m_pos = 0;
  bool m_failed = false;
};

// The largest width or height accepted from an SPS.
constexpr int kMaxSide = 16384;

bool SizeOk(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

void SkipScalingList(TBitReader& r, int count) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < count && !r.Failed(); ++j) {
    // The deltas are read only to move past the list; once next reaches 0, the rest of the list
    // takes no bits.
    if (next != 0) next = (last + r.Se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

bool ParseH264Sps(TBitReader& r, int& width, int& height) {
  r.Skip(8);  // NAL header
  const std::uint32_t profile = r.Bits(8);
  r.Skip(16);  // constraint flags, level
  // seq_parameter_set_id, at most 31.
  if (r.Ue() > 31) return false;
  std::uint32_t chroma = 1;
  bool separatePlanes = false;
  // These profile_idc values carry chroma format, bit depths and scaling matrices in the SPS; for
  // any other profile, chroma stays 1 (4:2:0).
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      chroma = r.Ue();
      if (chroma > 3) return false;
      if (chroma == 3) separatePlanes = r.Flag();
      // Both bit depths (minus 8) must be at most 6; when the first is too large, the second is
      // not read.
      if (r.Ue() > 6 || r.Ue() > 6) return false;  // bit depths
      r.Skip(1);                                   // qpprime_y_zero_transform_bypass
      if (r.Flag()) {
        // There are eight lists, or twelve for 4:4:4; the first six are 4x4 with 16 entries, the
        // rest 8x8 with 64.
        for (int i = 0; i < (chroma != 3 ? 8 : 12) && !r.Failed(); ++i) {
          if (r.Flag()) SkipScalingList(r, i < 6 ? 16 : 64);
        }
      }
      break;
    default:
      break;
  }
  if (r.Ue() > 12) return false;  // log2_max_frame_num_minus4
  const std::uint32_t pocType = r.Ue();
  if (pocType == 0) {
    if (r.Ue() > 12) return false;
  } else if (pocType == 1) {
    r.Skip(1);
    r.Se();
    r.Se();
    const std::uint32_t cycle = r.Ue();
    if (cycle > 255) return false;
    // The loop also stops on failure, so a truncated SPS does not spin through up to 255 reads.
    for (std::uint32_t i = 0; i < cycle && !r.Failed(); ++i) r.Se();
  } else if (pocType != 2) {
    return false;
  }
  r.Ue();     // max_num_ref_frames
  r.Skip(1);  // gaps_in_frame_num_allowed
  const std::int64_t widthMbs = std::int64_t{r.Ue()} + 1;
  const std::int64_t heightMapUnits = std::int64_t{r.Ue()} + 1;
  const bool frameMbsOnly = r.Flag();
  if (!frameMbsOnly) r.Skip(1);  // mb_adaptive_frame_field
  r.Skip(1);                     // direct_8x8_inference
  std::int64_t w = widthMbs * 16;
  // Without frame_mbs_only a map unit covers two fields, so the height doubles.
  std::int64_t h = (frameMbsOnly ? 1 : 2) * heightMapUnits * 16;
  if (r.Flag()) {
    const std::int64_t left = r.Ue(), right = r.Ue(), top = r.Ue(), bottom = r.Ue();
    const int arrayType = separatePlanes ? 0 : static_cast<int>(chroma);
    const int cropX = arrayType == 1 || arrayType == 2 ? 2 : 1;
    const int cropY = (arrayType == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
    // 1080p example: width minus 1 of 119 gives 1920; height map units minus 1 of 67 gives 1088; a
    // 4:2:0 bottom crop of 4 times cropY 2 takes 8, leaving 1080. A crop larger than the picture
    // gives a size below 1, which SizeOk rejects.
    w -= (left + right) * cropX;
    h -= (top + bottom) * cropY;
  }
  // A read past the end anywhere above shows up here.
  if (r.Failed() || !SizeOk(w, h)) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool ParseH265Sps(TBitReader& r, int& width, int& height) {
  r.Skip(16);  // NAL header
  r.Skip(4);   // sps_video_parameter_set_id
  const std::uint32_t maxSubLayersMinus1 = r.Bits(3);
  if (maxSubLayersMinus1 > 6) return false;
  r.Skip(1);  // temporal_id_nesting
  // profile_tier_level: the general part, then which sub-layer parts follow.
  r.Skip(2 + 1 + 5 + 32 + 4 + 43 + 1 + 8);
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = r.Flag();
    levelPresent[i] = r.Flag();
  }
  // The sub-layer flag pairs are padded with reserved 2-bit slots up to eight, so n - 1 present
  // pairs leave 8 - (n - 1) to skip.
  if (maxSubLayersMinus1 > 0) r.Skip(2 * (8 - maxSubLayersMinus1));
  for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    // A flagged sub-layer has 88 bits of profile and 8 bits of level.
    if (profilePresent[i]) r.Skip(88);
    if (levelPresent[i]) r.Skip(8);
  }
  if (r.Ue() > 15) return false;  // sps_seq_parameter_set_id
  const std::uint32_t chroma = r.Ue();
  if (chroma > 3) return false;
  bool separatePlanes = false;
  if (chroma == 3) separatePlanes = r.Flag();
  // Unlike H.264, the luma sample counts are coded directly.
  std::int64_t w = r.Ue();
  std::int64_t h = r.Ue();
  if (r.Flag()) {
    const std::int64_t left = r.Ue(), right = r.Ue(), top = r.Ue(), bottom = r.Ue();
    const int arrayType = separatePlanes ? 0 : static_cast<int>(chroma);
    const int subWidth = arrayType == 1 || arrayType == 2 ? 2 : 1;
    const int subHeight = arrayType == 1 ? 2 : 1;
    w -= (left + right) * subWidth;
    h -= (top + bottom) * subHeight;
  }
  if (r.Failed() || !SizeOk(w, h)) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// Big-endian: bytes 01 2C give 300.
std::uint32_t ReadBe(const std::uint8_t* p, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | p[i];
  return value;
}

int SpsType(TCodec codec) { return codec == TCodec::H265 ? kH265Sps : kH264Sps; }

}  // namespace

std::vector<std::uint8_t> RemoveEmulationPrevention(const std::uint8_t* bytes, std::size_t size, std::size_t limit) {
  std::vector<std::uint8_t> out;
  if (bytes == nullptr) return out;
  // limit caps how many input bytes are read, not how many come out.
  size = std::min(size, limit);
  out.reserve(size);
  int zeros = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // 00 00 03 01 becomes 00 00 01. The zero count restarts after a dropped 03, so another 03 is
    // dropped only after two more zeros.
    if (zeros >= 2 && bytes[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = bytes[i] == 0 ? zeros + 1 : 0;
    out.push_back(bytes[i]);
  }
  return out;
}

bool ParseSpsSize(TCodec codec, const std::uint8_t* sps, std::size_t size, int& width, int& height) {
  if (!IsVideo(codec) || sps == nullptr) return false;
  const TNalUnit nal{sps, size, 0};
  // The header must name an SPS of this codec; both parsers skip that header themselves.
  if (NalType(codec, nal) != SpsType(codec)) return false;
  // An SPS is a few dozen bytes; scaling lists make it at most a few hundred.
  const std::vector<std::uint8_t> raw = RemoveEmulationPrevention(sps, size, 4096);
  TBitReader reader(raw.data(), raw.size());
  return codec == TCodec::H264 ? ParseH264Sps(reader, width, height) : ParseH265Sps(reader, width, height);
}

void TParameterSets::Clear() {
  m_vps.clear();
  m_sps.clear();
  m_pps.clear();
}

bool TParameterSets::AddNalUnit(TCodec codec, const std::uint8_t* nal, std::size_t size) {
  if (!IsVideo(codec)) return false;
  // Switching codec discards the sets kept for the other one.
  if (codec != m_codec) {
    Clear();
    m_codec = codec;
  }
  const int type = NalType(codec, TNalUnit{nal, size, 0});
  if (!IsParameterSetType(codec, type)) return false;
  const std::size_t header = codec == TCodec::H265 ? 2 : 1;
  // A set that is only its header counts as empty.
  const bool empty = size <= header;
  // IsParameterSetType lets only VPS, SPS or PPS past, so whatever is neither SPS nor VPS is a
  // PPS.
  std::vector<std::uint8_t>* slot = &m_pps;
  TNote note = kEmptyPps;
  if (type == SpsType(codec)) {
    slot = &m_sps;
    note = kEmptySps;
  } else if (codec == TCodec::H265 && type == kH265Vps) {
    slot = &m_vps;
    note = kEmptyVps;
  }
  if (empty) {
    // Some cameras announce a parameter set with nothing in it; keeping it
    // would replace a good one and break every keyframe after.
    m_notes |= note;
    return false;
  }
  // Each kind holds one set, and a newer one replaces it.
  slot->assign(nal, nal + size);
  return true;
}

bool TParameterSets::AddExtradata(TCodec codec, const std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size < 4 || !IsVideo(codec)) return false;
  bool added = false;
  // Annex-B extradata starts with a start code at offset 0; every parameter set in it is stored.
  if (FindStartCode(bytes, std::min<std::size_t>(size, 4), 0) == 0) {
    for (const TNalUnit& nal : SplitNalUnits(bytes, size)) added |= AddNalUnit(codec, nal.data, nal.size);
    return added;
  }
  // Length-prefixed forms start with configuration version 1.
  if (bytes[0] != 1) return false;  // neither form known
  // Length-prefixed NAL units, each checked against the end.
  std::size_t pos = 0;
  auto takeNal = [&]() -> bool {
    // pos never passes size here, so size - pos cannot wrap; each length is two bytes, big-endian.
    if (size - pos < 2) return false;
    const std::size_t length = ReadBe(bytes + pos, 2);
    pos += 2;
    if (size - pos < length) return false;
    added |= AddNalUnit(codec, bytes + pos, length);
    pos += length;
    return true;
  };
  if (codec == TCodec::H264) {
    // avcC: version, profile, compatibility, level, length size, then the
    // SPS count (low 5 bits) and SPSs, the PPS count and PPSs.
    if (size < 6) return false;
    const int spsCount = bytes[5] & 0x1F;
    pos = 6;
    for (int i = 0; i < spsCount; ++i) {
      if (!takeNal()) return added;
    }
    // When no byte is left for the PPS count, whatever the SPSs gave is kept.
    if (pos >= size) return added;
    const int ppsCount = bytes[pos++];
    for (int i = 0; i < ppsCount; ++i) {
      if (!takeNal()) return added;
    }
    return added;
  }
  // hvcC: 22 bytes of configuration, the number of arrays, then per array
  // its NAL type byte, a count and that many NAL units.
  if (size < 23) return false;
  const int arrays = bytes[22];
  pos = 23;
  for (int a = 0; a < arrays; ++a) {
    if (size - pos < 3) return added;
    // The array's own NAL type byte is skipped; AddNalUnit reads the type from each NAL header
    // instead.
    const std::uint32_t count = ReadBe(bytes + pos + 1, 2);
    pos += 3;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!takeNal()) return added;
    }
  }
  return added;
}

void TParameterSets::AddAccessUnit(TCodec codec, const std::uint8_t* bytes, std::size_t size) {
  for (const TNalUnit& nal : SplitNalUnits(bytes, size)) {
    const int type = NalType(codec, nal);
    // Sets sent in-band replace stored ones, so the latest one seen wins.
    if (IsParameterSetType(codec, type)) AddNalUnit(codec, nal.data, nal.size);
  }
}

bool TParameterSets::Complete(TCodec codec) const {
  if (!IsVideo(codec) || codec != m_codec || m_sps.empty() || m_pps.empty()) return false;
  return codec == TCodec::H264 || !m_vps.empty();
}

bool TParameterSets::PrepareKeyframe(TCodec codec, const std::uint8_t* bytes, std::size_t size,
                                     std::vector<std::uint8_t>& out) const {
  if (!IsVideo(codec) || codec != m_codec || bytes == nullptr) return false;
  const TAccessUnitInfo info = InspectAccessUnit(codec, bytes, size);
  // Only a keyframe missing at least one needed set is changed; on false, out is left untouched.
  if (!info.keyframe || HasAllParameterSets(codec, info)) return false;
  if (m_sps.empty() && m_pps.empty() && m_vps.empty()) return false;
  static constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
  // After a leading delimiter the sets go behind it, so it stays first; otherwise they go at the
  // front.
  const std::size_t head = info.startsWithAud ? info.afterAud : 0;
  out.clear();
  // The 12 extra bytes are room for three four-byte start codes.
  out.reserve(size + m_vps.size() + m_sps.size() + m_pps.size() + 12);
  out.insert(out.end(), bytes, bytes + head);
  // Order is VPS, SPS, PPS; empty slots are skipped, and every stored set is written even if the
  // unit already carries one of its kind.
  for (const std::vector<std::uint8_t>* set : {&m_vps, &m_sps, &m_pps}) {
    if (set->empty()) continue;
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), set->begin(), set->end());
  }
  out.insert(out.end(), bytes + head, bytes + size);
  return true;
}

unsigned TParameterSets::TakeNotes() {
  // Only notes never handed out before come back. Clear does not touch m_given, so each note kind
  // is returned at most once for the object's life.
  const unsigned fresh = m_notes & ~m_given;
  m_given |= m_notes;
  m_notes = 0;
  return fresh;
}

// Returns a fixed message for each note; any other value gives an empty string.
std::string TParameterSets::NoteText(TNote note) {
  switch (note) {
    case kEmptySps:
      return "Камера прислала пустой SPS, он пропущен";
    case kEmptyPps:
      return "Камера прислала пустой PPS, он пропущен";
    case kEmptyVps:
      return "Камера прислала пустой VPS, он пропущен";
  }
  return {};
}

}  // namespace norvista::media
