#include "recorder/archive/Archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/CameraFiles.h"
#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"
#include "common/IniFile.h"
#include "common/TextUtils.h"
#include "recorder/archive/CaptionIndex.h"
#include "recorder/archive/VideoSceneFormat.h"

namespace norvista::archive {

namespace {

// Unindexed bytes after the last indexed frame read into memory at once; a
// frame being written is far smaller, anything longer is mapped.
constexpr std::uint64_t kReadTailLimit = 64ULL << 20;
// Dates a scene can carry: from 1900 to 9999.
constexpr TDateTime kFirstDate = 2;
constexpr TDateTime kLastDate = 2958465;

bool PlausibleTime(TDateTime t) { return std::isfinite(t) && t >= kFirstDate && t <= kLastDate; }

bool IsFile(const std::string& path, std::uint64_t* size = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Complete frames of `data` from `pos` on, timed by their comment segments
// (a frame without a readable time takes the time of the one before). Stops
// at the first place that is not a complete frame; answers where.
std::size_t WalkFrames(TBytes data, std::size_t pos, std::uint64_t base, const TFormatSettings& fs,
                       std::vector<TIndexRecord>& records) {
  while (pos < data.size()) {
    TFrameHeader header;
    if (!ParseFrameHeader(data, pos, header)) break;
    const std::size_t end = FindFrameEnd(data, pos, data.size());
    if (!FrameProblem(data.subspan(pos, end - pos)).empty()) break;
    TFrameMetadata metadata;
    TDateTime t = 0;
    if (!ParseMetadata(header.metadata, metadata) || !TryStrToDateTime(metadata.dateTime, fs, t) || !PlausibleTime(t))
      t = records.empty() ? 0 : records.back().time;
    records.push_back(TIndexRecord{t, static_cast<std::int64_t>(base + pos)});
    pos = end;
  }
  return pos;
}

// Which of a scene's two files a folder holds.
constexpr int kHasData = 1;
constexpr int kHasIndex = 2;

struct TFoundScene {
  int has = 0;
  TScenePair files;
};

// Scenes by their index file's path: the two video kinds share it, and a
// JPEG scene and a video scene of the same name stay apart.
using TFoundScenes = std::map<std::string, TFoundScene>;

void ListFolder(const std::string& folder, int depth, TFoundScenes& bases, std::vector<std::string>& foreign) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> subfolders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) {
      if (depth < kMaxDepth) subfolders.push_back(path);
      continue;
    }
    TScenePair pair;
    if (ScenePairFor(path, pair)) {
      TFoundScene& found = bases[pair.indexFile];
      if (path == pair.dataFile) {
        found.has |= kHasData;
        found.files = pair;
      } else {
        found.has |= kHasIndex;
        if ((found.has & kHasData) == 0) found.files = pair;
      }
    } else {
      foreign.push_back(path);
    }
  }
  ::closedir(dir);
  for (const auto& sub : subfolders) ListFolder(sub, depth + 1, bases, foreign);
}

TBytes AsBytes(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

}  // namespace

// ---- where a camera records ----

std::string ProgramFolderOf(const std::string& camFile) {
  const std::size_t slash = camFile.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : camFile.substr(0, slash);
  if (folder.empty()) folder = "/";
  const std::string below = std::string("/") + kCameraFolder;
  if (folder.ends_with(below)) {
    folder.resize(folder.size() - below.size());
    if (folder.empty()) folder = "/";
  } else if (folder == kCameraFolder) {
    folder = ".";
  }
  return folder;
}

bool ReadCameraSource(const std::string& camFile, TCameraSource& out, std::string& error) {
  if (!IsFile(camFile)) {
    error = camFile + ": no such camera file";
    return false;
  }
  // The settings file is always replaced whole by a rename, so reading it
  // without its lock never meets half a file, and the recorder never waits.
  const TIniFile ini(camFile);
  out = TCameraSource();
  out.settingsFile = camFile;
  // The camera names itself after its file, made safe ("192.168.1.10.cam"
  // records as "192_168_1_10"), and so do its folders.
  out.camName = SafeFileName(NameWithoutExt(camFile));
  std::string dir(Trim(ini.ReadString("Recording", "RecordDir", "")));
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) dir = ProgramFolderOf(camFile) + "/storage";
  out.recordDir = dir;
  std::string format(Trim(ini.ReadString("Recording", "RecordDirNameFormat", "yyyy-mm-dd")));
  if (format.empty()) format = "yyyy-mm-dd";
  out.dirFormat = format;
  out.captionFolder = CaptionIndexFolder(ProgramFolderOf(camFile), out.camName);
  return true;
}

// ---- listing ----

// The first and the last record of an index and their number. Two small
// reads: listing a month of scenes opens thousands of index files, and
// mapping each (and unmapping it, which flushes the processor's address
// caches) would cost more than reading 32 bytes.
// Every kind's record starts with the time and the offset, so the JPEG
// reading of those two serves the video records as well.
bool IndexEnds(const std::string& path, TIndexRecord& first, TIndexRecord& last, std::size_t& records,
               std::size_t recordSize = kIndexRecordSize) {
  TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  records = static_cast<std::size_t>(st.st_size) / recordSize;
  if (records == 0) return true;
  std::uint8_t bytes[2 * kIndexRecordSize];
  if (::pread(fd.Get(), bytes, kIndexRecordSize, 0) != static_cast<ssize_t>(kIndexRecordSize) ||
      ::pread(fd.Get(), bytes + kIndexRecordSize, kIndexRecordSize, static_cast<off_t>((records - 1) * recordSize)) !=
          static_cast<ssize_t>(kIndexRecordSize))
    return false;
  first = IndexRecordAt(TBytes(bytes, sizeof bytes), 0);
  last = IndexRecordAt(TBytes(bytes, sizeof bytes), 1);
  return true;
}

namespace {

// A video scene for the listing: times and frame count from its index, or,
// without one, from the records of its data file. False when it is no scene
// to list (no frame yet, or not a scene at all: then it goes to `foreign`).
bool ListVideoScene(const TFoundScene& found, const TFormatSettings& fs, TSceneEntry& entry,
                    std::vector<std::string>& foreign) {
  entry.files = found.files;
  TIndexRecord first;
  TIndexRecord last;
  std::size_t records = 0;
  if ((found.has & kHasIndex) != 0 && IndexEnds(entry.files.indexFile, first, last, records, kVideoIndexRecordSize) &&
      records > 0) {
    if (!PlausibleTime(first.time) || !PlausibleTime(last.time) || first.offset != 0) {
      foreign.push_back(entry.files.dataFile);
      return false;
    }
    entry.firstTime = first.time;
    entry.lastTime = last.time;
    entry.frames = static_cast<std::int64_t>(records);
    return true;
  }
  TMappedFile data;
  std::string error;
  if (!data.Open(entry.files.dataFile, error) || data.Size() == 0) return false;  // just opened, no frame yet
  const TVideoReindexReport walked = WalkVideoRecords(SceneKindInfo(entry.files.kind).codec, data.Bytes(), {}, fs);
  if (walked.records.empty() || !PlausibleTime(walked.records.front().time)) {
    foreign.push_back(entry.files.dataFile);
    return false;
  }
  entry.hasIndex = false;
  entry.firstTime = walked.records.front().time;
  entry.lastTime = walked.records.back().time;
  entry.frames = static_cast<std::int64_t>(walked.records.size());
  return true;
}

}  // namespace

TListing ListScenes(const std::string& cameraFolder, const TFormatSettings& fs) {
  TListing listing;
  TFoundScenes bases;
  ListFolder(cameraFolder, 0, bases, listing.foreign);
  for (const auto& [indexFile, found] : bases) {
    const int has = found.has;
    TSceneEntry entry;
    entry.files = found.files;
    if ((has & kHasData) == 0) {
      // An index whose data file is gone (the remover takes the data file
      // first) holds nothing to show.
      listing.foreign.push_back(entry.files.indexFile);
      continue;
    }
    if (entry.files.kind != TSceneKind::Jpeg) {
      if (ListVideoScene(found, fs, entry, listing.foreign)) listing.videoScenes.push_back(std::move(entry));
      continue;
    }
    TIndexRecord first;
    TIndexRecord last;
    std::size_t records = 0;
    if ((has & kHasIndex) != 0 && IndexEnds(entry.files.indexFile, first, last, records) && records > 0) {
      if (!PlausibleTime(first.time) || !PlausibleTime(last.time) || first.offset != 0) {
        listing.foreign.push_back(entry.files.dataFile);
        continue;
      }
      entry.firstTime = first.time;
      entry.lastTime = last.time;
      entry.frames = static_cast<std::int64_t>(records);
    } else {
      // No index (or an empty one): the frames are walked in memory. Such a
      // data file is a leftover no scene writes to any more (a scene makes
      // its index right after its data file), so it is mapped whole.
      TMappedFile data;
      std::string error;
      if (!data.Open(entry.files.dataFile, error) || data.Size() == 0) continue;  // just opened, no frame yet
      std::vector<TIndexRecord> walked;
      WalkFrames(data.Bytes(), 0, 0, fs, walked);
      if (walked.empty() || !PlausibleTime(walked.front().time)) {
        listing.foreign.push_back(entry.files.dataFile);
        continue;
      }
      entry.hasIndex = false;
      entry.firstTime = walked.front().time;
      entry.lastTime = walked.back().time;
      entry.frames = static_cast<std::int64_t>(walked.size());
    }
    listing.scenes.push_back(std::move(entry));
  }
  for (std::vector<TSceneEntry>* scenes : {&listing.scenes, &listing.videoScenes})
    std::stable_sort(scenes->begin(), scenes->end(),
                     [](const TSceneEntry& a, const TSceneEntry& b) { return a.firstTime < b.firstTime; });
  std::sort(listing.foreign.begin(), listing.foreign.end());
  return listing;
}

std::vector<TDateTime> RecordedDays(const std::vector<TSceneEntry>& scenes) {
  std::set<TDateTime> days;
  for (const auto& scene : scenes)
    for (TDateTime day = DateOf(scene.firstTime); day <= DateOf(scene.lastTime); day += 1) days.insert(day);
  return {days.begin(), days.end()};
}

// ---- frames ----

std::string TArchiveFrame::CameraJpeg() const {
  if (commentEnd < 2 || commentEnd > stored.size()) return stored;
  return stored.substr(0, 2) + stored.substr(commentEnd);
}

bool TSceneReader::Open(const TScenePair& scene, const TFormatSettings& fs, std::string& error) {
  m_files = scene;
  m_fs = fs;
  m_records.clear();
  m_indexed = 0;
  m_walkedEnd = 0;
  m_data = TUniqueFd();
  if (scene.kind != TSceneKind::Jpeg) {
    // Its index records are not JPEG records, nor its frames pictures.
    error = scene.dataFile + ": frames are read from JPEG scenes only";
    return false;
  }
  m_data = TUniqueFd(::open(scene.dataFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (!m_data.Valid()) {
    error = scene.dataFile + ": " + std::strerror(errno);
    return false;
  }
  Refresh();
  return true;
}

bool TSceneReader::Refresh() {
  const std::int64_t before = Frames();
  // The index first, then the data's size: the recorder writes a frame
  // before its record, so every record read lies inside the data seen.
  TMappedFile index;
  std::string ignored;
  const bool indexed = IsFile(m_files.indexFile) && index.Open(m_files.indexFile, ignored);
  const std::size_t records = indexed ? index.Size() / kIndexRecordSize : 0;
  struct stat st {};
  m_dataSize = ::fstat(m_data.Get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

  if (records > static_cast<std::size_t>(m_indexed)) {
    // Frames walked from the data beyond the old index give way to the
    // index's records, which keep the milliseconds.
    m_records.resize(static_cast<std::size_t>(m_indexed));
    m_walkedEnd = 0;
    for (std::size_t k = m_records.size(); k < records; ++k) {
      const TIndexRecord record = IndexRecordAt(index.Bytes(), k);
      // A record past the data file's end or not after the one before is
      // not a frame of this scene (a damaged index): the index ends there.
      if (record.offset < 0 || static_cast<std::uint64_t>(record.offset) >= m_dataSize ||
          (!m_records.empty() && record.offset <= m_records.back().offset))
        break;
      m_records.push_back(record);
    }
    m_indexed = Frames();
  }
  WalkTail();
  return Frames() != before;
}

void TSceneReader::WalkTail() {
  // Where the known frames end: the walked tail's end, or the end of the
  // last indexed frame (read to find its end marker).
  std::uint64_t from = m_walkedEnd;
  if (from == 0 && !m_records.empty()) {
    std::string last;
    const auto offset = static_cast<std::uint64_t>(m_records.back().offset);
    if (!ReadData(offset, std::min(m_dataSize, offset + kReadTailLimit), last)) return;
    from = offset + FindFrameEnd(AsBytes(last), 0, last.size());
  }
  if (from >= m_dataSize) {
    m_walkedEnd = from;
    return;
  }
  if (m_dataSize - from > kReadTailLimit) {
    // A long unindexed tail is a crash's leftover, not a frame being
    // written (which the recorder might cut back): it is mapped.
    TMappedFile data;
    std::string ignored;
    if (data.Open(m_files.dataFile, ignored))
      m_walkedEnd = WalkFrames(data.Bytes().first(std::min<std::size_t>(data.Size(), m_dataSize)),
                               static_cast<std::size_t>(from), 0, m_fs, m_records);
    return;
  }
  std::string tail;
  if (!ReadData(from, m_dataSize, tail)) return;
  const std::size_t stop = WalkFrames(AsBytes(tail), 0, from, m_fs, m_records);
  m_walkedEnd = from + stop;
}

bool TSceneReader::ReadData(std::uint64_t begin, std::uint64_t end, std::string& out) const {
  out.clear();
  if (end <= begin) return true;
  out.resize(static_cast<std::size_t>(end - begin));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(m_data.Get(), out.data() + done, out.size() - done, static_cast<off_t>(begin + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // the file was cut back meanwhile
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

bool TSceneReader::ReadStored(std::int64_t k, std::string& out) const {
  const auto i = static_cast<std::size_t>(k);
  const auto begin = static_cast<std::uint64_t>(m_records[i].offset);
  const std::uint64_t limit =
      i + 1 < m_records.size() ? static_cast<std::uint64_t>(m_records[i + 1].offset) : std::max(m_walkedEnd, begin);
  if (!ReadData(begin, limit > begin ? limit : m_dataSize, out)) return false;
  out.resize(FindFrameEnd(AsBytes(out), 0, out.size()));
  return true;
}

std::int64_t TSceneReader::FrameAtOrBefore(TDateTime t) const {
  const auto it = std::upper_bound(m_records.begin(), m_records.end(), t,
                                   [](TDateTime value, const TIndexRecord& r) { return value < r.time; });
  return static_cast<std::int64_t>(it - m_records.begin()) - 1;
}

std::int64_t TSceneReader::FrameAtOrAfter(TDateTime t) const {
  const auto it = std::lower_bound(m_records.begin(), m_records.end(), t,
                                   [](const TIndexRecord& r, TDateTime value) { return r.time < value; });
  return static_cast<std::int64_t>(it - m_records.begin());
}

bool TSceneReader::ReadFrame(std::int64_t k, TArchiveFrame& out, std::string& error) const {
  out = TArchiveFrame();
  if (k < 0 || k >= Frames()) {
    error = "frame " + std::to_string(k) + " is not in " + m_files.dataFile;
    return false;
  }
  out.time = Time(k);
  if (!ReadStored(k, out.stored)) {
    error = m_files.dataFile + ": " + std::strerror(errno);
    return false;
  }
  const std::string problem = FrameProblem(AsBytes(out.stored));
  if (!problem.empty()) {
    error = "frame " + std::to_string(k) + " of " + m_files.dataFile + " " + problem;
    return false;
  }
  TFrameHeader header;
  if (ParseFrameHeader(AsBytes(out.stored), 0, header)) {
    out.commentEnd = header.segmentEnd;
    ParseMetadata(header.metadata, out.metadata);
  }
  return true;
}

bool TSceneReader::ReadMetadata(std::int64_t k, TFrameMetadata& out) const {
  if (k < 0 || k >= Frames()) return false;
  const auto begin = static_cast<std::uint64_t>(m_records[static_cast<std::size_t>(k)].offset);
  std::string head;
  if (!ReadData(begin, begin + 6, head) || head.size() < 6) return false;
  const std::size_t length = (static_cast<std::uint8_t>(head[4]) << 8) | static_cast<std::uint8_t>(head[5]);
  if (!ReadData(begin, begin + 4 + length, head)) return false;
  TFrameHeader header;
  return ParseFrameHeader(AsBytes(head), 0, header) && ParseMetadata(header.metadata, out);
}

// ---- a camera's archive ----

TCameraArchive::TCameraArchive(TCameraSource source, TFormatSettings fs)
    : m_source(std::move(source)), m_fs(std::move(fs)) {
  Rescan();
}

void TCameraArchive::Rescan() {
  m_readers.clear();
  m_listing = ListScenes(m_source.CameraFolder(), m_fs);
}

TSceneReader* TCameraArchive::Reader(std::size_t scene) {
  if (scene >= m_listing.scenes.size()) return nullptr;
  auto it = m_readers.find(scene);
  if (it == m_readers.end()) {
    auto reader = std::make_unique<TSceneReader>();
    std::string error;
    if (!reader->Open(m_listing.scenes[scene].files, m_fs, error)) return nullptr;
    // A player keeps a few scenes at hand, not a whole month's.
    if (m_readers.size() >= 16) m_readers.erase(m_readers.begin());
    it = m_readers.emplace(scene, std::move(reader)).first;
  }
  TSceneReader& reader = *it->second;
  TSceneEntry& entry = m_listing.scenes[scene];
  if (reader.Frames() > 0) {
    entry.frames = reader.Frames();
    entry.lastTime = reader.Time(reader.Frames() - 1);
  }
  return &reader;
}

TFramePos TCameraArchive::FrameAtOrBefore(TDateTime t) {
  const auto& scenes = m_listing.scenes;
  // The last scene that began at or before `t`.
  auto it = std::upper_bound(scenes.begin(), scenes.end(), t,
                             [](TDateTime value, const TSceneEntry& s) { return value < s.firstTime; });
  while (it != scenes.begin()) {
    --it;
    const auto scene = static_cast<std::size_t>(it - scenes.begin());
    TSceneReader* reader = Reader(scene);
    if (reader == nullptr) continue;
    if (scene + 1 == scenes.size()) reader->Refresh();
    const std::int64_t k = reader->FrameAtOrBefore(t);
    if (k >= 0) return TFramePos{scene, k};
  }
  return {};
}

TFramePos TCameraArchive::FrameAtOrAfter(TDateTime t) {
  const auto& scenes = m_listing.scenes;
  for (std::size_t scene = 0; scene < scenes.size(); ++scene) {
    // Scenes that end before `t` are passed by their listed last time; the
    // last scene may have grown since it was listed.
    if (scenes[scene].lastTime < t && scene + 1 < scenes.size()) continue;
    TSceneReader* reader = Reader(scene);
    if (reader == nullptr) continue;
    if (scene + 1 == scenes.size()) reader->Refresh();
    const std::int64_t k = reader->FrameAtOrAfter(t);
    if (k < reader->Frames()) return TFramePos{scene, k};
  }
  return {};
}

TFramePos TCameraArchive::Step(TFramePos pos, std::int64_t delta) {
  if (!pos.Valid()) return {};
  std::size_t scene = pos.scene;
  std::int64_t k = pos.frame + delta;
  // A scene that can no longer be read (the remover took it meanwhile)
  // counts as one without frames.
  const auto framesOf = [this](std::size_t s) {
    TSceneReader* reader = Reader(s);
    return reader != nullptr ? reader->Frames() : 0;
  };
  for (;;) {
    std::int64_t frames = framesOf(scene);
    if (k >= frames && scene + 1 == m_listing.scenes.size()) {
      if (TSceneReader* reader = Reader(scene)) {
        reader->Refresh();
        frames = framesOf(scene);
      }
    }
    if (k < 0) {
      if (scene == 0) return {};
      --scene;
      k += framesOf(scene);
      continue;
    }
    if (k >= frames) {
      if (scene + 1 >= m_listing.scenes.size()) return {};
      k -= frames;
      ++scene;
      continue;
    }
    return TFramePos{scene, k};
  }
}

TFramePos TCameraArchive::NextScene(TFramePos pos) {
  if (!pos.Valid() || pos.scene + 1 >= m_listing.scenes.size()) return {};
  return Reader(pos.scene + 1) != nullptr ? TFramePos{pos.scene + 1, 0} : TFramePos{};
}

TFramePos TCameraArchive::PreviousScene(TFramePos pos) {
  if (!pos.Valid() || pos.scene == 0) return {};
  return Reader(pos.scene - 1) != nullptr ? TFramePos{pos.scene - 1, 0} : TFramePos{};
}

TDateTime TCameraArchive::TimeOf(TFramePos pos) {
  TSceneReader* reader = pos.Valid() ? Reader(pos.scene) : nullptr;
  return reader != nullptr && pos.frame < reader->Frames() ? reader->Time(pos.frame) : 0;
}

bool TCameraArchive::ReadFrame(TFramePos pos, TArchiveFrame& out, std::string& error) {
  TSceneReader* reader = pos.Valid() ? Reader(pos.scene) : nullptr;
  if (reader == nullptr) {
    error = "no such frame";
    return false;
  }
  return reader->ReadFrame(pos.frame, out, error);
}

bool TCameraArchive::ReadMetadata(TFramePos pos, TFrameMetadata& out) {
  TSceneReader* reader = pos.Valid() ? Reader(pos.scene) : nullptr;
  return reader != nullptr && reader->ReadMetadata(pos.frame, out);
}

std::int64_t TCameraArchive::CountFrames(TDateTime from, TDateTime to) const {
  std::int64_t count = 0;
  for (const auto& scene : m_listing.scenes) {
    if (scene.lastTime < from || scene.firstTime > to) continue;
    const double span = scene.lastTime - scene.firstTime;
    const double inside = std::min(to, scene.lastTime) - std::max(from, scene.firstTime);
    count += span > 0 ? static_cast<std::int64_t>(static_cast<double>(scene.frames) * inside / span) + 1 : scene.frames;
  }
  return count;
}

bool TCameraArchive::ForEachFrame(TDateTime from, TDateTime to, const std::function<bool(TFramePos, TDateTime)>& visit,
                                  const TProgress& progress) {
  const std::int64_t total = CountFrames(from, to);
  std::int64_t done = 0;
  if (progress && !progress(0, total)) return false;
  for (TFramePos pos = FrameAtOrAfter(from); pos.Valid(); pos = Step(pos, 1)) {
    const TDateTime t = TimeOf(pos);
    if (t > to) break;
    if (!visit(pos, t)) return false;
    ++done;
    if (progress && done % 64 == 0 && !progress(std::min(done, total), total)) return false;
  }
  if (progress && !progress(total, total)) return false;
  return true;
}

// ---- search ----

namespace {

// Half a millisecond, so that a time rounded to whole milliseconds still
// finds the frame it was rounded from.
constexpr TDateTime kHalfMs = 0.5 / static_cast<double>(kMSecsPerDay);

// What a search carries from frame to frame, and from day to day.
class TCaptionSearch {
 public:
  TCaptionSearch(TCameraArchive& archive, const std::string& text, std::vector<TSearchHit>& hits,
                 const TProgress& progress, std::int64_t total)
      : m_archive(archive), m_wanted(LowerCase(text)), m_hits(hits), m_progress(progress), m_total(total) {}

  // A frame at `pos` shows `lines`: a matching line is a hit unless the
  // frame shown before it showed it too.
  void Shown(const std::vector<std::string>& lines, TDateTime t, TFramePos pos) {
    std::set<std::string> shown;
    for (const auto& line : lines)
      if (LowerCase(line).find(m_wanted) != std::string::npos) {
        shown.insert(line);
        if (!m_shownBefore.contains(line)) m_hits.push_back(TSearchHit{t, line, pos});
      }
    m_shownBefore = std::move(shown);
  }

  // `count` more frames handled; false when asked to stop.
  bool Advance(std::int64_t count) {
    m_done += count;
    if (!m_progress || m_done - m_reported < 64) return true;
    m_reported = m_done;
    return m_progress(std::min(m_done, m_total), m_total);
  }
  bool Report(std::int64_t done) { return !m_progress || m_progress(std::min(done, m_total), m_total); }

  // Every frame of [startMs, endMs), each read for its caption.
  bool ReadFrames(std::int64_t startMs, std::int64_t endMs) {
    for (TFramePos pos = m_archive.FrameAtOrAfter(MSecsToDateTime(startMs) - kHalfMs); pos.Valid();
         pos = m_archive.Step(pos, 1)) {
      const TDateTime t = m_archive.TimeOf(pos);
      const std::int64_t ms = DateTimeToMSecs(t);
      if (ms < startMs) continue;
      if (ms >= endMs) break;
      TFrameMetadata metadata;
      Shown(m_archive.ReadMetadata(pos, metadata) ? metadata.captionLines : std::vector<std::string>(), t, pos);
      if (!Advance(1)) return false;
    }
    return true;
  }

  // [startMs, endMs) of one day from its caption index: each change
  // counts from the first frame still there that shows it.
  bool FromIndex(const std::vector<TCaptionChange>& changes, std::int64_t startMs, std::int64_t endMs) {
    std::size_t i = 0;
    while (i + 1 < changes.size() && changes[i + 1].ms <= startMs) ++i;
    std::size_t cursor = 0;
    for (std::size_t handled = 0; i < changes.size(); ++i, ++handled) {
      const std::int64_t from = std::max(changes[i].ms, startMs);
      if (from >= endMs) break;
      std::int64_t until = i + 1 < changes.size() ? changes[i + 1].ms : endMs;
      // Two changes in one millisecond: the first covers the frames of it.
      if (until == changes[i].ms) until = changes[i].ms + 1;
      until = std::min(until, endMs);
      if (from < until) {
        const TFramePos pos = FirstFrameIn(cursor, from, until);
        if (pos.Valid()) Shown(changes[i].lines, m_archive.TimeOf(pos), pos);
      }
      if (handled % 256 == 255 && m_progress && !m_progress(std::min(m_done, m_total), m_total)) return false;
    }
    return true;
  }

 private:
  // The first frame in [fromMs, untilMs); scenes before `cursor` end before
  // any time asked for from here on.
  TFramePos FirstFrameIn(std::size_t& cursor, std::int64_t fromMs, std::int64_t untilMs) {
    const auto& scenes = m_archive.Scenes();
    for (std::size_t s = cursor; s < scenes.size(); ++s) {
      if (DateTimeToMSecs(scenes[s].firstTime) >= untilMs) break;
      if (DateTimeToMSecs(scenes[s].lastTime) < fromMs) {
        if (s == cursor) ++cursor;
        continue;
      }
      const TSceneReader* reader = m_archive.Reader(s);
      if (reader == nullptr) continue;
      std::int64_t k = reader->FrameAtOrAfter(MSecsToDateTime(fromMs) - kHalfMs);
      while (k < reader->Frames() && DateTimeToMSecs(reader->Time(k)) < fromMs) ++k;
      if (k < reader->Frames() && DateTimeToMSecs(reader->Time(k)) < untilMs) return TFramePos{s, k};
    }
    return {};
  }

  TCameraArchive& m_archive;
  std::string m_wanted;
  std::vector<TSearchHit>& m_hits;
  const TProgress& m_progress;
  std::int64_t m_total = 0;
  std::int64_t m_done = 0;
  std::int64_t m_reported = 0;
  std::set<std::string> m_shownBefore;  // matching lines of the frame before
};

}  // namespace

bool SearchCaptions(TCameraArchive& archive, const std::string& text, TDateTime from, TDateTime to,
                    std::vector<TSearchHit>& hits, const TProgress& progress) {
  hits.clear();
  const std::int64_t fromMs = DateTimeToMSecs(from);
  const std::int64_t endMs = DateTimeToMSecs(to) + 1;
  const auto& scenes = archive.Scenes();
  // The scene being recorded may have grown since the listing.
  if (!scenes.empty()) {
    if (TSceneReader* last = archive.Reader(scenes.size() - 1)) {
      last->Refresh();
      archive.Reader(scenes.size() - 1);
    }
  }
  const std::int64_t total = archive.CountFrames(from, to);
  TCaptionSearch search(archive, text, hits, progress, total);
  if (!search.Report(0)) return false;

  // The days that hold frames of the range, by the same rounding as the
  // caption index's.
  std::set<std::int64_t> days;
  for (const auto& scene : scenes) {
    const std::int64_t first = std::max(DateTimeToMSecs(scene.firstTime), fromMs);
    const std::int64_t last = std::min(DateTimeToMSecs(scene.lastTime), endMs - 1);
    for (std::int64_t day = CaptionDayMs(first); day <= last; day += kMSecsPerDay) days.insert(day);
  }
  for (const std::int64_t day : days) {
    const std::int64_t start = std::max(day, fromMs);
    const std::int64_t end = std::min(day + kMSecsPerDay, endMs);
    std::vector<TCaptionChange> changes;
    if (!archive.Source().captionFolder.empty() &&
        ReadCaptionIndex(CaptionIndexFile(archive.Source().captionFolder, MSecsToDateTime(day)), changes)) {
      std::erase_if(changes, [&](const TCaptionChange& c) { return c.ms < day || c.ms >= day + kMSecsPerDay; });
      std::stable_sort(changes.begin(), changes.end(),
                       [](const TCaptionChange& a, const TCaptionChange& b) { return a.ms < b.ms; });
    }
    if (changes.empty()) {
      if (!search.ReadFrames(start, end)) return false;
      continue;
    }
    // Frames before the index's first line (recorded before it was begun)
    // are read one by one.
    if (start < changes.front().ms && !search.ReadFrames(start, std::min(end, changes.front().ms))) return false;
    if (!search.FromIndex(changes, start, end)) return false;
    if (!search.Advance(
            archive.CountFrames(MSecsToDateTime(std::max(start, changes.front().ms)), MSecsToDateTime(end - 1))))
      return false;
  }
  return search.Report(total);
}

// ---- export as JPEG files ----

std::string TemporaryNameBeside(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + name + ".part" + std::to_string(::getpid());
}

TExportResult ExportJpegFolder(TCameraArchive& archive, TDateTime from, TDateTime to, const std::string& outDir,
                               const TProgress& progress) {
  TExportResult result;
  struct stat st {};
  if (::lstat(outDir.c_str(), &st) == 0) {
    result.error = outDir + ": already exists";
    return result;
  }
  const std::string temp = TemporaryNameBeside(outDir);
  DeleteTree(temp + "/");
  if (::mkdir(temp.c_str(), 0777) != 0) {
    result.error = temp + ": " + std::strerror(errno);
    return result;
  }
  std::string lastName;
  int sameName = 0;
  const bool whole = archive.ForEachFrame(
      from, to,
      [&](TFramePos pos, TDateTime t) {
        TArchiveFrame frame;
        std::string error;
        if (!archive.ReadFrame(pos, frame, error)) return true;  // an unreadable frame is left out
        std::string name = FormatDateTime("yyyy-mm-dd_hh-nn-ss_zzz", t, archive.Format());
        sameName = name == lastName ? sameName + 1 : 1;
        lastName = name;
        if (sameName > 1) name += "_" + std::to_string(sameName);
        const std::string path = temp + "/" + name + ".jpg";
        FILE* file = std::fopen(path.c_str(), "wbx");
        const bool written =
            file != nullptr && std::fwrite(frame.stored.data(), 1, frame.stored.size(), file) == frame.stored.size();
        if ((file != nullptr && std::fclose(file) != 0) || !written) {
          result.error = path + ": cannot be written";
          return false;
        }
        ++result.frames;
        return true;
      },
      progress);
  if (!whole || result.frames == 0) {
    DeleteTree(temp + "/");
    result.status = !result.error.empty() ? TExportStatus::Failed
                    : !whole              ? TExportStatus::Cancelled
                                          : TExportStatus::NoFrames;
    return result;
  }
  if (::rename(temp.c_str(), outDir.c_str()) != 0) {
    result.error = outDir + ": " + std::strerror(errno);
    DeleteTree(temp + "/");
    return result;
  }
  result.status = TExportStatus::Done;
  return result;
}

}  // namespace norvista::archive
