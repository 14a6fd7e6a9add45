// Hostile bytes as an H.264 or H.265 scene on disk: the first byte picks the
// codec, the next two say how many of the rest are the .vidx index file, the
// remainder is the data file. Reading, verifying and rebuilding the index
// must never crash; a rebuilt record never lies outside the data, records
// follow one another, and every NAL unit goes through the SEI parser.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "recorder/archive/VideoSceneFormat.h"
#include "recorder/media/AnnexB.h"
#include "recorder/media/Sei.h"
#include "tools/scene/SceneTool.h"

namespace {

void WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvista;
  using namespace norvista::archive;
  if (size < 3) return 0;
  const TSceneKind kind = (data[0] & 1) != 0 ? TSceneKind::H265 : TSceneKind::H264;
  const TCodec codec = SceneKindInfo(kind).codec;
  const std::size_t indexSize = std::min<std::size_t>(size - 3, (std::size_t{data[1]} << 8) | data[2]);
  const std::uint8_t* sceneData = data + 3 + indexSize;
  const std::size_t dataSize = size - 3 - indexSize;
  static const std::string base = "/tmp/norvista-video-scene-fuzz-" + std::to_string(getpid());
  TScenePair pair;
  pair.kind = kind;
  pair.dataFile = base + std::string(SceneKindInfo(kind).dataExtension);
  pair.indexFile = base + ".vidx";
  pair.baseName = "norvista-video-scene-fuzz";
  WriteAll(pair.indexFile, data + 3, indexSize);
  WriteAll(pair.dataFile, sceneData, dataSize);

  const scenetool::TVerifyReport report = scenetool::VerifyScene(pair);
  if (report.frames != static_cast<std::int64_t>(indexSize / kVideoIndexRecordSize)) __builtin_trap();
  scenetool::TSceneInfo info;
  std::string error;
  (void)scenetool::ReadSceneInfo(pair, info, error);

  const TVideoReindexReport rebuilt = RebuildVideoIndex(pair, TFormatSettings::Regional());
  std::uint64_t end = 0;
  for (const TVideoIndexRecord& record : rebuilt.records) {
    if (record.offset < 0 || static_cast<std::uint64_t>(record.offset) < end) __builtin_trap();
    end = static_cast<std::uint64_t>(record.offset) + record.size;
    if (end > dataSize) __builtin_trap();
  }
  if (rebuilt.incompleteTail &&
      (rebuilt.tailOffset < 0 ||
       static_cast<std::uint64_t>(rebuilt.tailOffset) + static_cast<std::uint64_t>(rebuilt.tailBytes) > dataSize))
    __builtin_trap();

  std::string text;
  for (const media::TNalUnit& nal : media::SplitNalUnits(sceneData, dataSize))
    if (media::ParseRecorderSei(codec, nal, text) && text.size() >= nal.size) __builtin_trap();
  std::remove(pair.indexFile.c_str());
  std::remove(pair.dataFile.c_str());
  return 0;
}
