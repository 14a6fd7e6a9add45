// Hostile bytes as a scene on disk: the first two bytes say how many of the
// rest are the index file, the remainder is the data file. The inspector's
// reading and verifying must never crash and never report more frames than
// the index holds records.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/scene/SceneFormat.h"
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
  using namespace norvista::scenetool;
  if (size < 2) return 0;
  const std::size_t indexSize = std::min<std::size_t>(size - 2, (std::size_t{data[0]} << 8) | data[1]);
  static const std::string base = "/tmp/norvista-scene-fuzz-" + std::to_string(getpid());
  TScenePair pair{base + ".dat", base + ".idx", "norvista-scene-fuzz"};
  WriteAll(pair.indexFile, data + 2, indexSize);
  WriteAll(pair.dataFile, data + 2 + indexSize, size - 2 - indexSize);

  std::vector<TIndexRecord> records;
  std::size_t partial = 0;
  std::string error;
  const bool read = ReadIndex(pair.indexFile, records, partial, error);
  const TVerifyReport report = VerifyScene(pair);
  if (read && report.frames > static_cast<std::int64_t>(records.size())) __builtin_trap();
  TSceneInfo info;
  (void)ReadSceneInfo(pair, info, error);
  // Every frame header and metadata text the data file holds, wherever.
  const TBytes bytes(data + 2 + indexSize, size - 2 - indexSize);
  for (std::size_t pos = 0; pos + 1 < bytes.size(); ++pos) {
    TFrameHeader header;
    if (!ParseFrameHeader(bytes, pos, header)) continue;
    TFrameMetadata meta;
    (void)ParseMetadata(header.metadata, meta);
    const std::size_t end = FindFrameEnd(bytes, pos, bytes.size());
    if (end < pos || end > bytes.size()) __builtin_trap();
    (void)FrameProblem(bytes.subspan(pos, end - pos));
  }
  std::remove(pair.indexFile.c_str());
  std::remove(pair.dataFile.c_str());
  return 0;
}
