// Walking an Annex-B byte stream (H.264 or H.265): the NAL units between
// start codes (00 00 01, or 00 00 00 01), their types, and what an access
// unit made of them is (a keyframe, one carrying its parameter sets). Pure
// functions over borrowed bytes, no allocation but the list they return; any
// bytes are safe input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recorder/media/Codec.h"

namespace norvista::media {

// One NAL unit: its bytes without the start code (the header byte(s) first,
// trailing zero bytes of the next start code removed), and where its start
// code began in the buffer.
struct TNalUnit {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t startCodeOffset = 0;
};

// The NAL units of `bytes` in order. Bytes before the first start code are
// skipped; an empty NAL unit (two start codes in a row) is left out.
std::vector<TNalUnit> SplitNalUnits(const std::uint8_t* bytes, std::size_t size);

// The offset of the first start code at or after `from`, or `size` when none.
// A four-byte start code is reported at its first zero.
std::size_t FindStartCode(const std::uint8_t* bytes, std::size_t size, std::size_t from);

// The NAL unit type from its header: 5 bits for H.264, 6 for H.265; -1 for a
// NAL unit too short to have a header or with its forbidden bit set.
int NalType(TCodec codec, const TNalUnit& nal);

// H.264 types.
inline constexpr int kH264Idr = 5;
inline constexpr int kH264Sei = 6;
inline constexpr int kH264Sps = 7;
inline constexpr int kH264Pps = 8;
inline constexpr int kH264Aud = 9;
// H.265 types.
inline constexpr int kH265IrapFirst = 16;  // BLA_W_LP .. RSV_IRAP_VCL23
inline constexpr int kH265IrapLast = 23;
inline constexpr int kH265Vps = 32;
inline constexpr int kH265Sps = 33;
inline constexpr int kH265Pps = 34;
inline constexpr int kH265Aud = 35;
inline constexpr int kH265PrefixSei = 39;

// A coded slice (H.264 types 1..5, H.265 types 0..31).
bool IsVcl(TCodec codec, int type);
// A picture a decoder can start at: H.264 IDR, H.265 IRAP.
bool IsKeyframeType(TCodec codec, int type);
// VPS (H.265), SPS or PPS.
bool IsParameterSetType(TCodec codec, int type);

// What an access unit holds.
struct TAccessUnitInfo {
  bool keyframe = false;  // a slice of a keyframe type
  bool hasVcl = false;    // any coded slice at all
  bool hasVps = false;
  bool hasSps = false;
  bool hasPps = false;
  bool startsWithAud = false;
  // The end of the access unit delimiter (the offset where the NAL unit
  // after it begins its start code), 0 without one.
  std::size_t afterAud = 0;
};
TAccessUnitInfo InspectAccessUnit(TCodec codec, const std::uint8_t* bytes, std::size_t size);

// True when the access unit carries every parameter set its codec needs to
// be decoded on its own (SPS and PPS; and VPS for H.265).
bool HasAllParameterSets(TCodec codec, const TAccessUnitInfo& info);

}  // namespace norvista::media
