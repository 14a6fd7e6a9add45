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

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"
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
// is there. The scene remover takes empty folders away, and may do so between
// the folder being made and the file being opened: then the folder is made
// again and the file opened again, a bounded number of times. Returns the
// descriptor or -1; `retries` counts the files opened again.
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
void CutBack(int fd, std::int64_t size) {
  if (fd < 0 || SizeOf(fd) <= size) return;
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0 && errno == EINTR) {
  }
}

void StoreLittleEndian64(std::uint64_t value, std::uint8_t* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TScenePaths ScenePathsFor(const std::string& recordDir, const std::string& camName, const std::string& dirFormat,
                          TDateTime t) {
  const TFormatSettings fs = TFormatSettings::Regional();
  TScenePaths paths;
  paths.folder = recordDir + "/" + camName + "/" + FormatDateTime(dirFormat, t, fs);
  const std::string base = paths.folder + "/" + FormatDateTime("hh-mm-ss (zzz)", t, fs);
  paths.dataFile = base + ".dat";
  paths.indexFile = base + ".idx";
  return paths;
}

TScene::TScene(std::string dataFile, std::string indexFile, const TClock& clock, TFormatSettings fs)
    : m_dataFile(std::move(dataFile)), m_indexFile(std::move(indexFile)), m_fs(std::move(fs)) {
  m_dataFd = TUniqueFd(OpenSceneFile(m_dataFile, m_openRetries));
  m_indexFd = TUniqueFd(OpenSceneFile(m_indexFile, m_openRetries));
  m_dataOpen = TOpenSceneFile(m_dataFd.Get());
  m_indexOpen = TOpenSceneFile(m_indexFd.Get());
  m_dataSize = SizeOf(m_dataFd.Get());
  // A record cut short by an earlier failure is written over, so that every
  // record stays on its 16-byte place.
  const std::int64_t indexBytes = SizeOf(m_indexFd.Get());
  m_indexSize = indexBytes - indexBytes % static_cast<std::int64_t>(kIndexRecordSize);
  m_openTime = clock.Now();

  long nanoseconds = 0;
  const std::time_t seconds = UnixFromLocalDateTime(m_openTime, &nanoseconds);
  const std::array<timespec, 2> times{timespec{seconds, nanoseconds}, timespec{seconds, nanoseconds}};
  for (const TUniqueFd* file : {&m_dataFd, &m_indexFd}) {
    if (file->Valid()) ::futimens(file->Get(), times.data());
  }
}

TScene::~TScene() { CutToTrackedSizes(); }

void TScene::CutToTrackedSizes() {
  CutBack(m_dataFd.Get(), m_dataSize);
  CutBack(m_indexFd.Get(), m_indexSize);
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
// text) and the index record.
std::int64_t FrameBytesWith(std::int32_t length, std::size_t metadata) {
  return static_cast<std::int64_t>(length) + static_cast<std::int64_t>(metadata + 4 + TScene::kIndexRecordSize);
}

}  // namespace

std::string TScene::Metadata(TDateTime time, std::string* recordedCaption) const {
  return BuildMetadata(m_caption, m_recordCaption, m_orientation, m_fs, time, recordedCaption);
}

std::int64_t TScene::FrameBytes(std::int32_t length, TDateTime time) const {
  return FrameBytesWith(length, Metadata(time).size());
}

std::int64_t TScene::FrameBytes(std::int32_t length, TDateTime time, const std::string& caption, bool recordCaption,
                                int orientation) {
  const std::string metadata =
      BuildMetadata(caption, recordCaption, orientation, TFormatSettings::Regional(), time, nullptr);
  return FrameBytesWith(length, metadata.size());
}

bool TScene::WriteFrame(const std::uint8_t* jpeg, std::int32_t length, TDateTime time) {
  if (!IsOpen() || jpeg == nullptr || length < 2) return false;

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
  if (!WriteAllAt(m_dataFd.Get(), pieces.data(), static_cast<int>(pieces.size()), m_dataSize)) {
    // A full disk or a quota may have taken part of the frame: the scene
    // must not end in it when no further frame comes to write over it.
    CutToTrackedSizes();
    return false;
  }

  std::array<std::uint8_t, kIndexRecordSize> record{};
  std::uint64_t timeBits = 0;
  static_assert(sizeof timeBits == sizeof time);
  std::memcpy(&timeBits, &time, sizeof time);
  StoreLittleEndian64(timeBits, record.data());
  StoreLittleEndian64(static_cast<std::uint64_t>(m_dataSize), record.data() + 8);
  iovec recordPiece{record.data(), record.size()};
  // Written at the tracked index size too: a record that failed is written
  // over by the next frame's, as is the frame it would have pointed at.
  if (!WriteAllAt(m_indexFd.Get(), &recordPiece, 1, m_indexSize)) {
    // The frame is whole but nothing points at it: it goes as well.
    CutToTrackedSizes();
    return false;
  }

  m_dataSize += static_cast<std::int64_t>(length) + static_cast<std::int64_t>(segment.size());
  m_indexSize += static_cast<std::int64_t>(kIndexRecordSize);
  return true;
}

}  // namespace norvista
