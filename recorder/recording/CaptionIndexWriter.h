// Keeps a camera's caption index (recorder/archive/CaptionIndex.h): one line
// per change of the recorded titles, so a search in the titles need not read
// every frame.
//
// The scene tells it of every frame it is about to write. Comparing the
// caption with the one noted before is all a frame costs; a line is appended
// (one write) only when it differs, and for the first frame of a day. A day's
// file is begun only while titles are recorded; once begun it also notes the
// titles going off (an empty caption), so it never claims a caption frames
// did not carry. A failed write never stops recording: the day's file is
// removed (a search then reads that day's frames, as for a day without a
// file), the failure is written to the camera log once, and the next change
// begins a file again.
//
// Owned by the camera's recording control and used under the same rules:
// one thread at a time. Owns the open day file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "common/UniqueFd.h"

namespace norvista {

// A camera renamed takes its caption index along: the files of
// captions/<oldName> move to captions/<newName>, and the old folder goes once
// empty. Where the new folder already has a day's file (the camera recorded
// under its new name before this ran), that one stays and the old one goes:
// the lines of the old file describe scenes of the old recording folder,
// which the renamed camera no longer reads. Any thread; nothing when the
// names are equal or the old folder does not exist.
void MoveCaptionIndex(const std::string& programFolder, const std::string& oldName, const std::string& newName);

class TCaptionIndexWriter {
 public:
  using TLog = std::function<void(std::string_view)>;
  explicit TCaptionIndexWriter(TLog log = {}) : m_log(std::move(log)) {}

  // The program folder and the camera's name; a change starts over.
  void SetCamera(const std::string& programFolder, const std::string& camName);
  const std::string& Folder() const { return m_folder; }

  // A frame is about to be written at `time` with `cp1251Caption`, the
  // caption as the frame records it (empty when `captionRecorded` is false).
  void FrameWriting(TDateTime time, bool captionRecorded, std::string_view cp1251Caption);

 private:
  bool OpenDay();
  void Fail(const std::string& why);

  TLog m_log;
  std::string m_folder;
  std::string m_path;
  TUniqueFd m_fd;
  std::int64_t m_dayMs = INT64_MIN;
  bool m_dayLooked = false;  // whether the day's file was looked for
  bool m_noted = false;      // whether m_last holds the caption last noted
  bool m_failed = false;     // the last write failed; no retry before a change
  bool m_errorLogged = false;
  std::string m_last;
};

}  // namespace norvista
