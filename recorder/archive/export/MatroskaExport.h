// A time range of one camera as a Matroska file, through libavformat: the
// camera's JPEG frames copied as they were received (codec mjpeg, nothing
// re-encoded; the stored frame without its comment segment), each stamped
// with its recorded time (milliseconds from the first exported frame; the
// first frame's time is the file's creation time), and the recorded caption
// lines as a SubRip text track whose cues change where the recorded lines
// change. Gaps between scenes stay gaps in time (the frame before a gap
// lasts until the frame after it). Frames of one millisecond share their
// time; a frame recorded earlier than the one before it (a clock set back)
// takes the time of the one before.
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

// A cue runs from the frame where its lines first show to the frame where
// they change (or go). Once a cue has lasted this long, the next frame ends
// it and begins a new one with the same lines, so while frames come the
// muxer never holds video back long waiting for the subtitle track. A cue
// open across a gap in the recording ends at the first frame after the gap.
inline constexpr std::int64_t kMaxCueMs = 5000;

TExportResult ExportMatroska(TCameraArchive& archive, TDateTime from, TDateTime to, const std::string& outFile,
                             const TProgress& progress = {});

}  // namespace norvista::archive
