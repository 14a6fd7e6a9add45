// The caption index: for each camera and day, the places where the recorded
// titles change, so that a search in the titles reads one small file instead
// of every frame's comment segment.
//
// Where: <program folder>/captions/<camera name>/<yyyy-mm-dd>.txt. Beside the
// settings, not in the recording folder: the scene remover measures and
// empties the camera's recording folder and the archive listing takes every
// other file there for a foreign one; the index is not a scene. The remover
// removes a day's file once no scene holds frames of that day (the
// recording's SceneRemover.h), and a camera rename moves the folder. One file
// per local day of the frames' times.
//
// What: one line per change, "<ms>\t<caption>\n": the frame's time as whole
// milliseconds since 1899-12-30 (the scene index's time, rounded), then the
// caption as the frame recorded it (Windows-1251, its lines joined by CR LF,
// with "\" written "\\", CR "\r" and LF "\n"). A line is written when a frame
// is about to be written whose recorded caption differs from the one noted
// before, and for the first frame a recorder writes on a day; a frame
// recorded without titles counts as an empty caption. So every frame of the
// day from the file's first line on shows the caption of the last line at or
// before its time. A line written for a frame that then failed to be written
// is harmless: it covers no frame.
//
// A line without its end (a crash in the middle of writing it, or a reader
// meeting it while it is written) is no line; nor is anything that does not
// parse.
//
// Free functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"

namespace norvista::archive {

// The folder of a camera's caption index files.
std::string CaptionIndexFolder(const std::string& programFolder, const std::string& camName);
// The file for the local day of `day` (any time of that day).
std::string CaptionIndexFile(const std::string& captionFolder, TDateTime day);
// The day a frame's time belongs to, in whole milliseconds of its midnight:
// the same rounding the index lines use, so a frame never falls between days.
std::int64_t CaptionDayMs(std::int64_t frameMs);

// One line of the file, with its end.
std::string EncodeCaptionChange(std::int64_t ms, std::string_view cp1251Caption);

struct TCaptionChange {
  std::int64_t ms = 0;
  std::vector<std::string> lines;  // UTF-8, as the frame's comment segment gives them
};
// The changes in the file's text, in the order written; lines that are not
// whole or do not parse are left out.
std::vector<TCaptionChange> ParseCaptionIndex(std::string_view text);
// False when the file does not exist or cannot be read.
bool ReadCaptionIndex(const std::string& path, std::vector<TCaptionChange>& out);

}  // namespace norvista::archive
