// The decoding floor of RTSP cameras for the side-by-side measurement
// (scripts/bench-peers-rtsp.py): libavcodec's decode of the very access units
// the RTSP cameras serve (an Annex-B H.264 or H.265 file whose access units
// each begin with an access unit delimiter), looped from its first keyframe,
// in one thread, with nothing else around it. Two floors:
//   decode  libavcodec alone, one thread and no frame delay, as the recorder
//           opens it; the YUV picture stays in the codec's frame;
//   bgr     the recorder's own decoder (TAvVideoDecoder) into a whole
//           blue-green-red picture: decode and conversion, what exact motion
//           analysis needs at the least.
// One line: processor time of this thread per access unit.
//
// Usage: video_decode_floor FILE h264|h265 decode|bgr [seconds]   (default 1, at most 60)
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "recorder/image/CamImage.h"
#include "recorder/media/AnnexB.h"
#include "recorder/media/av/AvVideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

using namespace norvista;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The file's access units, cut at each delimiter; empty when the file does
// not begin with one.
std::vector<std::vector<std::uint8_t>> AccessUnits(const std::vector<std::uint8_t>& bytes, TCodec codec) {
  std::vector<std::vector<std::uint8_t>> units;
  const int aud = codec == TCodec::H264 ? media::kH264Aud : media::kH265Aud;
  std::size_t begin = bytes.size();
  for (const media::TNalUnit& nal : media::SplitNalUnits(bytes.data(), bytes.size())) {
    if (media::NalType(codec, nal) != aud) continue;
    if (begin == bytes.size() && nal.startCodeOffset != 0) return {};
    if (begin < nal.startCodeOffset) units.emplace_back(bytes.begin() + begin, bytes.begin() + nal.startCodeOffset);
    begin = nal.startCodeOffset;
  }
  if (begin < bytes.size()) units.emplace_back(bytes.begin() + begin, bytes.end());
  return units;
}

struct TContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// libavcodec alone, opened as the recorder's decoder opens it.
class TBareDecoder {
 public:
  explicit TBareDecoder(TCodec codec) {
    const AVCodec* decoder = avcodec_find_decoder(codec == TCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (decoder == nullptr) return;
    m_context.reset(avcodec_alloc_context3(decoder));
    if (!m_context) return;
    m_context->thread_count = 1;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(m_context.get(), decoder, nullptr) < 0) m_context.reset();
  }
  bool Ok() const { return m_context && m_frame; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // The packets are padded copies made before the clock starts.
  bool Decode(AVPacket* packet) {
    if (avcodec_send_packet(m_context.get(), packet) < 0) return false;
    bool got = false;
    // A receive that finds no picture unreferences the frame: the size is
    // kept from the one that found it.
    while (avcodec_receive_frame(m_context.get(), m_frame.get()) == 0) {
      got = true;
      m_width = m_frame->width;
      m_height = m_frame->height;
    }
    return got;
  }

 private:
  std::unique_ptr<AVCodecContext, TContextDeleter> m_context;
  std::unique_ptr<AVFrame, TFrameDeleter> m_frame{av_frame_alloc()};
  int m_width = 0;
  int m_height = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: video_decode_floor FILE h264|h265 decode|bgr [seconds]\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string codecName = argv[2];
  const std::string mode = argv[3];
  double seconds = argc > 4 ? std::atof(argv[4]) : 1.0;
  if ((codecName != "h264" && codecName != "h265") || (mode != "decode" && mode != "bgr")) {
    std::fprintf(stderr, "video_decode_floor: codec h264 or h265, floor decode or bgr\n");
    return 2;
  }
  if (!(seconds > 0)) seconds = 1.0;
  if (seconds > 60) seconds = 60;
  const TCodec codec = codecName == "h264" ? TCodec::H264 : TCodec::H265;

  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::vector<std::uint8_t>> units = AccessUnits(bytes, codec);
  // Looping from the first unit again restarts the references only if it
  // is a keyframe; anything else would decode a smear or fail.
  if (units.empty() || !media::InspectAccessUnit(codec, units[0].data(), units[0].size()).keyframe) {
    std::fprintf(stderr, "video_decode_floor: %s: no access units beginning with a delimiter and a keyframe\n",
                 path.c_str());
    return 1;
  }

  long long decoded = 0;
  long long failed = 0;
  int width = 0, height = 0;
  double cpu = 0;
  if (mode == "decode") {
    TBareDecoder decoder(codec);
    if (!decoder.Ok()) {
      std::fprintf(stderr, "video_decode_floor: cannot open the decoder\n");
      return 1;
    }
    std::vector<std::unique_ptr<AVPacket, TPacketDeleter>> packets;
    for (const auto& unit : units) {
      packets.emplace_back(av_packet_alloc());
      if (!packets.back() || av_new_packet(packets.back().get(), static_cast<int>(unit.size())) < 0) return 1;
      std::copy(unit.begin(), unit.end(), packets.back()->data);
    }
    const double start = ThreadCpuSeconds();
    // Bounded by the processor time given, checked every loop of the file.
    while (ThreadCpuSeconds() - start < seconds) {
      for (const auto& packet : packets) {
        // send_packet takes its own reference; ours stays for the next loop.
        if (!decoder.Decode(packet.get())) ++failed;
        ++decoded;
      }
    }
    cpu = ThreadCpuSeconds() - start;
    width = decoder.Width();
    height = decoder.Height();
  } else {
    media::TAvVideoDecoder decoder;
    TCamImage picture;
    const double start = ThreadCpuSeconds();
    while (ThreadCpuSeconds() - start < seconds) {
      for (const auto& unit : units) {
        if (!decoder.Decode(unit.data(), unit.size(), codec, picture, media::TDecodeTarget::WholePicture())) ++failed;
        ++decoded;
      }
    }
    cpu = ThreadCpuSeconds() - start;
    width = picture.Width();
    height = picture.Height();
  }
  if (failed > 0) {
    // A unit without its picture would make the floor cheaper than the work.
    std::fprintf(stderr, "video_decode_floor: %lld of %lld access units gave no picture\n", failed, decoded);
    return 1;
  }
  std::size_t total = 0;
  for (const auto& unit : units) total += unit.size();
  std::printf("video_decode_floor codec=%s floor=%s units=%zu frames=%lld size=%dx%d cpu_ms/frame=%.4f au_kb=%.1f\n",
              codecName.c_str(), mode.c_str(), units.size(), decoded, width, height,
              cpu * 1000.0 / static_cast<double>(decoded),
              static_cast<double>(total) / 1024.0 / static_cast<double>(units.size()));
  return 0;
}
