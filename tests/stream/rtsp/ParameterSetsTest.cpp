#include "recorder/media/ParameterSets.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/stream/rtsp/RawClips.h"
#include "tests/support/ChildProcess.h"

namespace norvista::media {
namespace {

using testing::TBytes;

// The NAL units of one type in a stream, header first.
std::vector<TBytes> NalsOfType(TCodec codec, const TBytes& stream, int type) {
  std::vector<TBytes> found;
  for (const TNalUnit& nal : SplitNalUnits(stream.data(), stream.size())) {
    if (NalType(codec, nal) == type) found.emplace_back(nal.data, nal.data + nal.size);
  }
  return found;
}

int SpsTypeOf(TCodec codec) { return codec == TCodec::H265 ? kH265Sps : kH264Sps; }
int PpsTypeOf(TCodec codec) { return codec == TCodec::H265 ? kH265Pps : kH264Pps; }

// The stream without any parameter set, as a camera that sends them only in
// its session description delivers it.
TBytes WithoutParameterSets(TCodec codec, const TBytes& stream) {
  TBytes out;
  for (const TNalUnit& nal : SplitNalUnits(stream.data(), stream.size())) {
    if (IsParameterSetType(codec, NalType(codec, nal))) continue;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.data, nal.data + nal.size);
  }
  return out;
}

TBytes AnnexB(const std::vector<TBytes>& nals) {
  TBytes out;
  for (const TBytes& nal : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

void PutLengthPrefixed(TBytes& out, const TBytes& nal) {
  out.push_back(static_cast<std::uint8_t>(nal.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(nal.size()));
  out.insert(out.end(), nal.begin(), nal.end());
}

// The configuration records an MP4 or Matroska file carries.
TBytes AvcC(const TBytes& sps, const TBytes& pps) {
  TBytes out{1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
  PutLengthPrefixed(out, sps);
  out.push_back(1);
  PutLengthPrefixed(out, pps);
  return out;
}
TBytes HvcC(const TBytes& vps, const TBytes& sps, const TBytes& pps) {
  TBytes out(22, 0);
  out[0] = 1;
  out[21] = 3;  // four-byte lengths
  out.push_back(3);
  for (const auto& [type, nal] : {std::pair{kH265Vps, &vps}, {kH265Sps, &sps}, {kH265Pps, &pps}}) {
    out.insert(out.end(), {static_cast<std::uint8_t>(0x80 | type), 0, 1});
    PutLengthPrefixed(out, *nal);
  }
  return out;
}

class ParameterSetsClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TChildProcess::Available("ffmpeg") || !testing::TChildProcess::Available("ffprobe"))
      GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  }
  testing::TTempHome m_home;
};

// The size an encoder's SPS gives, after its cropping window, for both
// codecs and every chroma format that changes the crop unit.
TEST_F(ParameterSetsClipTest, SizeFromSpsIsTheCroppedPictureSize) {
  struct TCase {
    TCodec codec;
    int width, height;
    const char* pixelFormat;
  };
  const TCase cases[] = {
      {TCodec::H264, 1920, 1080, "yuv420p"},  // coded 1920x1088
      {TCodec::H264, 322, 182, "yuv422p"},    // crop unit 2x1
      {TCodec::H264, 330, 186, "yuv444p"},    // crop unit 1x1
      {TCodec::H264, 176, 144, "yuv420p"},    // no cropping at all
      {TCodec::H265, 1920, 1080, "yuv420p"}, {TCodec::H265, 330, 182, "yuv420p"}, {TCodec::H265, 330, 186, "yuv444p"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(CodecName(c.codec)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 " " + c.pixelFormat);
    const TBytes clip = testing::MakeClip(m_home, c.codec, c.width, c.height, c.pixelFormat, 2, 2);
    const std::vector<TBytes> sps = NalsOfType(c.codec, clip, SpsTypeOf(c.codec));
    ASSERT_FALSE(sps.empty());
    int width = 0, height = 0;
    ASSERT_TRUE(ParseSpsSize(c.codec, sps[0].data(), sps[0].size(), width, height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // Cut short anywhere, it gives nothing, or the same size where the cut
    // comes after the fields the size needs.
    for (std::size_t n = 0; n < sps[0].size(); ++n) {
      int w = -1, h = -1;
      if (ParseSpsSize(c.codec, sps[0].data(), n, w, h)) {
        EXPECT_EQ(w, c.width) << n;
        EXPECT_EQ(h, c.height) << n;
      }
    }
    // An SPS is never read as the other codec's.
    const TCodec other = c.codec == TCodec::H264 ? TCodec::H265 : TCodec::H264;
    int ow = 0, oh = 0;
    if (ParseSpsSize(other, sps[0].data(), sps[0].size(), ow, oh)) {
      EXPECT_TRUE(ow >= 1 && oh >= 1 && ow <= 16384 && oh <= 16384);
    }
  }
}

// A camera that sends its parameter sets only in the session description
// (any of its three forms): every keyframe is given them, and the stream cut
// at any keyframe decodes by itself, every frame of it, without a complaint.
TEST_F(ParameterSetsClipTest, KeyframesGivenTheStoredSetsDecodeByThemselves) {
  struct TCase {
    TCodec codec;
    const char* form;
  };
  const TCase cases[] = {
      {TCodec::H264, "annexb"}, {TCodec::H264, "avcC"}, {TCodec::H265, "annexb"}, {TCodec::H265, "hvcC"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(CodecName(c.codec)) + " " + c.form);
    const TBytes clip = testing::MakeClip(m_home, c.codec, 352, 200, "yuv420p", 15, 5);
    const TBytes sps = NalsOfType(c.codec, clip, SpsTypeOf(c.codec)).at(0);
    const TBytes pps = NalsOfType(c.codec, clip, PpsTypeOf(c.codec)).at(0);
    TBytes extradata;
    if (c.codec == TCodec::H264) {
      extradata = std::string(c.form) == "avcC" ? AvcC(sps, pps) : AnnexB({sps, pps});
    } else {
      const TBytes vps = NalsOfType(c.codec, clip, kH265Vps).at(0);
      extradata = std::string(c.form) == "hvcC" ? HvcC(vps, sps, pps) : AnnexB({vps, sps, pps});
    }
    TParameterSets sets;
    ASSERT_TRUE(sets.AddExtradata(c.codec, extradata.data(), extradata.size()));
    ASSERT_TRUE(sets.Complete(c.codec));
    EXPECT_FALSE(sets.Complete(c.codec == TCodec::H264 ? TCodec::H265 : TCodec::H264));
    EXPECT_EQ(sets.Sps(), sps);
    EXPECT_EQ(sets.Pps(), pps);

    const std::vector<TBytes> units = testing::SplitAccessUnits(c.codec, WithoutParameterSets(c.codec, clip));
    ASSERT_EQ(units.size(), 15u);
    std::vector<TBytes> prepared;
    for (const TBytes& unit : units) {
      TBytes out{0xAA};  // left alone unless prepared
      const bool key = InspectAccessUnit(c.codec, unit.data(), unit.size()).keyframe;
      EXPECT_EQ(sets.PrepareKeyframe(c.codec, unit.data(), unit.size(), out), key);
      if (!key) {
        EXPECT_EQ(out, TBytes{0xAA});
        prepared.push_back(unit);
        continue;
      }
      const TAccessUnitInfo info = InspectAccessUnit(c.codec, out.data(), out.size());
      EXPECT_TRUE(HasAllParameterSets(c.codec, info));
      // The camera's own bytes follow unchanged.
      ASSERT_GE(out.size(), unit.size());
      EXPECT_TRUE(std::equal(unit.begin(), unit.end(), out.end() - static_cast<std::ptrdiff_t>(unit.size())));
      // Already self-contained now: nothing more to do.
      TBytes again;
      EXPECT_FALSE(sets.PrepareKeyframe(c.codec, out.data(), out.size(), again));
      prepared.push_back(out);
    }
    // From the second keyframe (frame 5) on.
    TBytes tail;
    for (std::size_t i = 5; i < prepared.size(); ++i) tail.insert(tail.end(), prepared[i].begin(), prepared[i].end());
    const testing::TDecoded decoded = testing::Decode(m_home, c.codec, tail);
    EXPECT_EQ(decoded.frames, 10);
    EXPECT_EQ(decoded.errors, "");
  }
}

// In-band sets replace those of the description (a camera that changed its
// resolution), the latest of each kind wins, and an empty one never
// replaces a good one: it is noted once.
TEST_F(ParameterSetsClipTest, LatestSetsWinAndEmptyOnesAreNotedOnce) {
  const TBytes small = testing::MakeClip(m_home, TCodec::H264, 320, 180, "yuv420p", 1, 1);
  const TBytes large = testing::MakeClip(m_home, TCodec::H264, 1280, 720, "yuv420p", 1, 1);
  TParameterSets sets;
  ASSERT_TRUE(sets.AddExtradata(TCodec::H264, small.data(), small.size()));
  sets.AddAccessUnit(TCodec::H264, large.data(), large.size());
  int width = 0, height = 0;
  ASSERT_TRUE(ParseSpsSize(TCodec::H264, sets.Sps().data(), sets.Sps().size(), width, height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  const TBytes goodPps = sets.Pps();

  const TBytes emptyPps = {0, 0, 0, 1, 0x68, 0, 0, 1, 0x67};  // header-only PPS and SPS
  sets.AddAccessUnit(TCodec::H264, emptyPps.data(), emptyPps.size());
  EXPECT_EQ(sets.Pps(), goodPps);
  EXPECT_TRUE(sets.Complete(TCodec::H264));
  EXPECT_EQ(sets.TakeNotes(), TParameterSets::kEmptyPps | TParameterSets::kEmptySps);
  sets.AddAccessUnit(TCodec::H264, emptyPps.data(), emptyPps.size());
  EXPECT_EQ(sets.TakeNotes(), 0u);
  EXPECT_FALSE(TParameterSets::NoteText(TParameterSets::kEmptyPps).empty());

  // A new session of the other codec starts from nothing.
  const TBytes h265 = testing::MakeClip(m_home, TCodec::H265, 320, 180, "yuv420p", 1, 1);
  sets.AddAccessUnit(TCodec::H265, h265.data(), h265.size());
  EXPECT_TRUE(sets.Complete(TCodec::H265));
  EXPECT_FALSE(sets.Complete(TCodec::H264));
  sets.Clear();
  EXPECT_FALSE(sets.Complete(TCodec::H265));
}

// Hostile input: random bytes behind each SPS header give either false or a
// size in bounds, and nothing reads past the end.
TEST(ParameterSetsTest, HostileSpsAndExtradataAreSafe) {
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    const TCodec codec = i % 2 == 0 ? TCodec::H264 : TCodec::H265;
    TBytes bytes(1 + random() % 64);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    if (codec == TCodec::H264) {
      bytes[0] = 0x67;
    } else {
      bytes.insert(bytes.begin(), {0x42, 0x01});
    }
    int w = 0, h = 0;
    if (ParseSpsSize(codec, bytes.data(), bytes.size(), w, h)) {
      EXPECT_TRUE(w >= 1 && h >= 1 && w <= 16384 && h <= 16384);
    }
    TParameterSets sets;
    bytes[0] = 1;  // a configuration record's version
    sets.AddExtradata(codec, bytes.data(), bytes.size());
    TBytes out;
    sets.PrepareKeyframe(codec, bytes.data(), bytes.size(), out);
  }
  // Zeros without end are no exp-Golomb value.
  const TBytes zeros = {0x67, 0x64, 0x00, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int w = 0, h = 0;
  EXPECT_FALSE(ParseSpsSize(TCodec::H264, zeros.data(), zeros.size(), w, h));
}

TEST(ParameterSetsTest, EmulationPreventionBytesAreRemoved) {
  struct TCase {
    TBytes in, out;
  };
  const TCase cases[] = {
      {{0, 0, 3, 1}, {0, 0, 1}}, {{0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}}, {{0, 3, 0, 0, 3}, {0, 3, 0, 0}},
      {{0, 0, 0, 3}, {0, 0, 0}}, {{5, 0, 0, 3, 3}, {5, 0, 0, 3}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RemoveEmulationPrevention(c.in.data(), c.in.size()), c.out);
  }
}

}  // namespace
}  // namespace norvista::media
