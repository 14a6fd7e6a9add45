// Turning an H.264 or H.265 access unit into a picture. One decoder belongs
// to one camera and is used only on that camera's reader thread: it keeps the
// references of the stream it has seen, so it must see every access unit of
// a group in order, from a keyframe on. The interface holds no codec library;
// the one implementation on libavcodec lives in media/av (a target of its
// own, the only media target that links libav).
#pragma once

#include <cstddef>
#include <cstdint>

#include "recorder/media/Codec.h"

namespace norvista {
class TCamImage;
}

namespace norvista::media {

// What picture a decode produces.
struct TDecodeTarget {
  enum class TKind : std::uint8_t {
    // The frame's own size, converted pixel for pixel (analysis, recording
    // views, snapshots).
    Whole,
    // Scaled to width x height (the window's picture); bilinear.
    Scaled,
    // ceil(frame width / shrink) x ceil(frame height / shrink) with shrink
    // 2, 4 or 8, each pixel the average of its block (an analysis that
    // reads a reduced picture, like the JPEG decoder's DCT shrinking).
    Shrunk,
  };
  TKind kind = TKind::Whole;
  int width = 0;   // Scaled only
  int height = 0;  // Scaled only
  int shrink = 1;  // Shrunk only

  static TDecodeTarget WholePicture() { return {}; }
  static TDecodeTarget ScaledTo(int width, int height) { return {TKind::Scaled, width, height, 1}; }
  static TDecodeTarget ShrunkBy(int shrink) { return {TKind::Shrunk, 0, 0, shrink}; }
};

// The luma (Y) plane of the last decoded frame, borrowed from the decoder:
// valid until its next Decode or Reset. 8 bits per sample, `stride` bytes
// from one row to the next, row 0 the top of the picture. Empty (data null)
// when no frame was decoded or the frame is not 8-bit YUV.
struct TLumaPlane {
  const std::uint8_t* data = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
};

class TVideoDecoder {
 public:
  virtual ~TVideoDecoder() = default;

  // Decodes one access unit (Annex-B, start codes included) and writes its
  // picture into `out`, sized for `target`. True when `out` holds this
  // access unit's picture. False, `out` untouched, when the access unit is
  // broken, depends on a picture the decoder does not have (the stream began
  // or was reset after its keyframe), or holds no picture; after a failure
  // every access unit up to the next keyframe answers false, and that
  // keyframe starts the picture again. A codec or picture size change
  // mid-stream starts over by itself.
  virtual bool Decode(const std::uint8_t* au, std::size_t size, TCodec codec, TCamImage& out,
                      const TDecodeTarget& target) = 0;

  // Forgets the stream (after a reconnect or a lost access unit): the next
  // picture comes from the next keyframe.
  virtual void Reset() = 0;

  virtual TLumaPlane Luma() const = 0;
};

}  // namespace norvista::media
