// The scene inspector's commands, as functions the program and the tests
// call: what a scene holds (info), whether every indexed frame is complete
// (verify), frames as JPEG files (extract), and a new index built from the
// data file (reindex) for a scene whose index was lost or cut short; on a
// camera's whole archive, export and search (ArchiveCommands.h). Info,
// verify and reindex take H.264/H.265 scenes too (VideoSceneFormat.h).
//
// Frame numbers count from 0, as the index records do.
//
// Free functions, any thread; each call reads the scene as it is at that
// moment (a scene still being recorded may grow meanwhile).
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/FormatSettings.h"
#include "recorder/archive/VideoSceneFormat.h"
#include "tools/scene/SceneFormat.h"

namespace norvista::scenetool {

struct TSceneInfo {
  std::int64_t frames = 0;
  std::size_t partialIndexBytes = 0;
  TDateTime firstTime = 0;
  TDateTime lastTime = 0;
  std::uint64_t dataSize = 0;
  bool hasCaption = false;  // of the first frame
  std::vector<std::string> captionLines;
  TSceneKind kind = TSceneKind::Jpeg;
  std::int64_t keyframes = 0;  // video only
};
bool ReadSceneInfo(const TScenePair& scene, TSceneInfo& out, std::string& error);

struct TVerifyReport {
  std::int64_t frames = 0;
  // What makes an indexed frame unreadable; empty when all are complete.
  std::vector<std::string> problems;
  // What a crash or a full disk leaves and a player does not mind: bytes of
  // a frame that was being written when recording stopped, a record cut
  // short at the end of the index.
  std::vector<std::string> notes;
  bool Ok() const { return problems.empty(); }
};
TVerifyReport VerifyScene(const TScenePair& scene);

// The same, then writes the new index; an existing one is kept as .idx.bak.
TReindexReport ReindexScene(const TScenePair& scene, const TFormatSettings& fs);
// For a video scene: the index rebuilt from the records' SEIs; an existing
// one is kept as .vidx.bak.
TVideoReindexReport ReindexVideoScene(const TScenePair& scene, const TFormatSettings& fs);

struct TExtractReport {
  bool ok = false;
  std::string error;
  std::vector<std::string> files;
  std::vector<std::string> problems;  // frames left out
};
// Frames first..last (last is cut to the last frame) as standalone JPEG
// files "<scene name>_<number>.jpg" in `outDir`, made when missing. The
// comment segment stays in them; JPEG readers skip it.
TExtractReport ExtractFrames(const TScenePair& scene, std::int64_t first, std::int64_t last, const std::string& outDir);

// The program: args without the program name. Exit code 0 when all went
// well, 1 when the scene has problems or an operation failed, 2 for wrong
// arguments, 3 when `cancel` turned true during an export or a search.
int RunSceneTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::atomic<bool>* cancel = nullptr);
std::string SceneToolUsage();

}  // namespace norvista::scenetool
