// The libavcodec decoder against ffmpeg's own decoding of the same clips:
// pixels, sizes, recovery after a lost or broken access unit, and a stream
// that changes its picture size or codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "recorder/image/CamImage.h"
#include "recorder/media/AnnexB.h"
#include "recorder/media/av/AvVideoDecoder.h"
#include "tests/media/NewCounter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/VideoClips.h"

namespace norvista::media {
namespace {

using testing::MakeVideoClip;
using testing::TClipContent;
using testing::TVideoClip;

// Each frame of `clip` as ffmpeg decodes it, `pixelFormat` bgr24 or (the
// planes as they are) yuv420p, rows tightly packed, top first.
std::vector<std::string> FfmpegFrames(const TVideoClip& clip, int width, int height,
                                      const std::string& pixelFormat = "bgr24", const std::string& filter = "null") {
  testing::TTempHome home;
  const std::string raw = home / "frames.raw";
  testing::TChildProcess ffmpeg({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", clip.path, "-vf",
                                 filter, "-pix_fmt", pixelFormat, "-f", "rawvideo", raw},
                                home / "ffmpeg.log");
  EXPECT_TRUE(ffmpeg.WaitExit(std::chrono::seconds(60)));
  const std::string bytes = testing::ReadWholeFile(raw);
  const std::size_t frameSize = static_cast<std::size_t>(width) * height * 3 / (pixelFormat == "yuv420p" ? 2 : 1);
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + frameSize <= bytes.size(); at += frameSize)
    frames.push_back(bytes.substr(at, frameSize));
  return frames;
}

// Empty when the picture holds exactly `expected`; else where it first
// differs and by how much at most.
std::string Difference(const TCamImage& picture, const std::string& expected, int width, int height) {
  if (picture.Width() != width || picture.Height() != height)
    return "size " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height());
  int differing = 0;
  int largest = 0;
  std::string first;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = picture.Bits() + static_cast<std::size_t>(y) * picture.Stride();
    const auto* want = reinterpret_cast<const std::uint8_t*>(expected.data()) + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width * 3; ++x) {
      const int d = std::abs(int{row[x]} - int{want[x]});
      if (d == 0) continue;
      if (differing++ == 0) first = "first at x " + std::to_string(x / 3) + " y " + std::to_string(y);
      largest = std::max(largest, d);
    }
  }
  if (differing == 0) return {};
  return std::to_string(differing) + " bytes differ, by up to " + std::to_string(largest) + ", " + first;
}

const TVideoClip& Clip(TCodec codec, int width, int height, int frames, int gop,
                       TClipContent content = TClipContent::TestPattern) {
  const TVideoClip& clip = MakeVideoClip(codec, width, height, frames, gop, content);
  EXPECT_EQ(clip.error, "");
  return clip;
}

class VideoDecoderTest : public ::testing::TestWithParam<TCodec> {
 protected:
  void SetUp() override {
    if (!testing::VideoClipsAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  TCodec Codec() const { return GetParam(); }
  bool DecodeFrame(const TVideoClip& clip, std::size_t i, TCamImage& out,
                   const TDecodeTarget& target = TDecodeTarget::WholePicture()) {
    const auto& bytes = clip.frames.at(i).bytes;
    return m_decoder.Decode(bytes.data(), bytes.size(), Codec(), out, target);
  }

  TAvVideoDecoder m_decoder;
};

// A width that is no multiple of 8 and whose rows need padding shows a
// conversion that skips or overruns the last pixels of a row.
constexpr int kWidth = 238;
constexpr int kHeight = 134;

// Exact: the decoder is bit-exact by the codec's definition, and the
// conversion to BGR is libswscale's with the same settings the ffmpeg
// program uses by default, so every byte must agree.
TEST_P(VideoDecoderTest, PicturesAndLumaEqualFfmpegsDecoding) {
  for (const TClipContent content : {TClipContent::TestPattern, TClipContent::Fractal}) {
    SCOPED_TRACE(content == TClipContent::Fractal ? "fractal" : "test pattern");
    TAvVideoDecoder fresh;
    const TVideoClip& clip = Clip(Codec(), kWidth, kHeight, 24, 8, content);
    const auto expected = FfmpegFrames(clip, kWidth, kHeight);
    const auto yuv = FfmpegFrames(clip, kWidth, kHeight, "yuv420p");
    ASSERT_EQ(expected.size(), clip.frames.size());
    ASSERT_EQ(yuv.size(), clip.frames.size());
    TCamImage picture;
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
      const auto& bytes = clip.frames[i].bytes;
      ASSERT_TRUE(fresh.Decode(bytes.data(), bytes.size(), Codec(), picture, TDecodeTarget::WholePicture()))
          << "frame " << i;
      ASSERT_EQ(Difference(picture, expected[i], kWidth, kHeight), "") << "frame " << i;
      const TLumaPlane plane = fresh.Luma();
      ASSERT_NE(plane.data, nullptr);
      ASSERT_EQ(plane.width, kWidth);
      ASSERT_EQ(plane.height, kHeight);
      for (int y = 0; y < kHeight; ++y) {
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(plane.data) + static_cast<std::ptrdiff_t>(y) * plane.stride,
                              kWidth),
                  yuv[i].substr(static_cast<std::size_t>(y) * kWidth, kWidth))
            << "frame " << i << " luma row " << y;
      }
    }
  }
}

// Each target in turn on the same stream, so the scaler is rebuilt between
// frames as a window is resized. Scaled and shrunk pictures are what
// ffmpeg's scale filter gives with the same method (bilinear for the window,
// block averages for a shrink): exact, the same library doing the same
// arithmetic.
TEST_P(VideoDecoderTest, ScaledAndShrunkPicturesHaveTheirSizesAndPixels) {
  const TVideoClip& clip = Clip(Codec(), kWidth, kHeight, 24, 8);
  struct TCase {
    TDecodeTarget target;
    int width;
    int height;
    const char* method;
  };
  const TCase cases[] = {
      {TDecodeTarget::ScaledTo(100, 60), 100, 60, "bilinear"},
      {TDecodeTarget::ScaledTo(477, 301), 477, 301, "bilinear"},
      {TDecodeTarget::ShrunkBy(2), 119, 67, "area"},
      {TDecodeTarget::ShrunkBy(4), 60, 34, "area"},  // rounded up: 59.5 x 33.5
      {TDecodeTarget::ShrunkBy(8), 30, 17, "area"},
      {TDecodeTarget::ShrunkBy(3), kWidth, kHeight, nullptr},  // no such shrink: the whole picture
      {TDecodeTarget::WholePicture(), kWidth, kHeight, nullptr},
  };
  std::vector<std::vector<std::string>> expected;
  for (const TCase& c : cases) {
    const std::string filter = c.method == nullptr ? "null"
                                                   : "scale=" + std::to_string(c.width) + ":" +
                                                         std::to_string(c.height) + ":flags=" + c.method;
    expected.push_back(FfmpegFrames(clip, c.width, c.height, "bgr24", filter));
    ASSERT_EQ(expected.back().size(), clip.frames.size()) << filter;
  }
  TCamImage picture;
  for (std::size_t i = 0; i < clip.frames.size(); ++i) {
    const std::size_t k = i % std::size(cases);
    const TCase& c = cases[k];
    ASSERT_TRUE(DecodeFrame(clip, i, picture, c.target)) << "frame " << i;
    EXPECT_EQ(Difference(picture, expected[k][i], c.width, c.height), "") << "frame " << i;
  }
  // A target no picture can have is refused.
  EXPECT_FALSE(DecodeFrame(clip, 0, picture, TDecodeTarget::ScaledTo(0, 10)));
}

// A group of pictures that lost an access unit, was entered in its middle or
// holds a damaged one: every frame before the fault and every frame from the
// next keyframe on is exactly ffmpeg's; in between nothing may pass for a
// picture where the decoder can know that it lacks one.
TEST_P(VideoDecoderTest, ALostOrBrokenAccessUnitStopsPicturesUntilTheNextKeyframe) {
  const TVideoClip& clip = Clip(Codec(), kWidth, kHeight, 30, 10);
  const auto expected = FfmpegFrames(clip, kWidth, kHeight);
  ASSERT_EQ(expected.size(), clip.frames.size());
  ASSERT_TRUE(clip.frames[0].keyframe && clip.frames[10].keyframe && clip.frames[20].keyframe);
  ASSERT_FALSE(clip.frames[5].keyframe);

  enum class TFault { StartAt, DropAt, DropAndResetAt, TruncateAt, CorruptAt };
  struct TCase {
    const char* name;
    TFault fault;
    std::size_t at;
    std::size_t recoveredAt;  // first frame that must be exact again
    bool falseUntilRecovered;
  };
  const TCase cases[] = {
      {"started in the middle of a group", TFault::StartAt, 3, 10, true},
      {"reset after a lost access unit", TFault::DropAndResetAt, 5, 10, true},
      {"truncated keyframe", TFault::TruncateAt, 10, 20, true},
      {"truncated predicted frame", TFault::TruncateAt, 13, 20, true},
      // Nobody told the decoder; what it shows until the next keyframe is
      // the codec's own concealment.
      {"lost access unit", TFault::DropAt, 5, 10, false},
      // Slice data that still parses cannot be told from a picture.
      {"keyframe with its slice data overwritten", TFault::CorruptAt, 10, 20, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TAvVideoDecoder decoder;
    TCamImage picture;
    const std::size_t first = c.fault == TFault::StartAt ? c.at : 0;
    for (std::size_t i = first; i < clip.frames.size(); ++i) {
      std::vector<std::uint8_t> bytes = clip.frames[i].bytes;
      if (i == c.at && (c.fault == TFault::DropAt || c.fault == TFault::DropAndResetAt)) {
        if (c.fault == TFault::DropAndResetAt) decoder.Reset();
        continue;
      }
      if (i == c.at && c.fault == TFault::TruncateAt) bytes.resize(bytes.size() / 2);
      if (i == c.at && c.fault == TFault::CorruptAt) {
        for (std::size_t k = bytes.size() / 3; k < bytes.size(); k += 7) bytes[k] = static_cast<std::uint8_t>(k * 31);
      }
      const bool decoded = decoder.Decode(bytes.data(), bytes.size(), Codec(), picture, TDecodeTarget::WholePicture());
      const bool beforeFault = c.fault != TFault::StartAt && i < c.at;
      if (beforeFault || i >= c.recoveredAt) {
        ASSERT_TRUE(decoded) << "frame " << i;
        ASSERT_EQ(Difference(picture, expected[i], kWidth, kHeight), "") << "frame " << i;
      } else if (c.falseUntilRecovered && (c.fault != TFault::TruncateAt || i > c.at)) {
        // A truncated picture may still give what it holds; what depends on
        // it must not.
        EXPECT_FALSE(decoded) << "frame " << i;
      }
    }
  }
}

TEST_P(VideoDecoderTest, GarbageAnswersFalseAndTheStreamStillStartsAtItsKeyframe) {
  const TVideoClip& clip = Clip(Codec(), kWidth, kHeight, 12, 6);
  const auto& key = clip.frames[0].bytes;
  std::vector<std::uint8_t> noise(4096);
  std::uint32_t seed = 12345;
  for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  // A slice header of a keyframe type, then noise.
  std::vector<std::uint8_t> startCodedNoise = noise;
  const bool h264 = Codec() == TCodec::H264;
  const std::uint8_t header[] = {
      0, 0, 0, 1, static_cast<std::uint8_t>(h264 ? 0x65 : 0x26), static_cast<std::uint8_t>(h264 ? 0x88 : 0x01)};
  std::copy(std::begin(header), std::end(header), startCodedNoise.begin());
  const std::vector<std::uint8_t> inputs[] = {
      {},
      {0, 0, 1},
      {0, 0, 0, 1, 0},
      std::vector<std::uint8_t>(1000, 0),
      noise,
      startCodedNoise,
      std::vector<std::uint8_t>(key.begin(), key.begin() + 40),
  };
  TCamImage picture;
  for (const auto& input : inputs) {
    const std::uint8_t* data = input.empty() ? nullptr : input.data();
    EXPECT_FALSE(m_decoder.Decode(data, input.size(), Codec(), picture, TDecodeTarget::WholePicture()))
        << input.size() << " bytes";
  }
  EXPECT_FALSE(m_decoder.Decode(key.data(), key.size(), TCodec::Jpeg, picture, TDecodeTarget::WholePicture()));
  EXPECT_EQ(picture.Width(), 0);
  const auto expected = FfmpegFrames(clip, kWidth, kHeight);
  for (std::size_t i = 0; i < clip.frames.size(); ++i) {
    ASSERT_TRUE(DecodeFrame(clip, i, picture)) << "frame " << i;
    ASSERT_EQ(Difference(picture, expected[i], kWidth, kHeight), "") << "frame " << i;
  }
}

// A camera whose resolution or codec is changed while it streams: the next
// keyframe comes with new parameter sets.
TEST_P(VideoDecoderTest, ASizeOrCodecChangeMidStreamDecodesTheNewPictures) {
  const TCodec other = Codec() == TCodec::H264 ? TCodec::H265 : TCodec::H264;
  struct TPart {
    TCodec codec;
    int width;
    int height;
  };
  const TPart parts[] = {{Codec(), kWidth, kHeight}, {Codec(), 160, 96}, {other, 160, 96}, {Codec(), 320, 180}};
  TCamImage picture;
  for (const TPart& part : parts) {
    SCOPED_TRACE(std::string(CodecName(part.codec)) + " " + std::to_string(part.width));
    const TVideoClip& clip = Clip(part.codec, part.width, part.height, 6, 3);
    const auto expected = FfmpegFrames(clip, part.width, part.height);
    ASSERT_EQ(expected.size(), clip.frames.size());
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
      const auto& bytes = clip.frames[i].bytes;
      ASSERT_TRUE(m_decoder.Decode(bytes.data(), bytes.size(), part.codec, picture, TDecodeTarget::WholePicture()))
          << "frame " << i;
      ASSERT_EQ(Difference(picture, expected[i], part.width, part.height), "") << "frame " << i;
      EXPECT_EQ(m_decoder.Luma().width, part.width);
    }
  }
}

// A camera that sends its parameter sets in an access unit of their own
// before the keyframe's slices.
TEST_P(VideoDecoderTest, ParameterSetsSentApartStillStartTheStream) {
  const TVideoClip& clip = Clip(Codec(), kWidth, kHeight, 6, 3);
  const auto expected = FfmpegFrames(clip, kWidth, kHeight);
  ASSERT_EQ(expected.size(), clip.frames.size());
  const auto& key = clip.frames[0].bytes;
  std::size_t firstSlice = key.size();
  for (const TNalUnit& nal : SplitNalUnits(key.data(), key.size())) {
    if (IsVcl(Codec(), NalType(Codec(), nal))) {
      firstSlice = nal.startCodeOffset;
      break;
    }
  }
  ASSERT_LT(firstSlice, key.size());
  const std::vector<std::uint8_t> sets(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(firstSlice));
  const std::vector<std::uint8_t> slices(key.begin() + static_cast<std::ptrdiff_t>(firstSlice), key.end());
  TCamImage picture;
  {
    // Without them the slices cannot be decoded.
    TAvVideoDecoder bare;
    EXPECT_FALSE(bare.Decode(slices.data(), slices.size(), Codec(), picture, TDecodeTarget::WholePicture()));
  }
  EXPECT_FALSE(m_decoder.Decode(sets.data(), sets.size(), Codec(), picture, TDecodeTarget::WholePicture()));
  ASSERT_TRUE(m_decoder.Decode(slices.data(), slices.size(), Codec(), picture, TDecodeTarget::WholePicture()));
  EXPECT_EQ(Difference(picture, expected[0], kWidth, kHeight), "");
  for (std::size_t i = 1; i < clip.frames.size(); ++i) {
    ASSERT_TRUE(DecodeFrame(clip, i, picture)) << "frame " << i;
    EXPECT_EQ(Difference(picture, expected[i], kWidth, kHeight), "") << "frame " << i;
  }
}

// Once a stream runs, decoding a frame makes no allocation of ours: the
// packet buffer, the scaler and the picture are kept. (The codec's own
// buffers come from its pools.)
TEST_P(VideoDecoderTest, ASteadyStreamAllocatesNothingPerFrame) {
  const TVideoClip& clip = Clip(Codec(), kWidth, kHeight, 24, 8);
  for (const TDecodeTarget target : {TDecodeTarget::WholePicture(), TDecodeTarget::ScaledTo(100, 60)}) {
    TAvVideoDecoder decoder;
    TCamImage picture;
    for (std::size_t i = 0; i < 8; ++i) {
      const auto& bytes = clip.frames[i].bytes;
      ASSERT_TRUE(decoder.Decode(bytes.data(), bytes.size(), Codec(), picture, target));
    }
    const long before = testing::NewCalls();
    int decoded = 0;
    for (std::size_t i = 8; i < clip.frames.size(); ++i) {
      const auto& bytes = clip.frames[i].bytes;
      decoded += decoder.Decode(bytes.data(), bytes.size(), Codec(), picture, target) ? 1 : 0;
    }
    EXPECT_EQ(testing::NewCalls() - before, 0);
    EXPECT_EQ(decoded, static_cast<int>(clip.frames.size()) - 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoderTest, ::testing::Values(TCodec::H264, TCodec::H265),
                         [](const auto& info) { return info.param == TCodec::H264 ? "H264" : "H265"; });

}  // namespace
}  // namespace norvista::media
