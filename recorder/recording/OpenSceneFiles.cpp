/*
 * Counts, in one process-wide map under a mutex, how many live TOpenSceneFile objects hold each
 * device and inode pair. The constructor adds one for a file it can fstat. Reset takes that one
 * off and erases the pair at zero. Moves hand the registration over without touching the count,
 * and IsOpenSceneFile reports whether any holder remains.
 */
#include "recorder/recording/OpenSceneFiles.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

namespace norvista {

namespace {

using TFileId = std::pair<dev_t, ino_t>;

struct TRegistry {
  std::mutex mutex;
  // How many scenes hold each file (two cameras may be given the same name).
  std::map<TFileId, int> files;
};

TRegistry& Registry() {
  // Never destroyed: scenes may close while the process's statics go.
  static auto* registry = new TRegistry;
  return *registry;
}

}  // namespace

TOpenSceneFile::TOpenSceneFile(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  m_device = st.st_dev;
  m_inode = st.st_ino;
  TRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  ++r.files[{m_device, m_inode}];
  m_registered = true;
}

TOpenSceneFile::TOpenSceneFile(TOpenSceneFile&& other) noexcept
    : m_registered(std::exchange(other.m_registered, false)), m_device(other.m_device), m_inode(other.m_inode) {}

TOpenSceneFile& TOpenSceneFile::operator=(TOpenSceneFile&& other) noexcept {
  if (this != &other) {
    Reset();
    // This object's own registration is released before it takes over the other's, and the other
    // is left unregistered, so its destructor changes nothing.
    m_registered = std::exchange(other.m_registered, false);
    m_device = other.m_device;
    m_inode = other.m_inode;
  }
  return *this;
}

void TOpenSceneFile::Reset() {
  if (!m_registered) return;
  m_registered = false;
  TRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.files.find({m_device, m_inode});
  if (it != r.files.end() && --it->second <= 0) r.files.erase(it);
}

bool IsOpenSceneFile(dev_t device, ino_t inode) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.mutex);
  return r.files.count({device, inode}) != 0;
}

}  // namespace norvista
