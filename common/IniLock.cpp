#include "common/IniLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "common/Md5.h"
#include "common/TextUtils.h"

namespace norvista {

namespace {

constexpr std::string_view kPrefix = "ini file lock mutex";
// Longest lock file name kept whole; longer ones end in a digest.
constexpr size_t kMaxName = 200;

std::string AbsolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return std::string(path);
  return std::string(cwd) + "/" + std::string(path);
}

int OpenLockFile(const std::string& folder, const std::string& name) {
  if (mkdir(folder.c_str(), 01777) == 0) chmod(folder.c_str(), 01777);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  // O_NONBLOCK so a pipe planted under the name cannot hang the open; a lock
  // file only needs to be readable for flock.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // An existing lock file is opened as it is: where fs.protected_regular is
  // on, the kernel refuses O_CREAT on another user's file in a sticky folder
  // even though the file is there. Only a missing one is made; one made by
  // another process in between is then opened as it is.
  int fd = -1;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    fd = openat(dir, name.c_str(), kFlags);
    if (fd >= 0 || errno != ENOENT) break;
    fd = openat(dir, name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  close(dir);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  // The file may have been made under a stricter umask; let other users
  // open it too. Fails harmlessly on another user's file.
  fchmod(fd, 0666);
  return fd;
}

}  // namespace

// One per lock file and process: the flock file descriptor and the owning
// thread with its count.
struct TIniLock::TShared {
  std::string key;  // folder and name: the registry's key
  std::string name;
  int fd = -1;
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;
  int count = 0;

  ~TShared() {
    if (fd >= 0) close(fd);
  }
};

namespace {

std::mutex gRegistryMutex;
// The process's table of lock files. flock belongs to an open file
// description, so one per process and name is what makes threads re-enter
// instead of deadlocking on their own process.
std::map<std::string, std::weak_ptr<TIniLock::TShared>>& Registry() {
  static auto* registry = new std::map<std::string, std::weak_ptr<TIniLock::TShared>>();
  return *registry;
}

}  // namespace

std::string TIniLock::LockName(std::string_view filePath) {
  std::string name = std::string(kPrefix) + LowerCase(AbsolutePath(filePath));
  for (const std::string doubled : {"//", "\\\\"}) {
    size_t at;
    while ((at = name.find(doubled)) != std::string::npos) name.erase(at, 1);
  }
  for (char& c : name) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  if (name.size() > kMaxName) name = name.substr(0, kMaxName - 33) + "_" + Md5Hex(name);
  return name;
}

std::string TIniLock::DefaultFolder() {
  const char* env = std::getenv("NORVISTA_LOCK_DIR");
  if (env != nullptr && *env != '\0') return env;
  return "/tmp/norvista-locks";
}

TIniLock::TIniLock(std::string_view filePath, std::string lockFolder) {
  if (lockFolder.empty()) lockFolder = DefaultFolder();
  const std::string name = LockName(filePath);
  const std::string key = lockFolder + "/" + name;
  std::lock_guard lock(gRegistryMutex);
  auto& slot = Registry()[key];
  m_shared = slot.lock();
  if (!m_shared) {
    m_shared = std::make_shared<TShared>();
    m_shared->key = key;
    m_shared->name = name;
    m_shared->fd = OpenLockFile(lockFolder, name);
    slot = m_shared;
  }
}

TIniLock::~TIniLock() {
  std::lock_guard lock(gRegistryMutex);
  // Drop the table's entry with the last user of this lock file.
  const std::string key = m_shared->key;
  m_shared.reset();
  const auto it = Registry().find(key);
  if (it != Registry().end() && it->second.expired()) Registry().erase(it);
}

void TIniLock::Lock() {
  TShared& s = *m_shared;
  std::unique_lock lock(s.mutex);
  const auto self = std::this_thread::get_id();
  if (s.count > 0 && s.owner == self) {
    ++s.count;
    return;
  }
  s.released.wait(lock, [&] { return s.count == 0; });
  s.owner = self;
  s.count = 1;
  lock.unlock();
  // Other threads of this process now wait above; only other processes
  // compete for the file lock.
  if (s.fd >= 0) {
    while (flock(s.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

void TIniLock::Unlock() {
  TShared& s = *m_shared;
  std::lock_guard lock(s.mutex);
  if (s.count == 0 || s.owner != std::this_thread::get_id()) return;
  if (--s.count > 0) return;
  if (s.fd >= 0) flock(s.fd, LOCK_UN);
  s.owner = {};
  s.released.notify_one();
}

bool TIniLock::HasLockFile() const { return m_shared->fd >= 0; }
const std::string& TIniLock::Name() const { return m_shared->name; }

}  // namespace norvista
