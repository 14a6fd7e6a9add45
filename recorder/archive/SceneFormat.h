// Reading scenes back: the paths of a scene's two files, its index records,
// and the frames of its data file with their comment segments. This is what
// the scene inspector and the archive are built on; the recorder itself only
// writes scenes.
//
// A stored frame is the camera's JPEG with one comment segment put after the
// start marker: FF D8, FF FE, a big-endian length (text + 2), the metadata
// text (Windows-1251), then the rest of the camera's picture up to its end
// marker FF D9. A camera frame cut from a stream without part lengths may
// carry a few CR, LF or '-' bytes after the end marker; they belong to the
// frame.
//
// Free functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "recorder/scene/SceneKinds.h"

namespace norvista::archive {

using TBytes = std::span<const std::uint8_t>;

struct TScenePair {
  std::string dataFile;
  std::string indexFile;
  std::string baseName;  // file name without folder and extension
  TSceneKind kind = TSceneKind::Jpeg;
};
// The scene that a file of any scene kind belongs to (FILE.dat or FILE.idx,
// FILE.h264, FILE.h265 or FILE.vidx); false for another name. The two video
// kinds share their index extension: for FILE.vidx the data file is the one
// that exists (FILE.h264 when neither does).
bool ScenePairFor(std::string_view path, TScenePair& out);

struct TIndexRecord {
  TDateTime time = 0;
  std::int64_t offset = 0;
};
// A stored record: the time (a little-endian double), then the frame's offset
// in the data file (little-endian 64 bits).
constexpr std::size_t kIndexRecordSize = 16;
// Record `k` of stored records; `bytes` holds at least k + 1 of them.
TIndexRecord IndexRecordAt(TBytes bytes, std::size_t k);
// The whole index file. `partialBytes` counts the bytes of a record cut short
// at its end (not a record). False with `error` when it cannot be read.
bool ReadIndex(const std::string& path, std::vector<TIndexRecord>& records, std::size_t& partialBytes,
               std::string& error);
// Records in the stored form, one after another.
std::string EncodeIndex(const std::vector<TIndexRecord>& records);
bool WriteIndexFile(const std::string& path, const std::vector<TIndexRecord>& records, std::string& error);

// The comment segment right after the start marker of a frame at `pos`.
struct TFrameHeader {
  std::size_t segmentEnd = 0;  // offset just past the metadata text
  std::string_view metadata;   // Windows-1251
};
// True when the data at `pos` begins FF D8 FF FE with a length whose text
// lies inside the data.
bool ParseFrameHeader(TBytes data, std::size_t pos, TFrameHeader& out);

// True when the frame ends with FF D9, followed by nothing but CR, LF or '-'.
bool EndsWithEndMarker(TBytes frame);

// Where the frame that begins at `start` ends, looking no further than
// `limit`: at the first place after its comment segment where the next
// frame's header begins (FF D8 FF FE, or as much of it as there is before
// `limit`) right after an end marker; else at `limit`.
std::size_t FindFrameEnd(TBytes data, std::size_t start, std::size_t limit);

// An empty text when the frame is a complete stored frame, else what is
// wrong with it.
std::string FrameProblem(TBytes frame);

struct TFrameMetadata {
  bool hasCaption = false;
  std::vector<std::string> captionLines;  // UTF-8
  int orientation = 0;
  std::string dateTime;  // UTF-8, as written
};
// The parts of a metadata text; false when it is not one.
bool ParseMetadata(std::string_view cp1251, TFrameMetadata& out);

// Where an indexed frame lies in the data file.
struct TFrameSpan {
  bool inside = false;             // the offset lies inside the data file
  std::size_t start = 0;           // the frame's first byte
  std::size_t end = 0;             // just past its last byte
  std::size_t unindexedAfter = 0;  // bytes up to the next record's frame
};
// The next record's offset bounds a frame; the last frame runs to the data's
// end. Within that, the frame ends where a following frame that no record
// points at begins (one that was being written when recording stopped).
TFrameSpan LocateFrame(const std::vector<TIndexRecord>& records, std::size_t k, TBytes data);

struct TReindexReport {
  bool ok = false;
  std::string error;
  std::vector<TIndexRecord> records;
  // Frames whose time came from the old index (which keeps milliseconds)
  // rather than from the frame's own text (which keeps whole seconds).
  std::int64_t timesFromOldIndex = 0;
  bool incompleteTail = false;
  std::int64_t tailOffset = 0;
  std::int64_t tailBytes = 0;
  std::vector<std::string> notes;
  bool backupMade = false;
};
// Walks the data file frame by frame and builds the records; writes nothing.
// A frame's time is read from its metadata text with the regional formats,
// unless the old index has a record for the same offset within the same
// second. The walk stops at a trailing frame that is not complete.
TReindexReport RebuildIndex(const TScenePair& scene, const TFormatSettings& fs);

}  // namespace norvista::archive
