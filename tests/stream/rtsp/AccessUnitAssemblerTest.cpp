#include "recorder/media/AccessUnitAssembler.h"

#include <gtest/gtest.h>

#include "recorder/media/AnnexB.h"
#include "tests/stream/rtsp/RawClips.h"
#include "tests/support/ChildProcess.h"

namespace norvista::media {
namespace {

using testing::TBytes;

struct TPiece {
  TBytes bytes;
  std::int64_t time = TAccessUnitAssembler::kNoTime;
};

enum class TTimes { Rising, JumpingAndBack, StandingStill, None };

// What a depacketizer hands out for a clip: each NAL unit behind a start
// code, large ones in fragments of 100 bytes (the later ones without a start
// code), with the RTP time of the picture they belong to. With `repeatSets`
// the parameter sets are repeated before every further slice of a keyframe,
// as some servers send them. Also gives each picture's slices.
std::vector<TPiece> Depacketize(TCodec codec, const TBytes& clip, TTimes times, bool repeatSets,
                                std::vector<std::vector<TBytes>>& pictures) {
  const std::vector<TNalUnit> nals = SplitNalUnits(clip.data(), clip.size());
  // The picture each NAL unit belongs to: the one whose slices follow it.
  std::vector<int> pictureOf(nals.size());
  std::vector<TBytes> sets;
  int picture = 0;
  bool hadSlices = false;
  for (std::size_t i = 0; i < nals.size(); ++i) {
    const bool vcl = IsVcl(codec, NalType(codec, nals[i]));
    const bool first = vcl && (nals[i].data[codec == TCodec::H265 ? 2 : 1] & 0x80) != 0;
    if (hadSlices && (!vcl || first)) {
      ++picture;
      hadSlices = false;
    }
    pictureOf[i] = picture;
    if (vcl) {
      hadSlices = true;
      pictures.resize(static_cast<std::size_t>(picture) + 1);
      pictures.back().emplace_back(nals[i].data, nals[i].data + nals[i].size);
    }
  }
  auto timeOf = [&](int p) -> std::int64_t {
    switch (times) {
      case TTimes::Rising:
        return 90'000 + p * 3600;
      case TTimes::JumpingAndBack:
        return (p % 3 == 0 ? 4'000'000'000 : 0) + p * 3600;
      case TTimes::StandingStill:
        return 12'345;
      case TTimes::None:
        break;
    }
    return TAccessUnitAssembler::kNoTime;
  };
  std::vector<TPiece> pieces;
  auto put = [&](const std::uint8_t* data, std::size_t size, std::int64_t time) {
    for (std::size_t at = 0; at < size; at += 100) {
      TPiece piece{{}, time};
      if (at == 0) piece.bytes = {0, 0, 0, 1};
      piece.bytes.insert(piece.bytes.end(), data + at, data + std::min(size, at + 100));
      pieces.push_back(std::move(piece));
    }
  };
  for (std::size_t i = 0; i < nals.size(); ++i) {
    const int type = NalType(codec, nals[i]);
    if (IsParameterSetType(codec, type)) {
      if (i == 0 || !IsParameterSetType(codec, NalType(codec, nals[i - 1]))) sets.clear();
      sets.emplace_back(nals[i].data, nals[i].data + nals[i].size);
    }
    const bool laterKeySlice = IsKeyframeType(codec, type) && i > 0 && IsVcl(codec, NalType(codec, nals[i - 1]));
    if (repeatSets && laterKeySlice) {
      for (const TBytes& set : sets) put(set.data(), set.size(), timeOf(pictureOf[i]));
    }
    put(nals[i].data, nals[i].size, timeOf(pictureOf[i]));
  }
  return pieces;
}

class AccessUnitAssemblerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TChildProcess::Available("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
  }
  testing::TTempHome m_home;
};

// Every unit put together holds exactly one picture's slices, in order,
// and every byte handed in comes out once: for both codecs, pictures of two
// slices cut into fragments, whatever the RTP times do.
TEST_F(AccessUnitAssemblerTest, OnePicturePerUnitWhateverTheTimes) {
  struct TCase {
    TCodec codec;
    TTimes times;
    bool repeatSets;
  };
  const TCase cases[] = {
      {TCodec::H264, TTimes::Rising, false},         {TCodec::H264, TTimes::Rising, true},
      {TCodec::H264, TTimes::JumpingAndBack, true},  {TCodec::H264, TTimes::StandingStill, true},
      {TCodec::H264, TTimes::None, false},           {TCodec::H265, TTimes::Rising, true},
      {TCodec::H265, TTimes::JumpingAndBack, false}, {TCodec::H265, TTimes::StandingStill, true},
      {TCodec::H265, TTimes::None, false},
  };
  const TBytes h264 = testing::MakeClip(m_home, TCodec::H264, 320, 240, "yuv420p", 12, 4, "slices=2");
  const TBytes h265 = testing::MakeClip(m_home, TCodec::H265, 320, 240, "yuv420p", 12, 4, "slices=2");
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(CodecName(c.codec)) + " times " + std::to_string(static_cast<int>(c.times)) +
                 (c.repeatSets ? " sets repeated" : ""));
    std::vector<std::vector<TBytes>> pictures;
    const std::vector<TPiece> pieces =
        Depacketize(c.codec, c.codec == TCodec::H264 ? h264 : h265, c.times, c.repeatSets, pictures);
    ASSERT_EQ(pictures.size(), 12u);
    ASSERT_EQ(pictures[0].size(), 2u);  // two slices a picture, so the cut between them is tried
    TAccessUnitAssembler assembler;
    assembler.Reset(c.codec);
    std::vector<TBytes> units;
    TBytes in;
    for (const TPiece& piece : pieces) {
      in.insert(in.end(), piece.bytes.begin(), piece.bytes.end());
      if (assembler.Add(piece.bytes.data(), piece.bytes.size(), piece.time)) units.push_back(assembler.Completed());
    }
    ASSERT_TRUE(assembler.Flush());
    units.push_back(assembler.Completed());
    EXPECT_FALSE(assembler.Flush());

    TBytes out;
    for (const TBytes& unit : units) out.insert(out.end(), unit.begin(), unit.end());
    EXPECT_EQ(out, in);
    ASSERT_EQ(units.size(), pictures.size());
    for (std::size_t u = 0; u < units.size(); ++u) {
      std::vector<TBytes> slices;
      for (const TNalUnit& nal : SplitNalUnits(units[u].data(), units[u].size())) {
        if (IsVcl(c.codec, NalType(c.codec, nal))) slices.emplace_back(nal.data, nal.data + nal.size);
      }
      EXPECT_EQ(slices, pictures[u]) << "unit " << u;
    }
  }
}

}  // namespace
}  // namespace norvista::media
