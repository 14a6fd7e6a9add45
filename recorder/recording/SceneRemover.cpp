#include "recorder/recording/SceneRemover.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "common/DateTime.h"
#include "common/FilesUtils.h"
#include "common/UniqueFd.h"
#include "recorder/archive/CaptionIndex.h"
#include "recorder/recording/OpenSceneFiles.h"
#include "recorder/scene/SceneKinds.h"

namespace norvista {

namespace {

using TFd = TUniqueFd;

struct TDirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

struct TFreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// A folder opened for listing, relative to `parentFd`. Without `followLink` a
// symbolic link in the last part is refused.
TDirPtr OpenFolder(int parentFd, const char* name, bool followLink) {
  TFd fd(openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
  if (!fd.Valid()) return {};
  TDirPtr dir(fdopendir(fd.Get()));
  if (dir) fd.Release();  // the listing owns it now
  return dir;
}

// The path with every link and "." or ".." resolved; empty when it cannot be.
std::string ResolvedPath(const std::string& path) {
  std::unique_ptr<char, TFreeDeleter> resolved(realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : std::string();
}

// Both resolved; true when `inner` is `outer` or lies below it.
bool IsInside(const std::string& inner, const std::string& outer) {
  if (inner.empty() || outer.empty()) return false;
  if (inner == outer || outer == "/") return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

// The folder of `path` (a file listed below `root`), opened by stepping down
// from the root one real folder at a time, never through a link, once its
// resolved path has been found inside the resolved root. Invalid otherwise.
TFd OpenFolderOfFile(const std::string& root, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 < root.size() || path.compare(0, root.size(), root) != 0) return {};
  const std::string folder = path.substr(0, slash + 1);
  if (!IsInside(ResolvedPath(folder), ResolvedPath(root))) return {};

  TFd dir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string_view rest(folder);
  rest.remove_prefix(root.size());
  // Each step eats one part and its "/", so this ends within the path length.
  while (dir.Valid() && !rest.empty()) {
    const std::size_t end = rest.find('/');
    const std::string part(rest.substr(0, end));
    if (part.empty() || part == "." || part == "..") return {};
    rest.remove_prefix(end + 1);
    dir = TFd(openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return dir;
}

// The signal the kernel sends to the holder of a lease when someone opens the
// file for writing. SIGIO, its default, ends the process; SIGURG is thrown
// away by the kernel while nobody handles it, so it tells nothing to nobody.
// A program part that handles SIGURG itself would be woken by it: then no
// lease is taken at all.
constexpr int kLeaseBreakSignal = SIGURG;

bool LeaseBreakSignalDiscarded() {
  struct sigaction current {};
  if (sigaction(kLeaseBreakSignal, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0) return false;
  return current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN;
}

}  // namespace

TUniqueFd TakeReadLease(int dirFd, const std::string& name, int& error) {
  error = 0;
  TFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    error = errno;
    return {};
  }
  // The signal is chosen before the lease exists, so a writer coming at once
  // meets the harmless one.
  if (!LeaseBreakSignalDiscarded()) {
    error = ENOTSUP;
    return {};
  }
  if (fcntl(fd.Get(), F_SETSIG, kLeaseBreakSignal) != 0 || fcntl(fd.Get(), F_SETLEASE, F_RDLCK) != 0) {
    error = errno;
    return {};
  }
  return fd;
}

TWriters FindWriters(int dirFd, const std::string& name) {
  int error = 0;
  TFd lease = TakeReadLease(dirFd, name, error);
  if (lease.Valid()) {
    fcntl(lease.Get(), F_SETLEASE, F_UNLCK);
    return TWriters::None;
  }
  return error == EAGAIN ? TWriters::Some : TWriters::Unknown;
}

namespace {

// True when the file may not be deleted because it is being written: a scene
// this process records (known to the list of open scene files whether or not
// the file system has leases), or a file anyone has open for writing (the
// kernel refuses a read lease then). Deleting such a file would leave its
// writer writing into a file nobody can reach, so it is refused, as the
// system it replaces refused to delete an open scene. Where leases are not to
// be had (network and user-space file systems, foreign owners) only the
// recorder's own scenes are known.
bool BeingWritten(int dirFd, const std::string& name, const struct stat& st) {
  return IsOpenSceneFile(st.st_dev, st.st_ino) || FindWriters(dirFd, name) == TWriters::Some;
}

// No write permission for anyone, as "chmod a-w" leaves a file: the user
// protects it. Checked here, not left to the kernel, which lets the owner of
// the folder (and root) delete it all the same.
bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool ReadOnlyFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode);
}

// Deletes `name` in the folder `dirFd` when it is a regular file that is
// neither protected nor being written (a link, even one named like a scene
// file, stays).
bool RemoveRegularFileAt(int dirFd, const std::string& name) {
  struct stat st {};
  return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         !ReadOnlyMode(st.st_mode) && !BeingWritten(dirFd, name, st) && unlinkat(dirFd, name.c_str(), 0) == 0;
}

// The path of `path` without its extension, folder kept.
std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + NameWithoutExt(path);
}

// The extensions a scene's files may have, data files first, each once (the
// video kinds share their index extension). Every kind of the table is here,
// so no scene of a kind the recorder writes is left behind to fill the disk,
// and nothing else ever matches.
const std::vector<std::string_view>& SceneExtensions() {
  static const std::vector<std::string_view> extensions = [] {
    std::vector<std::string_view> all;
    for (const TSceneKindInfo& info : kSceneKinds) all.push_back(info.dataExtension);
    for (const TSceneKindInfo& info : kSceneKinds)
      if (std::find(all.begin(), all.end(), info.indexExtension) == all.end()) all.push_back(info.indexExtension);
    return all;
  }();
  return extensions;
}

// A listed file that no rule deletes: it, or another file of its scene, is
// read-only. Deleting the index of a protected data file (or the reverse)
// would leave the user a scene no player opens.
bool Protected(const std::string& path) {
  if (ReadOnlyFile(path)) return true;
  const std::string base = BaseOf(path);
  for (const std::string_view ext : SceneExtensions())
    if (ReadOnlyFile(base + std::string(ext))) return true;
  return false;
}

// The protected files whose failed deletion by age has been queued for a
// camera: it is reported once per file for the life of the program, not in
// every pass.
struct TAgeReported {
  TMutex mutex;
  std::set<std::string> paths GUARDED_BY(mutex);
};

TAgeReported& AgeReported() {
  // Never destroyed: removers may still run while the process's statics go.
  static auto* reported = new TAgeReported;
  return *reported;
}

bool AgeReportedBefore(const std::string& path) {
  TAgeReported& r = AgeReported();
  TMutexLock lock(r.mutex);
  return r.paths.count(path) != 0;
}

void MarkAgeReported(const std::string& path) {
  TAgeReported& r = AgeReported();
  TMutexLock lock(r.mutex);
  r.paths.insert(path);
}

// The scene of a listed file: its folder, its name without extension and the
// data and index extensions of every scene kind (SceneKinds.h). A data file
// goes first; only when none could go, an index file, so a scene goes in two
// turns, each when its own file comes up. One file per call.
bool DeleteScene(const std::string& root, const std::string& path) {
  const TFd dir = OpenFolderOfFile(root, path);
  if (!dir.Valid()) return false;
  const std::string base = NameWithoutExt(path);
  for (const std::string_view ext : SceneExtensions())
    if (RemoveRegularFileAt(dir.Get(), base + std::string(ext))) return true;
  return false;
}

// One walk of the camera folder: depth first, in listing order, a pause after
// every entry (also "." and ".."), empty folders removed after their listing.
// Removes an empty folder under the folder lock, if there is one.
void RemoveEmptyFolder(std::mutex* folderLock, int parentFd, const char* name) {
  std::unique_lock<std::mutex> guard;
  if (folderLock != nullptr) guard = std::unique_lock(*folderLock);
  unlinkat(parentFd, name, AT_REMOVEDIR);
}

struct TWalk {
  TSceneRemover::TPauses& pauses;
  std::stop_token stop;
  std::vector<std::string>& files;
  std::uint64_t& total;
  std::mutex* folderLock;

  // Lists `dir`, whose path is `path` (ending in "/"). False when told to
  // stop.
  bool Folder(DIR* dir, const std::string& path, int depth) {
    const int fd = dirfd(dir);
    for (;;) {
      if (stop.stop_requested()) return false;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) return true;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        // Links are neither walked nor counted: what they point at is not
        // the camera's.
        struct stat st {};
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          if (S_ISDIR(st.st_mode) && depth < TSceneRemover::kMaxDepth) {
            if (!Subfolder(fd, name, path + name + "/", depth + 1)) return false;
          } else if (S_ISREG(st.st_mode)) {
            files.push_back(path + name);
            total += static_cast<std::uint64_t>(st.st_size);
          }
        }
      }
      if (!pauses.Add()) return false;
    }
  }

  bool Subfolder(int parentFd, const char* name, const std::string& path, int depth) {
    {
      const TDirPtr sub = OpenFolder(parentFd, name, false);
      if (!sub) return true;
      if (!Folder(sub.get(), path, depth)) return false;
    }
    // Goes only when empty. A scene being opened in a day folder that just
    // vanished makes the folder again and retries.
    RemoveEmptyFolder(folderLock, parentFd, name);
    return true;
  }
};

// Free bytes at most `minimum` plus the reserve, without overflowing.
bool FreeSpaceLow(std::uint64_t free, std::int64_t minimum) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t reserve = TSceneRemover::kFreeSpaceReserve;
  const std::int64_t threshold = minimum > kMax - reserve ? kMax : minimum + reserve;
  return threshold >= 0 && free <= static_cast<std::uint64_t>(threshold);
}

bool OverQuota(std::uint64_t total, std::int64_t maximum) {
  return maximum < 0 || total > static_cast<std::uint64_t>(maximum);
}

bool HasSceneExt(const std::string& path) { return IsSceneFileExtension(FileExtension(path)); }

double LittleEndianDouble(const std::uint8_t* bytes) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The local days (midnights in whole milliseconds, as the caption index
// counts them) the scene of `base` (a path without extension) holds frames
// of: from its first index record's day to its last one's. A scene with no
// record to go by (just opened, or its index lost or spoilt) counts for the
// day one of its files was last written. Nothing when the scene is gone.
void AddSceneDays(const std::string& base, std::set<std::int64_t>& days) {
  // Longer than any scene: a span beyond it is a spoilt record.
  constexpr double kMaxSceneSpanDays = 400;
  constexpr double kLastDay = 2'958'465;  // 9999-12-31
  struct stat st {};
  // Each index extension once; every kind's record starts with its time.
  std::set<std::string_view> tried;
  for (const TSceneKindInfo& info : kSceneKinds) {
    if (!tried.insert(info.indexExtension).second) continue;
    const TFd index(open((base + std::string(info.indexExtension)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const auto recordSize = static_cast<off_t>(info.indexRecordSize);
    if (!index.Valid() || fstat(index.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < recordSize) continue;
    std::uint8_t first[8];
    std::uint8_t last[8];
    const off_t lastRecord = (st.st_size / recordSize - 1) * recordSize;
    if (pread(index.Get(), first, sizeof first, 0) != 8 || pread(index.Get(), last, sizeof last, lastRecord) != 8)
      continue;
    const double from = LittleEndianDouble(first);
    const double to = LittleEndianDouble(last);
    if (std::isfinite(from) && std::isfinite(to) && from >= 0 && to >= from && to <= kLastDay &&
        to - from <= kMaxSceneSpanDays) {
      const std::int64_t toMs = DateTimeToMSecs(to);
      for (std::int64_t day = archive::CaptionDayMs(DateTimeToMSecs(from)); day <= toMs; day += kMSecsPerDay)
        days.insert(day);
      return;
    }
  }
  for (const std::string_view ext : SceneExtensions()) {
    if (lstat((base + std::string(ext)).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      const TDateTime written = LocalDateTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      days.insert(archive::CaptionDayMs(DateTimeToMSecs(written)));
      return;
    }
  }
}

// "yyyy-mm-dd.txt", the name of a caption index day file.
bool CaptionDayFileName(std::string_view name) {
  if (name.size() != 14 || name.substr(10) != ".txt") return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the caption index day files of the days before yesterday that no
// scene still listed in `files` holds frames of. Yesterday and today stay:
// a scene opened after the walk, or one still running over midnight, may
// be writing them. So does a file someone has open for writing.
void RemoveCaptionDays(const std::string& captionFolder, const std::vector<std::string>& files, TDateTime now,
                       const std::stop_token& stop) {
  const TDirPtr dir = OpenFolder(AT_FDCWD, captionFolder.c_str(), true);
  if (!dir) return;
  std::set<std::int64_t> days;
  std::set<std::string> bases;
  for (const std::string& file : files) {
    if (stop.stop_requested()) return;
    if (!HasSceneExt(file)) continue;
    const std::size_t slash = file.rfind('/');
    std::string base = file.substr(0, slash == std::string::npos ? 0 : slash + 1) + NameWithoutExt(file);
    if (bases.insert(base).second) AddSceneDays(base, days);
  }
  std::set<std::string> kept;
  for (const std::int64_t day : days)
    kept.insert(FileNameOf(archive::CaptionIndexFile(captionFolder, MSecsToDateTime(day))));
  const std::int64_t yesterday = archive::CaptionDayMs(DateTimeToMSecs(now)) - kMSecsPerDay;
  const std::string yesterdayName = FileNameOf(archive::CaptionIndexFile(captionFolder, MSecsToDateTime(yesterday)));

  const int fd = dirfd(dir.get());
  std::vector<std::string> gone;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    // The names sort by their days.
    if (!CaptionDayFileName(name) || name >= yesterdayName || kept.count(name) != 0) continue;
    gone.push_back(name);
  }
  for (const std::string& name : gone) {
    if (stop.stop_requested()) return;
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (FindWriters(fd, name) == TWriters::Some) continue;
    unlinkat(fd, name.c_str(), 0);
  }
}

}  // namespace

std::string SceneDeletionLogLine(const TSceneDeletionReport& report) {
  static constexpr const char* kReasons[] = {
      "Лимит использованного дискового пространства исчерпан.",
      "На диске не осталось свободного места.",
      "Файл устарел.",
  };
  std::string line = "Сцена ";
  line += report.path;
  line += report.deleted != 0 ? " удалена. Причина удаления: " : " не удалена. Причина удаления: ";
  if (report.reason < std::size(kReasons)) line += kReasons[report.reason];
  return line;
}

TSceneRemover::TSceneRemover(const TClock& clock, TFreeSpaceSource freeSpace)
    : m_clock(clock), m_freeSpace(std::move(freeSpace)) {
  if (!m_freeSpace) m_freeSpace = [](const std::string& path) { return DiskFreeSpace(path); };
}

TSceneRemover::~TSceneRemover() { Stop(); }

void TSceneRemover::SetFolder(std::string folder, std::string captionFolder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  while (captionFolder.size() > 1 && captionFolder.back() == '/') captionFolder.pop_back();
  TMutexLock lock(m_mutex);
  m_settings.folder = std::move(folder);
  m_settings.captionFolder = std::move(captionFolder);
}

std::string TSceneRemover::Folder() const {
  TMutexLock lock(m_mutex);
  return m_settings.folder;
}

std::string TSceneRemover::CaptionFolder() const {
  TMutexLock lock(m_mutex);
  return m_settings.captionFolder;
}

#define NORVISTA_REMOVER_SETTING(Name, Type, field) \
  void TSceneRemover::Set##Name(Type value) {       \
    TMutexLock lock(m_mutex);                       \
    m_settings.field = value;                       \
  }                                                 \
  Type TSceneRemover::Name() const {                \
    TMutexLock lock(m_mutex);                       \
    return m_settings.field;                        \
  }
NORVISTA_REMOVER_SETTING(NotifyWindow, TNotifier*, notifier)
NORVISTA_REMOVER_SETTING(Active, bool, active)
NORVISTA_REMOVER_SETTING(UseMaxSceneAge, bool, useMaxSceneAge)
NORVISTA_REMOVER_SETTING(MaxSceneAge, int, maxSceneAge)
NORVISTA_REMOVER_SETTING(UseMinDiskFreeSpace, bool, useMinDiskFreeSpace)
NORVISTA_REMOVER_SETTING(MinDiskFreeSpace, std::int64_t, minDiskFreeSpace)
NORVISTA_REMOVER_SETTING(UseMaxCameraUsedDiskSpace, bool, useMaxCameraUsedDiskSpace)
NORVISTA_REMOVER_SETTING(MaxCameraUsedDiskSpace, std::int64_t, maxCameraUsedDiskSpace)
NORVISTA_REMOVER_SETTING(FolderLock, std::mutex*, folderLock)
#undef NORVISTA_REMOVER_SETTING

TSceneRemover::TSettings TSceneRemover::Settings() const {
  TMutexLock lock(m_mutex);
  return m_settings;
}

void TSceneRemover::Start() {
  if (m_thread.joinable()) return;
  m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void TSceneRemover::Stop() {
  if (!m_thread.joinable()) return;
  m_thread.request_stop();
  m_thread.join();
  m_thread = std::jthread();
}

void TSceneRemover::SetUsedSpaceSink(TUsedSpaceSink sink) { m_usedSpaceSink = std::move(sink); }

std::vector<TSceneDeletionReport> TSceneRemover::TakeReports() {
  std::vector<TSceneDeletionReport> taken;
  TMutexLock lock(m_reportsMutex);
  taken.swap(m_reports);
  return taken;
}

bool TSceneRemover::Report(const std::string& path, std::uint8_t reason, bool deleted) {
  TNotifier* notifier = NotifyWindow();
  if (notifier == nullptr) return false;
  bool wake = false;
  {
    TMutexLock lock(m_reportsMutex);
    wake = m_reports.empty();
    m_reports.push_back({path, reason, static_cast<std::uint8_t>(deleted ? 1 : 0)});
  }
  // One wake per batch: the owner takes the whole queue when it comes, and
  // a report queued meanwhile goes with it. Posted after the push, so the
  // owner's take always comes after it.
  if (wake) notifier->Post(TScenesDeleted{});
  return true;
}

void TSceneRemover::Run(std::stop_token stop) {
  // One step below normal priority, for this thread only.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), getpriority(PRIO_PROCESS, 0) + 1);
  // Owed pauses carry over from one pass to the next, so a small folder
  // does not wake the thread more often than a large one.
  TPauses pauses(m_clock, stop);
  while (!stop.stop_requested()) {
    try {
      Pass(stop, pauses);
    } catch (...) {
      // A pass that failed in an unforeseen way (out of memory on a huge
      // tree) is followed by the next.
    }
    if (!pauses.Add()) break;
  }
}

bool TSceneRemover::TPauses::Add() {
  m_owedMs += kPauseMs;
  if (m_owedMs < kPauseBatchMs) return !m_stop.stop_requested();
  return m_clock.WaitMs(std::exchange(m_owedMs, 0), m_stop);
}

void TSceneRemover::Pass(std::stop_token stop, TPauses& pauses) {
  const TSettings settings = Settings();
  const std::string& root = settings.folder;
  std::vector<std::string> files;
  std::uint64_t total = 0;
  if (!root.empty()) {
    // The camera folder itself may be reached through a link (a recording
    // folder on another disk); below it, nothing is.
    if (const TDirPtr dir = OpenFolder(AT_FDCWD, root.c_str(), true)) {
      TWalk walk{pauses, stop, files, total, settings.folderLock};
      if (!walk.Folder(dir.get(), root, 0)) return;
    }
    // The camera folder goes too when empty, but never a folder above it.
    RemoveEmptyFolder(settings.folderLock, AT_FDCWD, root.substr(0, root.size() - 1).c_str());
  }
  if (stop.stop_requested()) return;
  if (m_usedSpaceSink) m_usedSpaceSink(total);
  ApplyRules(root, files, total, stop, pauses);
  if (stop.stop_requested()) return;
  const TSettings after = Settings();
  // Only with the folders walked: a camera renamed meanwhile has other
  // scenes and another index.
  if (after.active && !root.empty() && !after.captionFolder.empty() && after.folder == root &&
      after.captionFolder == settings.captionFolder)
    RemoveCaptionDays(after.captionFolder, files, m_clock.Now(), stop);
}

void TSceneRemover::ApplyRules(const std::string& root, const std::vector<std::string>& files, std::uint64_t total,
                               std::stop_token stop, TPauses& pauses) {
  const TSettings s = Settings();
  if (!s.active || files.empty()) return;

  // The first listed file is the candidate before any deletion by age, so a
  // candidate deleted by age keeps its place (its date reads 0 once gone).
  // Protected files are never candidates: the space rules go on with the
  // other scenes instead of failing on them for ever.
  std::vector<bool> isProtected(files.size());
  std::optional<std::size_t> oldest;
  for (std::size_t i = 0; i < files.size(); ++i) {
    isProtected[i] = Protected(files[i]);
    if (!oldest && !isProtected[i]) oldest = i;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop.stop_requested()) return;
    const std::string& file = files[i];
    const TDateTime created = FileCreationDate(file);
    if (s.useMaxSceneAge && DaysBetween(m_clock.Now(), created) >= s.maxSceneAge) {
      if (!isProtected[i]) {
        Report(file, kDeletionReasonAge, DeleteScene(root, file));
      } else if (!AgeReportedBefore(file)) {
        // Counted as reported only once queued for a camera: one made before
        // the camera handed over its notifier is dropped and made again.
        if (Report(file, kDeletionReasonAge, false)) MarkAgeReported(file);
      }
    } else if (!isProtected[i] && FileCreationDate(files[*oldest]) > created) {
      oldest = i;
    }
    if (!pauses.Add()) return;
  }
  if (!oldest) return;

  const std::string& candidate = files[*oldest];
  if (s.useMinDiskFreeSpace && FreeSpaceLow(m_freeSpace(candidate), s.minDiskFreeSpace)) {
    Report(candidate, kDeletionReasonFreeSpace, DeleteScene(root, candidate));
    if (stop.stop_requested()) return;
  }
  if (s.useMaxCameraUsedDiskSpace && OverQuota(total, s.maxCameraUsedDiskSpace)) {
    Report(candidate, kDeletionReasonCameraLimit, DeleteScene(root, candidate));
  }
}

}  // namespace norvista
