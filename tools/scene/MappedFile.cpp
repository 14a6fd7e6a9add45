/*
 * Maps a whole regular file read-only into memory with mmap, so callers can read it as one byte
 * span. Open first drops any earlier mapping, then opens, checks and maps the file. The descriptor
 * is closed when Open returns, because a mapping outlives its descriptor. The destructor unmaps.
 */
#include "tools/scene/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norvista::scenetool {

namespace {

// Holds the descriptor so that every return from Open, failed or not, closes it.
class TReadFd {
 public:
  explicit TReadFd(int fd) : m_fd(fd) {}
  ~TReadFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  TReadFd(const TReadFd&) = delete;
  TReadFd& operator=(const TReadFd&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

TMappedFile::~TMappedFile() { Close(); }

void TMappedFile::Close() {
  if (m_data != nullptr) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
  m_data = nullptr;
  m_size = 0;
}

bool TMappedFile::Open(const std::string& path, std::string& error) {
  // Drops the previous mapping first, so a failed Open leaves the object empty rather than holding
  // the old file.
  Close();
  TReadFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  // mmap rejects a length of 0, so an empty file succeeds with no mapping: null data and size 0.
  if (st.st_size == 0) return true;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
  if (data == MAP_FAILED) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  m_data = static_cast<const std::uint8_t*>(data);
  m_size = size;
  return true;
}

}  // namespace norvista::scenetool
