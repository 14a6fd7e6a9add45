// Reading a camera's recordings back: where they lie (from the camera's
// settings file), which scenes and days they hold, which frame is shown at a
// time, stepping frame by frame across scene boundaries, a frame's picture
// and its recorded caption, orientation and time, and a search in the
// recorded caption lines.
//
// The archive is only read. An opened scene's index is read through a memory
// map (only whole records, which the recorder never cuts back); listing
// reads just the first and last record of each index; data files are read
// through pread, so a frame the recorder cuts back after a failed write can
// never fault the reader. No lock is taken: the camera's settings file is read
// without its lock (it is always replaced whole by a rename), and scene files
// are opened read-only.
//
// What real archives hold is tolerated: a scene being written right now (a
// reader takes in the records appended since on Refresh), an index cut short
// by a crash (a partial last record is left out; complete frames after the
// last indexed one are taken from the data file with the time of their own
// comment segment), a data file without an index (its frames are walked in
// memory, nothing is written), foreign files and empty folders (skipped).
//
// One thread at a time per object; objects on the same archive do not
// exclude one another.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "common/UniqueFd.h"
#include "recorder/archive/MappedFile.h"
#include "recorder/archive/SceneFormat.h"

namespace norvista::archive {

// Where a camera records, from its settings file.
struct TCameraSource {
  std::string settingsFile;
  std::string camName;    // the settings file's name without its extension, made safe as the camera makes it
  std::string recordDir;  // `RecordDir` with the camera file's rules applied
  std::string dirFormat;  // `RecordDirNameFormat`
  // Where the recorder keeps the camera's caption index (CaptionIndex.h);
  // empty: none is used.
  std::string captionFolder;
  std::string CameraFolder() const { return recordDir + "/" + camName; }
};
// The program folder a camera file belongs to: the folder above cfg/IPCams
// when the file lies there, else the file's own folder.
std::string ProgramFolderOf(const std::string& camFile);
// False with `error` when the file cannot be read or is not a camera file.
bool ReadCameraSource(const std::string& camFile, TCameraSource& out, std::string& error);

struct TSceneEntry {
  TScenePair files;
  TDateTime firstTime = 0;
  TDateTime lastTime = 0;
  std::int64_t frames = 0;
  bool hasIndex = true;  // false: walked from the data file in memory
};

// The JPEG scenes are the ones the player, the export, the search and the web
// access read frames from. H.264/H.265 scenes are listed apart (their kind in
// `files.kind`), so a reader of JPEG frames never takes a video index's
// records for its own; they are shown and counted, not played, for now.
struct TListing {
  std::vector<TSceneEntry> scenes;       // JPEG, by the time of their first frame
  std::vector<TSceneEntry> videoScenes;  // H.264/H.265, by the time of their first frame
  std::vector<std::string> foreign;      // files below the folder that are no scene
};
// Every scene below the camera's folder, at any depth up to kMaxDepth (so
// scenes recorded under an earlier day-folder format are found too). Scenes
// without a frame yet (just opened) are left out until they have one.
inline constexpr int kMaxDepth = 8;
TListing ListScenes(const std::string& cameraFolder, const TFormatSettings& fs);
// The days (at midnight) on which the scenes hold frames, ascending.
std::vector<TDateTime> RecordedDays(const std::vector<TSceneEntry>& scenes);

// A frame as read back.
struct TArchiveFrame {
  TDateTime time = 0;          // from the index (milliseconds)
  std::string stored;          // the frame as stored, comment segment included
  std::size_t commentEnd = 0;  // just past the comment segment in `stored`
  TFrameMetadata metadata;
  // The camera's JPEG as it was received: the stored frame without the
  // comment segment.
  std::string CameraJpeg() const;
};

// One scene, opened for reading.
class TSceneReader {
 public:
  // False for a scene of a video kind: it reads JPEG frames.
  bool Open(const TScenePair& scene, const TFormatSettings& fs, std::string& error);
  // Takes in what the recorder appended since; true when frames were added.
  bool Refresh();

  std::int64_t Frames() const { return static_cast<std::int64_t>(m_records.size()); }
  TDateTime Time(std::int64_t k) const { return m_records[static_cast<std::size_t>(k)].time; }
  // Frames whose time came from their comment segment: the data file has no
  // index, or its index ends before the data does.
  std::int64_t UnindexedFrames() const { return Frames() - m_indexed; }
  // The last frame at or before `t`, -1 when all are later.
  std::int64_t FrameAtOrBefore(TDateTime t) const;
  // The first frame at or after `t`, Frames() when all are earlier.
  std::int64_t FrameAtOrAfter(TDateTime t) const;

  bool ReadFrame(std::int64_t k, TArchiveFrame& out, std::string& error) const;
  // Only the comment segment: cheaper when the picture is not wanted.
  bool ReadMetadata(std::int64_t k, TFrameMetadata& out) const;

 private:
  // Bytes [begin, end) of the data file; fewer when the file is shorter.
  bool ReadData(std::uint64_t begin, std::uint64_t end, std::string& out) const;
  // Frame k's bytes, without any bytes of an unindexed frame after it.
  bool ReadStored(std::int64_t k, std::string& out) const;
  // Complete frames after the last known one, timed by their comment segment.
  void WalkTail();

  TScenePair m_files;
  TFormatSettings m_fs;
  TUniqueFd m_data;
  std::vector<TIndexRecord> m_records;
  std::int64_t m_indexed = 0;  // records that came from the index file
  std::uint64_t m_dataSize = 0;
  // Where the walked tail stopped: the end of the last complete frame.
  std::uint64_t m_walkedEnd = 0;
};

// A frame of a camera's archive: scene number in the listing and frame number
// in the scene.
struct TFramePos {
  std::size_t scene = 0;
  std::int64_t frame = -1;
  bool Valid() const { return frame >= 0; }
  friend bool operator==(const TFramePos&, const TFramePos&) = default;
};

// Called now and then during long walks; false asks to stop.
using TProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

class TCameraArchive {
 public:
  explicit TCameraArchive(TCameraSource source, TFormatSettings fs = TFormatSettings::Regional());

  const TCameraSource& Source() const { return m_source; }
  const TFormatSettings& Format() const { return m_fs; }
  // Lists the folder again and lets go of the opened scenes.
  void Rescan();
  const TListing& Listing() const { return m_listing; }
  const std::vector<TSceneEntry>& Scenes() const { return m_listing.scenes; }
  std::vector<TDateTime> Days() const { return RecordedDays(m_listing.scenes); }
  // The H.264/H.265 scenes and their days, which the frame readers above
  // leave out.
  const std::vector<TSceneEntry>& VideoScenes() const { return m_listing.videoScenes; }
  std::vector<TDateTime> VideoDays() const { return RecordedDays(m_listing.videoScenes); }

  // The frame shown at `t`: the last one at or before it; when `t` lies
  // before the first frame, invalid.
  TFramePos FrameAtOrBefore(TDateTime t);
  // The first frame at or after `t`; invalid when there is none.
  TFramePos FrameAtOrAfter(TDateTime t);
  // `delta` frames on (or back), across scene boundaries; invalid past
  // either end. The last scene is refreshed when stepping past its end, so
  // a scene being recorded is followed; a scene begun after the listing
  // appears after Rescan. A scene that can no longer be read is passed over.
  TFramePos Step(TFramePos pos, std::int64_t delta);
  // First frame of the next or the previous scene; invalid when none.
  TFramePos NextScene(TFramePos pos);
  TFramePos PreviousScene(TFramePos pos);

  TDateTime TimeOf(TFramePos pos);
  bool ReadFrame(TFramePos pos, TArchiveFrame& out, std::string& error);
  bool ReadMetadata(TFramePos pos, TFrameMetadata& out);

  // Visits the frames with times in [from, to] in order; `visit` answers
  // false to stop. Frames are counted for `progress` against the listing's
  // frame counts. False when stopped by `visit` or `progress`.
  bool ForEachFrame(TDateTime from, TDateTime to, const std::function<bool(TFramePos, TDateTime)>& visit,
                    const TProgress& progress = {});
  // Frames in [from, to] by the listing's counts (an estimate for progress).
  std::int64_t CountFrames(TDateTime from, TDateTime to) const;

  // The opened scene (opened on first use); null when it cannot be read.
  TSceneReader* Reader(std::size_t scene);

 private:
  TCameraSource m_source;
  TFormatSettings m_fs;
  TListing m_listing;
  std::map<std::size_t, std::unique_ptr<TSceneReader>> m_readers;
};

// A place where a recorded caption line holding the searched text appears:
// the first frame that shows it after a frame that did not.
//
// A day with a caption index is answered from it: the index tells which
// caption each frame from its first line on shows, and the scene indexes
// tell which of those frames are still there. The frames of a day before
// its index's first line, and every day without an index, are read one by
// one (each frame's comment segment).
struct TSearchHit {
  TDateTime time = 0;
  std::string line;  // UTF-8
  TFramePos pos;
};
// Searches the caption lines recorded in the frames of [from, to] for `text`
// (UTF-8; Latin and Cyrillic letters match either case). False when stopped.
bool SearchCaptions(TCameraArchive& archive, const std::string& text, TDateTime from, TDateTime to,
                    std::vector<TSearchHit>& hits, const TProgress& progress = {});

// How an export ended.
enum class TExportStatus { Done, NoFrames, Cancelled, Failed };
struct TExportResult {
  TExportStatus status = TExportStatus::Failed;
  std::string error;
  std::int64_t frames = 0;
  std::int64_t cues = 0;  // subtitle cues (Matroska only)
};

// The frames of [from, to] as JPEG files in the new folder `outDir`, each
// named by its time (yyyy-mm-dd_hh-mm-ss_zzz.jpg; "_2", "_3" ... for frames
// of the same millisecond), each the frame as stored (its comment segment,
// with caption, orientation and time, kept; picture readers skip it). The
// files go into a folder beside `outDir` that takes its name only when all
// are written; `outDir` must not exist yet.
TExportResult ExportJpegFolder(TCameraArchive& archive, TDateTime from, TDateTime to, const std::string& outDir,
                               const TProgress& progress = {});

// A file name beside `target` for writing it under before it is complete.
std::string TemporaryNameBeside(const std::string& target);

}  // namespace norvista::archive
