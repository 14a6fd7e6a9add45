// Records frames into one scene until it is killed, as the recorder does:
// pictures of a few sizes, one after another, with a caption. Used by the
// test that kills a recording process at random moments.
// Arguments: data-file index-file [clip]. With a clip (an Annex-B stream
// whose access units begin with delimiters) the scene is a video scene of
// the data file's kind, and the clip's access units are written over and
// over instead of pictures.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "recorder/media/AnnexB.h"
#include "recorder/recording/Scene.h"
#include "tests/support/JpegFixtures.h"

namespace {

struct TUnit {
  std::string bytes;
  bool keyframe = false;
};

std::vector<TUnit> AccessUnits(const std::string& path, norvista::TCodec codec) {
  std::ifstream in(path, std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  const int aud = codec == norvista::TCodec::H264 ? norvista::media::kH264Aud : norvista::media::kH265Aud;
  std::vector<std::size_t> starts;
  for (const auto& nal : norvista::media::SplitNalUnits(bytes, stream.size()))
    if (norvista::media::NalType(codec, nal) == aud) starts.push_back(nal.startCodeOffset);
  std::vector<TUnit> units;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.size();
    TUnit unit{stream.substr(starts[i], end - starts[i])};
    unit.keyframe = norvista::media::InspectAccessUnit(codec, bytes + starts[i], end - starts[i]).keyframe;
    units.push_back(std::move(unit));
  }
  return units;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  try {
    std::vector<TUnit> frames;
    norvista::TSceneKind kind = norvista::TSceneKind::Jpeg;
    if (argc == 4) {
      const auto ofData = norvista::SceneKindOfDataExtension(norvista::FileExtension(argv[1]));
      if (!ofData || *ofData == norvista::TSceneKind::Jpeg) return 2;
      kind = *ofData;
      frames = AccessUnits(argv[3], norvista::SceneKindInfo(kind).codec);
      if (frames.empty() || !frames.front().keyframe) return 2;
    } else {
      for (const std::string& jpeg :
           {norvista::testing::MakeJpeg(160, 120, 1), norvista::testing::MakeJpeg(640, 480, 2),
            norvista::testing::MakeJpeg(320, 240, 3), norvista::testing::MakeJpeg(1280, 960, 4, 95)})
        frames.push_back({jpeg, true});
    }
    norvista::TSystemClock clock;
    norvista::TScene scene(argv[1], argv[2], clock, norvista::TFormatSettings::Regional(), kind);
    if (!scene.IsOpen()) return 1;
    scene.SetCaption("Ворота 1\r\nДвор\r\n");
    // Bounded, though the test kills it long before.
    for (long i = 0; i < 10'000'000; ++i) {
      const TUnit& frame = frames[static_cast<std::size_t>(i) % frames.size()];
      if (!scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(frame.bytes.data()),
                            static_cast<std::int32_t>(frame.bytes.size()), clock.Now(), frame.keyframe))
        return 1;
    }
    return 0;
  } catch (...) {
    return 1;
  }
}
