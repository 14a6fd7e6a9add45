// One scene being recorded: a data file of complete JPEG frames (each with a
// comment segment carrying its caption, orientation and time inserted after
// the start marker) and an index file of 16-byte records (frame time as a
// little-endian double, offset as a little-endian signed 64-bit).
//
// A video scene (H.264, H.265) holds access units instead, each written as
// the camera's access unit delimiter (when it has one), the recorder's SEI
// carrying the same text (recorder/media/Sei.h), then the rest of the access
// unit; its index has 24-byte records that add the record's size and a
// keyframe flag (recorder/scene/SceneKinds.h). The data file alone is a
// plain Annex-B stream a player opens.
//
// Frames are written at the tracked data size, not at the end of the file, so
// a frame whose write failed part way is overwritten by the next one and no
// index record ever points at it. A failed write and the closing of the scene
// also cut both files back to their last whole frame and record: a scene
// never ends in bytes of a frame it did not index, which a player would take
// as the tail of the last frame.
//
// While open, both files are known to the process's list of open scene files
// (OpenSceneFiles.h), which the scene remover asks before it deletes.
//
// A scene given a syncer (SetSyncer) is put on the disk by the syncer's
// thread, data before index; while a round syncs it, the records of the
// frames written meanwhile wait in memory (SceneSyncer.h). Without one the
// page cache decides when the files reach the disk.
//
// Owned by the camera's recording control and used as it is: one thread at a
// time, under the camera's stage lock. Owns its two file descriptors and a
// share of the state it has with the syncer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "common/UniqueFd.h"
#include "recorder/recording/OpenSceneFiles.h"
#include "recorder/recording/SceneSyncer.h"
#include "recorder/scene/SceneKinds.h"

namespace norvista {

class TCaptionIndexWriter;

// Where the scene whose first frame is at `t` lives:
// recordDir/camName/<t as dirFormat>/<t as "hh-mm-ss (zzz)"> with the data
// and index extensions of its kind (.dat and .idx for JPEG).
struct TScenePaths {
  std::string folder;  // without trailing "/"
  std::string dataFile;
  std::string indexFile;
};
TScenePaths ScenePathsFor(const std::string& recordDir, const std::string& camName, const std::string& dirFormat,
                          TDateTime t, TSceneKind kind = TSceneKind::Jpeg);

class TScene {
 public:
  static constexpr std::size_t kIndexRecordSize = 16;
  // Longest metadata text a comment segment can carry.
  static constexpr std::size_t kMaxMetadata = 65533;
  static constexpr int kOpenAttempts = 20;

  // Opens (creating when missing, keeping what is there) both files, takes
  // their sizes (the index's rounded down to whole records, so a record cut
  // short by an earlier failure is written over), and sets their access and modification times to now. A file
  // that cannot be opened leaves the scene unable to write.
  //
  // The scene remover removes empty folders. What keeps it from taking the
  // scene's folder away between the caller making it and this opening the
  // files is the folder lock the two share (TRecordingControl::SetFolderLock):
  // the caller holds it across both steps, the remover to remove a folder.
  // For a caller without that lock, a file that fails to open because its
  // folder is gone has the folder made again and is opened again, up to
  // kOpenAttempts times; the remover pauses only after every ten entries, so
  // nothing stops it taking the folder again in between, and after the last
  // attempt the scene stays unable to write.
  TScene(std::string dataFile, std::string indexFile, const TClock& clock,
         TFormatSettings fs = TFormatSettings::Regional(), TSceneKind kind = TSceneKind::Jpeg);
  // Cuts the files back to the last whole frame and record, then closes them.
  // Records still waiting for a round are written first, or by the round
  // when it is under way.
  ~TScene();
  TScene(const TScene&) = delete;
  TScene& operator=(const TScene&) = delete;

  bool IsOpen() const { return m_dataFd.Valid() && m_indexFd.Valid(); }
  // Puts the scene on the disk through `syncer` from now on, before the
  // first frame. The syncer syncs once the scene's folder and the folders
  // above it up to the one holding `root` (where a recording folder made for
  // this scene has its entry); with an empty or unrelated root, the scene's
  // folder and its parent. `syncer` may go before the scene.
  void SetSyncer(TSceneSyncer& syncer, const std::string& root);
  // How often a file had to be opened again because its folder had gone.
  int OpenRetries() const { return m_openRetries; }
  // True when the frame and its index record were written completely; only
  // then do the sizes advance. On a failure whatever part of the frame or of
  // its record reached the files is cut off again (and would be written over
  // by the next frame if cutting failed too). A picture shorter than 2 bytes
  // is refused.
  // A video scene takes H.264/H.265 access units (Annex-B); `keyframe` goes
  // into its index record. A JPEG scene ignores it.
  bool WriteFrame(const std::uint8_t* bytes, std::int32_t length, TDateTime time, bool keyframe = true);
  TSceneKind Kind() const { return m_kind; }

  // The titles text (lines joined with CR LF after each) and whether it is
  // recorded; the orientation number (3: turned half round, else 1).
  void SetCaption(std::string text) { m_caption = std::move(text); }
  void SetRecordCaption(bool on) { m_recordCaption = on; }
  void SetOrientation(int orientation) { m_orientation = orientation; }
  // Told of every frame before it is written, with the caption it records.
  // Null: none. Must outlive the scene.
  void SetCaptionIndex(TCaptionIndexWriter* index) { m_captionIndex = index; }

  std::int64_t DataSize() const { return m_dataSize; }
  // With the records that wait for a round.
  std::int64_t IndexSize() const { return m_indexSize; }
  TDateTime OpenTime() const { return m_openTime; }
  const std::string& DataFile() const { return m_dataFile; }
  const std::string& IndexFile() const { return m_indexFile; }

  // The metadata text of a frame, as Windows-1251 bytes. A caption that
  // would make it longer than kMaxMetadata keeps its newest lines that fit:
  // whole lines go from the front, and when not even the last line fits the
  // caption is left empty ("<Caption></Caption>").
  std::string Metadata(TDateTime time) const;

  // The bytes a frame of `length` written at `time` adds to the scene's two
  // files: the picture, its comment segment and its index record (for video:
  // the access unit, the recorder's SEI and the longer record).
  std::int64_t FrameBytes(std::int32_t length, TDateTime time) const;
  // The same for a scene still to be opened with this caption, recording
  // switch and orientation (and the regional formats).
  static std::int64_t FrameBytes(std::int32_t length, TDateTime time, const std::string& caption, bool recordCaption,
                                 int orientation, TSceneKind kind = TSceneKind::Jpeg);

 private:
  // Also gives the caption as the text records it (Windows-1251, shortened
  // to fit; empty when the caption is not recorded).
  std::string Metadata(TDateTime time, std::string* recordedCaption) const;
  // WriteFrame for the video kinds.
  bool WriteAccessUnit(const std::uint8_t* bytes, std::int32_t length, TDateTime time, bool keyframe);
  // Cuts each file that is longer than its tracked size back to that size.
  void CutToTrackedSizes();
  // Puts the frame's record (and those waiting before it) into the index,
  // or keeps it waiting while a round syncs the scene. False when the disk
  // refused: then the frames whose records did not go in are cut off.
  bool AddRecord(const std::string& record);

  std::string m_dataFile;
  std::string m_indexFile;
  TFormatSettings m_fs;
  TSceneKind m_kind = TSceneKind::Jpeg;
  // Before the descriptors, so a file leaves the list only once it is closed.
  TOpenSceneFile m_dataOpen;
  TOpenSceneFile m_indexOpen;
  TUniqueFd m_dataFd;
  TUniqueFd m_indexFd;
  std::shared_ptr<TSceneSyncState> m_sync = std::make_shared<TSceneSyncState>();
  std::int64_t m_dataSize = 0;
  std::int64_t m_indexSize = 0;
  TDateTime m_openTime = 0;
  int m_openRetries = 0;
  std::string m_caption;
  bool m_recordCaption = true;
  int m_orientation = 1;
  TCaptionIndexWriter* m_captionIndex = nullptr;
};

}  // namespace norvista
