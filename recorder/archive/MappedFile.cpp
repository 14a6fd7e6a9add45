/*
 * Maps a whole file for private read-only access. Open drops any earlier mapping first, so the
 * same object can be opened again, and the destructor unmaps the last one.
 */
#include "recorder/archive/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/UniqueFd.h"

namespace norvista::archive {

TMappedFile::~TMappedFile() { Close(); }

void TMappedFile::Close() {
  if (m_data != nullptr) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
  m_data = nullptr;
  m_size = 0;
}

bool TMappedFile::Open(const std::string& path, std::string& error) {
  Close();
  TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  // A file of size 0 cannot be mapped, so Open succeeds with a null pointer and size 0, which
  // Bytes() gives as an empty span.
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

}  // namespace norvista::archive
