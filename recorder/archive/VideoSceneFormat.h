// Reading H.264/H.265 scenes back: their index records and the records of
// their data file. A record is one access unit as the recorder stored it:
// the camera's access unit delimiter (when it sent one), the recorder's SEI
// carrying the frame's metadata text (recorder/media/Sei.h), then the rest of
// the camera's access unit. Records lie back to back; the index (.vidx) has
// one 24-byte record per frame: time (double), offset (int64), size of the
// whole record (uint32) and flags (uint32, bit 0: keyframe), little-endian.
//
// Because every record begins with the recorder's SEI, the data file alone
// says where each frame begins and when it was taken, and an index can be
// rebuilt from it. Where a record ends is where the next begins; the last
// one runs to the data's end.
//
// Free functions, any thread; any bytes are safe input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "recorder/archive/SceneFormat.h"
#include "recorder/media/Codec.h"
#include "recorder/scene/SceneKinds.h"

namespace norvista::archive {

struct TVideoIndexRecord {
  TDateTime time = 0;
  std::int64_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
  bool Keyframe() const { return (flags & kVideoRecordKeyframe) != 0; }
};
// Record `k` of stored records; `bytes` holds at least k + 1 of them.
TVideoIndexRecord VideoIndexRecordAt(TBytes bytes, std::size_t k);
// The whole index file. `partialBytes` counts the bytes of a record cut short
// at its end. False with `error` when it cannot be read.
bool ReadVideoIndex(const std::string& path, std::vector<TVideoIndexRecord>& records, std::size_t& partialBytes,
                    std::string& error);
std::string EncodeVideoIndex(const std::vector<TVideoIndexRecord>& records);
bool WriteVideoIndexFile(const std::string& path, const std::vector<TVideoIndexRecord>& records, std::string& error);

// What one stored record holds.
struct TVideoRecordView {
  bool startsWithStartCode = false;
  // The recorder's SEI is its first NAL unit, or the one right after the
  // access unit delimiter that opens it.
  bool hasRecorderSei = false;
  std::string metadata;  // the SEI's text, Windows-1251
  bool hasVcl = false;
  bool keyframe = false;  // a slice of a keyframe type
};
TVideoRecordView InspectVideoRecord(TCodec codec, TBytes record);

// Where a record that begins `bytes` ends: at the first NAL unit after a
// slice that only opens an access unit (a delimiter, an SEI, a parameter
// set): the start of a frame whose own SEI was not written whole. Else at
// the end of `bytes`.
std::size_t VideoRecordLength(TCodec codec, TBytes bytes);

// Where the records of a data file begin, in order: at each recorder SEI, or
// at the access unit delimiter right before one.
std::vector<std::size_t> FindVideoRecordStarts(TCodec codec, TBytes data);

struct TVideoReindexReport {
  bool ok = false;
  std::string error;
  std::vector<TVideoIndexRecord> records;
  // Frames whose time came from the old index (which keeps milliseconds)
  // rather than from the SEI's text (which keeps whole seconds).
  std::int64_t timesFromOldIndex = 0;
  bool incompleteTail = false;
  std::int64_t tailOffset = 0;
  std::int64_t tailBytes = 0;
  std::vector<std::string> notes;
  bool backupMade = false;
};
// The records of `data` (a whole data file), timed by their SEI's text read
// with the regional formats, unless `old` (the old index, may be empty) has a
// record at the same offset within the same second. The last record is left
// out as an incomplete tail when it holds no coded slice, or when the old
// index knew it longer; a record is cut where VideoRecordLength ends it.
TVideoReindexReport WalkVideoRecords(TCodec codec, TBytes data, const std::vector<TVideoIndexRecord>& old,
                                     const TFormatSettings& fs);
// The same over the scene's files (its index, when readable, as the old
// one); writes nothing.
TVideoReindexReport RebuildVideoIndex(const TScenePair& scene, const TFormatSettings& fs);

}  // namespace norvista::archive
