// What a frame is coded in. A JPEG frame is a whole picture of its own; an
// H.264 or H.265 frame is one access unit in Annex-B form (start codes before
// its NAL units), which may depend on the frames before it back to the last
// keyframe.
#pragma once

#include <cstdint>
#include <string_view>

namespace norvista {

enum class TCodec : std::uint8_t { Jpeg = 0, H264 = 1, H265 = 2 };

// "JPEG", "H.264", "H.265": what the camera list and the logs show.
constexpr std::string_view CodecName(TCodec codec) {
  switch (codec) {
    case TCodec::H264:
      return "H.264";
    case TCodec::H265:
      return "H.265";
    case TCodec::Jpeg:
      break;
  }
  return "JPEG";
}

constexpr bool IsVideo(TCodec codec) { return codec != TCodec::Jpeg; }

}  // namespace norvista
