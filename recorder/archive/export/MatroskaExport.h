// A time range of one camera as a Matroska file, through libavformat: the
// camera's JPEG frames copied as they were received (codec mjpeg, nothing
// re-encoded; the stored frame without its comment segment), each stamped
// with its recorded time (milliseconds from the first exported frame; the
// first frame's time is the file's creation time), and the recorded caption
// lines as a SubRip text track whose cues change where the recorded lines
// change. Gaps between scenes stay gaps in time.
//
// The file is written under a temporary name beside `outFile` and renamed
// to it only when complete: a cancelled or failed export leaves nothing
// under the chosen name (and an existing file there untouched).
//
// The only place that uses libav; free function, any thread (one export per
// archive object at a time).
#pragma once

#include <string>

#include "recorder/archive/Archive.h"

namespace norvista::archive {

// A cue lasts at most this long; a caption shown longer is carried on by
// further cues with the same text, so the muxer never waits long for the
// subtitle track.
inline constexpr std::int64_t kMaxCueMs = 5000;

TExportResult ExportMatroska(TCameraArchive& archive, TDateTime from, TDateTime to, const std::string& outFile,
                             const TProgress& progress = {});

}  // namespace norvista::archive
