#include "common/FilesUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "common/DateTimeFormat.h"
#include "common/TextUtils.h"

namespace norvista {

namespace {

// The oldest and newest years the packed DOS date can hold.
constexpr int kDosFirstYear = 1980;
constexpr int kDosLastYear = 2107;

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

struct TDirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

// The path without trailing "/", but "/" itself kept.
std::string StripTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::string_view FileNamePart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path itself when it exists, else the nearest folder above it that does
// (a path below a folder that is still to be made lies on that folder's
// volume). Empty when nothing along the way can be reached.
std::string NearestExisting(std::string_view path) {
  if (path.empty()) return {};
  std::string p = StripTrailingSlashes(path);
  for (;;) {
    struct stat st {};
    if (stat(p.c_str(), &st) == 0) return p;
    if (errno != ENOENT && errno != ENOTDIR) return {};
    if (p == "/" || p == ".") return {};
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
      p = ".";
    } else if (slash == 0) {
      p = "/";
    } else {
      p = StripTrailingSlashes(std::string_view(p).substr(0, slash));
    }
  }
}

// Mount points are written with blanks, tabs, new lines and backslashes as
// three octal digits after a backslash.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      bool octal = true;
      for (char c : digits) octal = octal && c >= '0' && c <= '7';
      if (octal) {
        out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool IsBelowOrSame(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The longest mount point of this process's mount table that holds the
// resolved path; empty when the table cannot be read.
std::string MountPointFromTable(const std::string& resolved) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  std::string best;
  while (std::getline(in, line)) {
    // mount id, parent id, major:minor, root, mount point, ...
    std::size_t start = 0;
    for (int field = 0; field < 4 && start != std::string::npos; ++field) {
      start = line.find(' ', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) continue;
    const std::size_t end = line.find(' ', start);
    const std::string mountPoint =
        UnescapeMountField(std::string_view(line).substr(start, end == std::string::npos ? end : end - start));
    if (mountPoint.size() >= best.size() && IsBelowOrSame(resolved, mountPoint)) best = mountPoint;
  }
  return best;
}

// Without a mount table: the outermost folder above the path that is still on
// the same device.
std::string MountPointByDevice(const std::string& resolved) {
  struct stat st {};
  if (stat(resolved.c_str(), &st) != 0) return {};
  std::string current = resolved;
  while (current != "/") {
    const std::size_t slash = current.rfind('/');
    const std::string parent = slash == 0 || slash == std::string::npos ? "/" : current.substr(0, slash);
    struct stat up {};
    if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    current = parent;
  }
  return current;
}

// Deletes the entries of an open folder, then nothing else: the caller removes
// the folder itself.
bool DeleteEntries(int folderFd);

// Deletes the entry `name` of the folder `parentFd` (AT_FDCWD for a path),
// whatever it is; a symbolic link goes as a link.
bool DeleteEntry(int parentFd, const char* name) {
  struct stat st {};
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    // Without read, write and search permission on the folder its entries
    // could neither be listed nor removed.
    if ((st.st_mode & S_IRWXU) != S_IRWXU && fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, 0) != 0) {
      return false;
    }
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    if (!DeleteEntries(fd)) return false;
    return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
  }
  // A link's own mode cannot be changed: changing it would change the target.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & kAnyWrite) == 0 &&
      fchmodat(parentFd, name, (st.st_mode & 07777) | S_IWUSR, 0) != 0) {
    return false;
  }
  return unlinkat(parentFd, name, 0) == 0;
}

bool DeleteEntries(int folderFd) {
  TDirPtr dir(fdopendir(folderFd));
  if (!dir) {
    close(folderFd);
    return false;
  }
  const int fd = dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) return errno == 0;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!DeleteEntry(fd, entry->d_name)) return false;
  }
}

}  // namespace

bool ForceFolders(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return false;
  std::string full(path);
  full.push_back('/');
  for (std::size_t i = 0; i < full.size(); ++i) {
    if (full[i] != '/' || i == 0) continue;
    const std::string prefix = full.substr(0, i);
    if (IsFolder(prefix)) continue;
    // Another process may make the same folder between the test and here.
    if (mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(prefix))) return false;
  }
  return true;
}

bool RemoveFile(std::string_view path) { return !path.empty() && unlink(std::string(path).c_str()) == 0; }

bool DeleteTree(std::string_view folder) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty()) return true;
  const std::string path(folder);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISLNK(st.st_mode)) return unlink(path.c_str()) == 0;
  if (!S_ISDIR(st.st_mode)) return false;
  return DeleteEntry(AT_FDCWD, path.c_str());
}

std::uint64_t FileSize64(std::string_view path) {
  struct stat st {};
  if (path.empty() || stat(std::string(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

TDateTime FileCreationDate(std::string_view path) {
  if (path.empty()) return 0;
  const std::string p(path);
  struct statx stx {};
  std::timespec created{};
  mode_t mode = 0;
  if (statx(AT_FDCWD, p.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MODE | STATX_CTIME | STATX_BTIME, &stx) == 0) {
    mode = stx.stx_mode;
    const statx_timestamp& ts = (stx.stx_mask & STATX_BTIME) != 0 ? stx.stx_btime : stx.stx_ctime;
    created.tv_sec = static_cast<std::time_t>(ts.tv_sec);
    created.tv_nsec = ts.tv_nsec;
  } else {
    // Kernels or sandboxes without statx: the status-change time.
    struct stat st {};
    if (errno != ENOSYS || stat(p.c_str(), &st) != 0) return 0;
    mode = st.st_mode;
    created = st.st_ctim;
  }
  if ((mode & kAnyWrite) == 0) return 0;

  const TDateTime local = LocalDateTimeFromUnix(created.tv_sec, 0);
  const TDateParts date = DecodeDate(local);
  if (date.year < kDosFirstYear || date.year > kDosLastYear) return 0;
  TTimeParts time = DecodeTime(local);
  time.second -= time.second % 2;
  time.msec = 0;
  return EncodeDateTime(date, time);
}

std::uint64_t DiskFreeSpace(std::string_view path) {
  const std::string existing = NearestExisting(path);
  struct statvfs vfs {};
  if (existing.empty() || statvfs(existing.c_str(), &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_bfree) * static_cast<std::uint64_t>(vfs.f_frsize);
}

std::string DrivePart(std::string_view path) {
  const std::string existing = NearestExisting(path);
  if (existing.empty()) return {};
  char resolved[PATH_MAX];
  if (realpath(existing.c_str(), resolved) == nullptr) return {};
  std::string mountPoint = MountPointFromTable(resolved);
  if (mountPoint.empty()) mountPoint = MountPointByDevice(resolved);
  return mountPoint;
}

std::string NameWithoutExt(std::string_view path) {
  std::string_view name = FileNamePart(path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string FolderOfFile(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string SafeFileName(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case '"':
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '<':
      case '>':
      case '|':
      case '.':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

std::string SizeText(std::int64_t bytes, const TFormatSettings& fs) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::int64_t kMiB = kKiB * 1024;
  constexpr std::int64_t kGiB = kMiB * 1024;
  constexpr std::int64_t kTiB = kGiB * 1024;
  const auto scaled = [&](std::int64_t unit, const char* word) {
    return FloatToStrRounded(static_cast<double>(bytes) / static_cast<double>(unit), 2, fs) + " " + word;
  };
  if (bytes > 512 * kGiB) return scaled(kTiB, "ТБайт");
  if (bytes > 512 * kMiB) return scaled(kGiB, "ГБайт");
  if (bytes > 512 * kKiB) return scaled(kMiB, "МБайт");
  if (bytes <= 512) return std::to_string(bytes) + " Байт";
  return scaled(kKiB, "Кбайт");
}

bool IsProcessRunning(std::string_view exeName) {
  const std::string wanted = UpperCase(FileNamePart(exeName));
  if (wanted.empty()) return false;
  TDirPtr proc(opendir("/proc"));
  if (!proc) return false;
  constexpr std::string_view kDeleted = " (deleted)";
  while (const dirent* entry = readdir(proc.get())) {
    const std::string_view pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string base = std::string("/proc/") + entry->d_name;

    std::string exe(PATH_MAX, '\0');
    const ssize_t length = readlink((base + "/exe").c_str(), exe.data(), exe.size());
    if (length > 0) {
      exe.resize(static_cast<std::size_t>(length));
      // A program whose file was replaced or removed while it runs.
      if (exe.size() > kDeleted.size() && std::string_view(exe).substr(exe.size() - kDeleted.size()) == kDeleted) {
        exe.resize(exe.size() - kDeleted.size());
      }
    } else {
      // Processes of other users hide the link; the first word of the command
      // line still names the program. Kernel threads have neither.
      std::ifstream cmdline(base + "/cmdline", std::ios::binary);
      exe.clear();
      std::getline(cmdline, exe, '\0');
    }
    if (!exe.empty() && UpperCase(FileNamePart(exe)) == wanted) return true;
  }
  return false;
}

}  // namespace norvista
