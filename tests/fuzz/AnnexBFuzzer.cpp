// Hostile bytes as an access unit: the first byte picks the codec (H.264 or
// H.265), the rest is the Annex-B stream. The walk over start codes must stay
// inside the buffer, find NAL units in order without overlap, give types in
// their codec's range, and describe the access unit the way its own units
// do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recorder/media/AnnexB.h"

namespace {

using namespace norvista;
using namespace norvista::media;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool StartCodeAt(const std::uint8_t* bytes, std::size_t size, std::size_t at) {
  if (at + 3 <= size && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) return true;
  return at + 4 <= size && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const TCodec codec = (data[0] & 1) != 0 ? TCodec::H265 : TCodec::H264;
  const std::uint8_t* bytes = data + 1;
  const std::size_t length = size - 1;

  const std::vector<TNalUnit> units = SplitNalUnits(bytes, length);
  std::size_t previousEnd = 0;
  TAccessUnitInfo walked;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const TNalUnit& nal = units[i];
    Check(nal.data != nullptr && nal.size > 0);
    const std::size_t begin = static_cast<std::size_t>(nal.data - bytes);
    Check(begin <= length && nal.size <= length - begin);
    // Each unit follows its own start code, after the end of the one before.
    Check(nal.startCodeOffset >= previousEnd);
    Check(StartCodeAt(bytes, length, nal.startCodeOffset));
    Check(begin == nal.startCodeOffset + 3 || begin == nal.startCodeOffset + 4);
    Check(bytes[begin + nal.size - 1] != 0);
    // No start code hides inside a unit.
    Check(FindStartCode(nal.data, nal.size, 0) == nal.size);
    previousEnd = begin + nal.size;

    const int type = NalType(codec, nal);
    Check(type >= -1 && type <= (codec == TCodec::H264 ? 31 : 63));
    Check(NalType(TCodec::Jpeg, nal) == -1);
    if (IsKeyframeType(codec, type)) Check(IsVcl(codec, type));
    if (IsParameterSetType(codec, type)) Check(!IsVcl(codec, type));
    if (IsVcl(codec, type)) walked.hasVcl = true;
    if (IsVcl(codec, type) && IsKeyframeType(codec, type)) walked.keyframe = true;
    if (IsParameterSetType(codec, type)) {
      walked.hasVps = walked.hasVps || type == kH265Vps;
      walked.hasSps = walked.hasSps || type == kH264Sps || type == kH265Sps;
      walked.hasPps = walked.hasPps || type == kH264Pps || type == kH265Pps;
    }
  }
  // Every start code found from the beginning is one a unit (or an empty
  // unit) began at.
  const std::size_t firstCode = FindStartCode(bytes, length, 0);
  Check(firstCode <= length);
  if (!units.empty()) Check(firstCode <= units.front().startCodeOffset);

  const TAccessUnitInfo info = InspectAccessUnit(codec, bytes, length);
  Check(info.keyframe == walked.keyframe && info.hasVcl == walked.hasVcl);
  Check(info.hasVps == walked.hasVps && info.hasSps == walked.hasSps && info.hasPps == walked.hasPps);
  if (info.keyframe) Check(info.hasVcl);
  Check(info.afterAud <= length);
  Check(info.startsWithAud == (info.afterAud > 0));
  if (info.startsWithAud) {
    Check(!units.empty());
    Check(info.afterAud > units.front().startCodeOffset);
    Check(units.size() < 2 || info.afterAud == units[1].startCodeOffset);
  }
  Check(HasAllParameterSets(codec, info) == (info.hasSps && info.hasPps && (codec == TCodec::H264 || info.hasVps)));
  Check(SplitNalUnits(nullptr, length).empty());
  return 0;
}
