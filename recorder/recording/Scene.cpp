#include "recorder/recording/Scene.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/DiskWriteLog.h"
#include "common/FilesUtils.h"
#include "recorder/media/AnnexB.h"
#include "recorder/media/Sei.h"
#include "recorder/recording/CaptionIndexWriter.h"

namespace norvista {

namespace {

constexpr std::string_view kCaptionOpen = "<Caption>";
constexpr std::string_view kCaptionClose = "</Caption>";
constexpr std::string_view kLineBreak = "\r\n";

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Opens one scene file for reading and writing, creating it and keeping what
// is there. The scene remover takes empty folders away; under the folder lock
// the caller shares with it, never between the folder being made and the file
// being opened. Without that lock it may: then the folder is made again and
// the file opened again, a bounded number of times. Returns the descriptor or
// -1; `retries` counts the files opened again.
int OpenSceneFile(const std::string& path, int& retries) {
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt < TScene::kOpenAttempts; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != ENOENT || folder.empty()) return fd;
    ++retries;
    // Mostly only the scene's own folder went; when its parents went too,
    // the whole path is made again.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) ForceFolders(folder);
  }
  return -1;
}

std::int64_t SizeOf(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Writes every byte of the pieces at `offset`, going on after short writes.
bool WriteAllAt(int fd, iovec* pieces, int count, std::int64_t offset) {
  while (count > 0) {
    const ssize_t written = ::pwritev(fd, pieces, count, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    offset += written;
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return true;
}

// Cuts the file behind `fd` back to `size` when it is longer.
void CutBack(int fd, const std::string& path, std::int64_t size) {
  if (fd < 0 || SizeOf(fd) <= size) return;
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0 && errno == EINTR) {
  }
  if (TDiskWriteLog::Active()) TDiskWriteLog::Note(TDiskWriteLog::TOp::Cut, path, size);
}

// The bytes of `pieces` as one string, for the write log.
std::string Joined(const iovec* pieces, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  return bytes;
}

// The folders whose entries a new scene in `folder` needs on the disk: the
// folder itself, then each one above it up to the folder that holds `root`.
std::vector<std::string> FoldersToSync(const std::string& folder, const std::string& root) {
  std::vector<std::string> folders{folder};
  const bool under = !root.empty() && folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
                     folder[root.size()] == '/';
  const std::string stop = under ? FolderOf(root) : FolderOf(folder);
  for (std::string above = FolderOf(folder); !above.empty() && above.size() >= stop.size(); above = FolderOf(above)) {
    folders.push_back(above);
    if (above == stop) break;
  }
  return folders;
}

void StoreLittleEndian64(std::uint64_t value, std::uint8_t* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void StoreLittleEndian32(std::uint32_t value, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TScenePaths ScenePathsFor(const std::string& recordDir, const std::string& camName, const std::string& dirFormat,
                          TDateTime t, TSceneKind kind) {
  const TFormatSettings fs = TFormatSettings::Regional();
  TScenePaths paths;
  paths.folder = recordDir + "/" + camName + "/" + FormatDateTime(dirFormat, t, fs);
  const std::string base = paths.folder + "/" + FormatDateTime("hh-mm-ss (zzz)", t, fs);
  const TSceneKindInfo& info = SceneKindInfo(kind);
  paths.dataFile = base + std::string(info.dataExtension);
  paths.indexFile = base + std::string(info.indexExtension);
  return paths;
}

TScene::TScene(std::string dataFile, std::string indexFile, const TClock& clock, TFormatSettings fs, TSceneKind kind)
    : m_dataFile(std::move(dataFile)), m_indexFile(std::move(indexFile)), m_fs(std::move(fs)), m_kind(kind) {
  m_dataFd = TUniqueFd(OpenSceneFile(m_dataFile, m_openRetries));
  m_indexFd = TUniqueFd(OpenSceneFile(m_indexFile, m_openRetries));
  m_dataOpen = TOpenSceneFile(m_dataFd.Get());
  m_indexOpen = TOpenSceneFile(m_indexFd.Get());
  m_dataSize = SizeOf(m_dataFd.Get());
  // A record cut short by an earlier failure is written over, so that every
  // record stays on its place (16 bytes apart for JPEG, 24 for video).
  const std::int64_t indexBytes = SizeOf(m_indexFd.Get());
  m_indexSize = indexBytes - indexBytes % static_cast<std::int64_t>(SceneKindInfo(m_kind).indexRecordSize);
  m_sync->dataFile = m_dataFile;
  m_sync->indexFile = m_indexFile;
  {
    TMutexLock lock(m_sync->mutex);
    m_sync->indexWritten = m_indexSize;
  }
  m_openTime = clock.Now();

  long nanoseconds = 0;
  const std::time_t seconds = UnixFromLocalDateTime(m_openTime, &nanoseconds);
  const std::array<timespec, 2> times{timespec{seconds, nanoseconds}, timespec{seconds, nanoseconds}};
  for (const TUniqueFd* file : {&m_dataFd, &m_indexFd}) {
    if (file->Valid()) ::futimens(file->Get(), times.data());
  }
}

TScene::~TScene() {
  TMutexLock lock(m_sync->mutex);
  // While a round syncs the scene, the round writes the waiting records when
  // it ends; else they go in now (left by a round whose write failed).
  if (!m_sync->holding && !m_sync->pending.empty()) {
    if (!AppendIndexRecords(*m_sync, m_indexFd.Get(), m_sync->pending)) {
      m_dataSize = m_sync->pendingFrom;
      m_indexSize = m_sync->indexWritten;
    }
    m_sync->pending.clear();
  }
  CutToTrackedSizes();
  m_sync->closed = true;
}

void TScene::SetSyncer(TSceneSyncer& syncer, const std::string& root) {
  m_sync->dataFd = TUniqueFd(m_dataFd.Valid() ? ::fcntl(m_dataFd.Get(), F_DUPFD_CLOEXEC, 0) : -1);
  m_sync->indexFd = TUniqueFd(m_indexFd.Valid() ? ::fcntl(m_indexFd.Get(), F_DUPFD_CLOEXEC, 0) : -1);
  if (!m_sync->dataFd.Valid() || !m_sync->indexFd.Valid()) return;
  m_sync->folders = FoldersToSync(FolderOf(m_dataFile), root);
  {
    TMutexLock lock(m_sync->mutex);
    m_sync->dirty = true;
  }
  syncer.Add(m_sync);
}

void TScene::CutToTrackedSizes() {
  CutBack(m_dataFd.Get(), m_dataFile, m_dataSize);
  CutBack(m_indexFd.Get(), m_indexFile, m_indexSize);
}

bool TScene::AddRecord(const std::string& record) {
  TMutexLock lock(m_sync->mutex);
  m_sync->dirty = true;
  if (m_sync->holding) {
    if (m_sync->pending.empty()) m_sync->pendingFrom = m_dataSize;
    m_sync->pending += record;
    return true;
  }
  const bool waited = !m_sync->pending.empty();
  if (AppendIndexRecords(*m_sync, m_indexFd.Get(), m_sync->pending + record)) {
    m_sync->pending.clear();
    return true;
  }
  // The frames are whole but nothing points at them: they go as well.
  if (waited) m_dataSize = m_sync->pendingFrom;
  m_indexSize = m_sync->indexWritten;
  m_sync->pending.clear();
  CutToTrackedSizes();
  return false;
}

std::string TScene::Metadata(TDateTime time) const { return Metadata(time, nullptr); }

namespace {

std::string BuildMetadata(const std::string& utf8Caption, bool recordCaption, int orientation,
                          const TFormatSettings& fs, TDateTime time, std::string* recordedCaption) {
  const std::string head = "<FrameData>";
  const std::string tail = "<Orientation>" + std::to_string(orientation) + "</Orientation><DateTime>" +
                           Utf8ToCp1251(DateTimeToStr(time, fs)) + "</DateTime></FrameData>";
  if (!recordCaption) return head + tail;

  const std::string caption = Utf8ToCp1251(utf8Caption);
  const std::size_t fixed = head.size() + kCaptionOpen.size() + kCaptionClose.size() + tail.size();
  const std::size_t room = fixed < TScene::kMaxMetadata ? TScene::kMaxMetadata - fixed : 0;
  // The newest lines are the ones at the end: drop whole lines from the front.
  std::string_view kept = caption;
  while (kept.size() > room) {
    const std::size_t lineEnd = kept.find(kLineBreak);
    kept = lineEnd == std::string_view::npos ? std::string_view() : kept.substr(lineEnd + kLineBreak.size());
  }

  if (recordedCaption != nullptr) recordedCaption->assign(kept);
  std::string text;
  text.reserve(fixed + kept.size());
  text += head;
  text += kCaptionOpen;
  text += kept;
  text += kCaptionClose;
  text += tail;
  return text;
}

// The picture, the comment segment (marker and length field before the
// text) and the index record; for video the access unit, the recorder's SEI
// and the longer record.
std::int64_t FrameBytesWith(std::int32_t length, const std::string& metadata, TSceneKind kind) {
  const TSceneKindInfo& info = SceneKindInfo(kind);
  const std::size_t added =
      IsVideo(info.codec) ? media::BuildRecorderSei(info.codec, metadata).size() : metadata.size() + 4;
  return static_cast<std::int64_t>(length) + static_cast<std::int64_t>(added + info.indexRecordSize);
}

}  // namespace

std::string TScene::Metadata(TDateTime time, std::string* recordedCaption) const {
  return BuildMetadata(m_caption, m_recordCaption, m_orientation, m_fs, time, recordedCaption);
}

std::int64_t TScene::FrameBytes(std::int32_t length, TDateTime time) const {
  return FrameBytesWith(length, Metadata(time), m_kind);
}

std::int64_t TScene::FrameBytes(std::int32_t length, TDateTime time, const std::string& caption, bool recordCaption,
                                int orientation, TSceneKind kind) {
  const std::string metadata =
      BuildMetadata(caption, recordCaption, orientation, TFormatSettings::Regional(), time, nullptr);
  return FrameBytesWith(length, metadata, kind);
}

bool TScene::WriteFrame(const std::uint8_t* jpeg, std::int32_t length, TDateTime time, bool keyframe) {
  if (!IsOpen() || jpeg == nullptr || length < 2) return false;
  if (m_kind != TSceneKind::Jpeg) return WriteAccessUnit(jpeg, length, time, keyframe);

  std::string caption;
  const std::string metadata = Metadata(time, &caption);
  // Noted before the frame is written: a change noted for a frame that then
  // fails covers no frame, while one missed would hide the frames after it.
  if (m_captionIndex != nullptr) m_captionIndex->FrameWriting(time, m_recordCaption, caption);
  const std::size_t segmentLength = metadata.size() + 2;  // the length field counts itself
  std::string segment;
  segment.reserve(metadata.size() + 4);
  segment += '\xFF';
  segment += '\xFE';
  segment += static_cast<char>((segmentLength >> 8) & 0xFF);
  segment += static_cast<char>(segmentLength & 0xFF);
  segment += metadata;

  // The start marker, the comment segment, then the rest of the camera's
  // picture, in one write at the tracked size: a frame that fails part way
  // is written over by the next one.
  auto* bytes = const_cast<std::uint8_t*>(jpeg);
  std::array<iovec, 3> pieces{iovec{bytes, 2}, iovec{segment.data(), segment.size()},
                              iovec{bytes + 2, static_cast<std::size_t>(length) - 2}};
  const std::string logged = TDiskWriteLog::Active() ? Joined(pieces.data(), static_cast<int>(pieces.size())) : "";
  if (!WriteAllAt(m_dataFd.Get(), pieces.data(), static_cast<int>(pieces.size()), m_dataSize)) {
    // A full disk or a quota may have taken part of the frame: the scene
    // must not end in it when no further frame comes to write over it.
    CutToTrackedSizes();
    return false;
  }
  if (TDiskWriteLog::Active()) TDiskWriteLog::Note(TDiskWriteLog::TOp::Write, m_dataFile, m_dataSize, logged);

  std::array<std::uint8_t, kIndexRecordSize> record{};
  std::uint64_t timeBits = 0;
  static_assert(sizeof timeBits == sizeof time);
  std::memcpy(&timeBits, &time, sizeof time);
  StoreLittleEndian64(timeBits, record.data());
  StoreLittleEndian64(static_cast<std::uint64_t>(m_dataSize), record.data() + 8);
  // Written after the index's records too: a record that failed is written
  // over by the next frame's, as is the frame it would have pointed at.
  if (!AddRecord(std::string(reinterpret_cast<const char*>(record.data()), record.size()))) return false;

  m_dataSize += static_cast<std::int64_t>(length) + static_cast<std::int64_t>(segment.size());
  m_indexSize += static_cast<std::int64_t>(kIndexRecordSize);
  return true;
}

bool TScene::WriteAccessUnit(const std::uint8_t* bytes, std::int32_t length, TDateTime time, bool keyframe) {
  const TCodec codec = SceneKindInfo(m_kind).codec;
  std::string caption;
  const std::string metadata = Metadata(time, &caption);
  if (m_captionIndex != nullptr) m_captionIndex->FrameWriting(time, m_recordCaption, caption);
  std::string sei = media::BuildRecorderSei(codec, metadata);

  // The access unit delimiter stays first, as decoders expect; the SEI then
  // marks where the record begins and carries the frame's text; the rest is
  // the camera's access unit untouched (a keyframe with its parameter sets).
  const auto size = static_cast<std::size_t>(length);
  const std::size_t head = media::InspectAccessUnit(codec, bytes, size).afterAud;
  auto* unit = const_cast<std::uint8_t*>(bytes);
  std::array<iovec, 3> pieces{iovec{unit, head}, iovec{sei.data(), sei.size()}, iovec{unit + head, size - head}};
  const std::string logged = TDiskWriteLog::Active() ? Joined(pieces.data(), static_cast<int>(pieces.size())) : "";
  if (!WriteAllAt(m_dataFd.Get(), pieces.data(), static_cast<int>(pieces.size()), m_dataSize)) {
    CutToTrackedSizes();
    return false;
  }
  if (TDiskWriteLog::Active()) TDiskWriteLog::Note(TDiskWriteLog::TOp::Write, m_dataFile, m_dataSize, logged);

  const std::size_t recordBytes = size + sei.size();
  std::array<std::uint8_t, kVideoIndexRecordSize> record{};
  std::uint64_t timeBits = 0;
  std::memcpy(&timeBits, &time, sizeof time);
  StoreLittleEndian64(timeBits, record.data());
  StoreLittleEndian64(static_cast<std::uint64_t>(m_dataSize), record.data() + 8);
  StoreLittleEndian32(static_cast<std::uint32_t>(recordBytes), record.data() + 16);
  StoreLittleEndian32(keyframe ? kVideoRecordKeyframe : 0, record.data() + 20);
  if (!AddRecord(std::string(reinterpret_cast<const char*>(record.data()), record.size()))) return false;

  m_dataSize += static_cast<std::int64_t>(recordBytes);
  m_indexSize += static_cast<std::int64_t>(kVideoIndexRecordSize);
  return true;
}

}  // namespace norvista
