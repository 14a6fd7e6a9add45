// The video decoder on libavcodec (H.264 and H.265) with libswscale turning
// its YUV pictures into the camera's blue-green-red picture. One per camera,
// used only on that camera's reader thread: the codec runs with one thread
// and without frame delay, so each access unit's picture comes out of the
// call that fed it and a camera never takes more than its own core.
//
// It owns its codec context, its last frame, the scaler and a packet buffer,
// all kept between frames, so a steady stream allocates nothing of its own
// per frame.
#pragma once

#include <memory>

#include "recorder/media/VideoDecoder.h"

namespace norvista::media {

class TAvVideoDecoder final : public TVideoDecoder {
 public:
  TAvVideoDecoder();
  ~TAvVideoDecoder() override;
  TAvVideoDecoder(const TAvVideoDecoder&) = delete;
  TAvVideoDecoder& operator=(const TAvVideoDecoder&) = delete;

  bool Decode(const std::uint8_t* au, std::size_t size, TCodec codec, TCamImage& out,
              const TDecodeTarget& target) override;
  void Reset() override;
  TLumaPlane Luma() const override;

 private:
  struct TState;
  std::unique_ptr<TState> m_state;
};

}  // namespace norvista::media
