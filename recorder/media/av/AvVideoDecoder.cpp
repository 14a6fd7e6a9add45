#include "recorder/media/av/AvVideoDecoder.h"

#include <algorithm>
#include <cstring>

#include "recorder/image/CamImage.h"
#include "recorder/media/AnnexB.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace norvista::media {

namespace {

struct TCodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TBufferDeleter {
  void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
struct TSwsDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// What the access unit's slices are, by a walk over its start codes that
// builds no list, so the per-frame path allocates nothing.
struct TSlices {
  bool any = false;
  bool keyframe = false;
};

TSlices SlicesOf(TCodec codec, const std::uint8_t* bytes, std::size_t size) {
  TSlices slices;
  std::size_t code = FindStartCode(bytes, size, 0);
  while (code < size) {
    const std::size_t begin = code + (bytes[code + 2] == 1 ? 3 : 4);
    const std::size_t next = FindStartCode(bytes, size, begin);
    if (next > begin) {
      const int type = NalType(codec, TNalUnit{bytes + begin, next - begin, code});
      slices.any = slices.any || IsVcl(codec, type);
      slices.keyframe = slices.keyframe || IsKeyframeType(codec, type);
    }
    code = next;
  }
  return slices;
}

struct TScalerKey {
  int srcWidth = 0;
  int srcHeight = 0;
  int format = -1;
  int width = 0;
  int height = 0;
  int flags = 0;
  int colorspace = 0;
  bool fullRange = false;
  bool operator==(const TScalerKey&) const = default;
};

int ShrinkOf(const TDecodeTarget& target) {
  return target.shrink == 2 || target.shrink == 4 || target.shrink == 8 ? target.shrink : 1;
}

}  // namespace

struct TAvVideoDecoder::TState {
  TCodec codec = TCodec::Jpeg;
  std::unique_ptr<AVCodecContext, TCodecContextDeleter> context;
  std::unique_ptr<AVFrame, TFrameDeleter> frame{av_frame_alloc()};
  std::unique_ptr<AVFrame, TFrameDeleter> next{av_frame_alloc()};
  std::unique_ptr<AVPacket, TPacketDeleter> packet{av_packet_alloc()};
  // The bytes handed to the codec, padded as it requires; reused while the
  // codec has let go of the previous access unit.
  std::unique_ptr<AVBufferRef, TBufferDeleter> buffer;
  // The scaler and what it was made for: a new one only when the picture,
  // the target or the colours change, not per frame.
  std::unique_ptr<SwsContext, TSwsDeleter> scaler;
  TScalerKey scalerKey;
  // Until a keyframe arrives nothing is fed: a picture predicted from
  // references the decoder lacks would be a smear of the wrong picture.
  bool needKeyframe = true;
  bool haveFrame = false;

  bool Open(TCodec wanted) {
    context.reset();
    haveFrame = false;
    av_frame_unref(frame.get());
    const AVCodec* decoder = avcodec_find_decoder(wanted == TCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (decoder == nullptr) return false;
    std::unique_ptr<AVCodecContext, TCodecContextDeleter> c(avcodec_alloc_context3(decoder));
    if (!c) return false;
    // The camera's own thread is its decoding thread: more threads would
    // also delay each picture by a frame per thread.
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // The H.264 decoder marks a picture it had to conceal; the H.265 one
    // conceals nothing and marks nothing, so a damaged slice would pass as a
    // good picture and smear every picture after it. There it must fail.
    if (wanted == TCodec::H265) c->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(c.get(), decoder, nullptr) < 0) return false;
    context = std::move(c);
    codec = wanted;
    needKeyframe = true;
    return true;
  }

  void Forget() {
    if (context) avcodec_flush_buffers(context.get());
    needKeyframe = true;
    haveFrame = false;
    av_frame_unref(frame.get());
  }

  enum class TFed { Broken, NoPicture, Picture };

  TFed Feed(const std::uint8_t* au, std::size_t size) {
    if (size > static_cast<std::size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return TFed::Broken;
    const std::size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!buffer || buffer->size < needed || av_buffer_is_writable(buffer.get()) == 0) {
      const std::size_t capacity = std::max(needed, buffer ? static_cast<std::size_t>(buffer->size) : 0);
      buffer.reset(av_buffer_alloc(capacity));
      if (!buffer) return TFed::Broken;
    }
    std::memcpy(buffer->data, au, size);
    std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(packet.get());
    packet->buf = av_buffer_ref(buffer.get());
    if (packet->buf == nullptr) return TFed::Broken;
    packet->data = buffer->data;
    packet->size = static_cast<int>(size);
    const int sent = avcodec_send_packet(context.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0) return TFed::Broken;
    // With no frame delay one access unit gives at most one picture; should
    // a stream still hold one back, the newest is the one to show.
    bool got = false;
    while (avcodec_receive_frame(context.get(), next.get()) == 0) {
      if (next->decode_error_flags != 0 || (next->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        av_frame_unref(next.get());
        return TFed::Broken;
      }
      std::swap(frame, next);
      av_frame_unref(next.get());
      got = true;
    }
    haveFrame = haveFrame || got;
    return got ? TFed::Picture : TFed::NoPicture;
  }

  bool Convert(TCamImage& out, const TDecodeTarget& target) {
    const AVFrame* f = frame.get();
    const int srcWidth = f->width;
    const int srcHeight = f->height;
    if (srcWidth <= 0 || srcHeight <= 0) return false;
    int width = srcWidth;
    int height = srcHeight;
    int flags = SWS_BILINEAR;
    if (target.kind == TDecodeTarget::TKind::Scaled) {
      width = target.width;
      height = target.height;
    } else if (target.kind == TDecodeTarget::TKind::Shrunk && ShrinkOf(target) > 1) {
      const int shrink = ShrinkOf(target);
      width = (srcWidth + shrink - 1) / shrink;
      height = (srcHeight + shrink - 1) / shrink;
      // Block averages: every source pixel counts once, as in the JPEG
      // decoder's shrinking.
      flags = SWS_AREA;
    }
    if (width <= 0 || height <= 0 || width > TCamImage::kMaxSide || height > TCamImage::kMaxSide) return false;
    const auto format = static_cast<AVPixelFormat>(f->format);
    const bool fullRange = f->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    const TScalerKey key{srcWidth, srcHeight, f->format, width, height, flags, f->colorspace, fullRange};
    if (!scaler || !(key == scalerKey)) {
      scaler.reset(sws_getContext(srcWidth, srcHeight, format, width, height, AV_PIX_FMT_BGR24, flags, nullptr, nullptr,
                                  nullptr));
      if (!scaler) return false;
      scalerKey = key;
      // The stream's own matrix and range (a camera sending BT.709 or full
      // range), as a player shows it. Set once per scaler: it rebuilds the
      // conversion tables.
      int* invTable = nullptr;
      int srcRange = 0;
      int* table = nullptr;
      int dstRange = 0;
      int brightness = 0;
      int contrast = 0;
      int saturation = 0;
      if (sws_getColorspaceDetails(scaler.get(), &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                   &saturation) >= 0) {
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(f->colorspace), fullRange ? 1 : 0, table, dstRange,
                                 brightness, contrast, saturation);
      }
    }
    if (!out.SetSize(width, height)) return false;
    std::uint8_t* const dst[4] = {out.Bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {out.Stride(), 0, 0, 0};
    return sws_scale(scaler.get(), f->data, f->linesize, 0, srcHeight, dst, dstStride) == height;
  }
};

TAvVideoDecoder::TAvVideoDecoder() : m_state(std::make_unique<TState>()) {}

TAvVideoDecoder::~TAvVideoDecoder() = default;

bool TAvVideoDecoder::Decode(const std::uint8_t* au, std::size_t size, TCodec codec, TCamImage& out,
                             const TDecodeTarget& target) {
  TState& s = *m_state;
  if (!IsVideo(codec) || au == nullptr || size == 0 || !s.frame || !s.next || !s.packet) return false;
  if (!s.context || s.codec != codec) {
    if (!s.Open(codec)) return false;
  }
  if (s.needKeyframe) {
    const TSlices slices = SlicesOf(codec, au, size);
    if (!slices.keyframe) {
      // Parameter sets sent on their own still go in (the keyframe after
      // them needs them); a predicted picture does not.
      if (slices.any) return false;
      if (s.Feed(au, size) == TState::TFed::Broken) s.Forget();
      return false;
    }
    // Start clean at the keyframe: nothing of the broken group may be
    // referenced from here on.
    avcodec_flush_buffers(s.context.get());
  }
  const TState::TFed fed = s.Feed(au, size);
  if (fed == TState::TFed::Broken) {
    s.Forget();
    return false;
  }
  s.needKeyframe = false;
  return fed == TState::TFed::Picture && s.Convert(out, target);
}

void TAvVideoDecoder::Reset() { m_state->Forget(); }

TLumaPlane TAvVideoDecoder::Luma() const {
  const TState& s = *m_state;
  if (!s.haveFrame) return {};
  const AVFrame* f = s.frame.get();
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_RGB) != 0 || (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 ||
      d->comp[0].depth != 8 || f->data[0] == nullptr)
    return {};
  return {f->data[0], f->linesize[0], f->width, f->height};
}

}  // namespace norvista::media
