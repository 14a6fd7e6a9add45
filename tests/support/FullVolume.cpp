/*
 * Mounts a tmpfs of `kib` KiB on a folder and keeps strerror's text when the mount is refused. The
 * destructor unmounts it and falls back to a lazy detach when the plain unmount fails. Fill
 * appends 4 KiB blocks to a ballast file until the volume reports ENOSPC.
 */
#include "tests/support/FullVolume.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace norvista::testing {

TFullVolume::TFullVolume(std::string folder, int kib) : m_folder(std::move(folder)) {
  std::error_code ec;
  std::filesystem::create_directories(m_folder, ec);
  const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
  if (::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0) {
    m_mounted = true;
  } else {
    m_error = std::strerror(errno);
  }
}

TFullVolume::~TFullVolume() {
  // A detach lets the folder be removed even while a file on the volume is still open.
  if (m_mounted && ::umount2(m_folder.c_str(), 0) != 0) ::umount2(m_folder.c_str(), MNT_DETACH);
}

bool TFullVolume::Fill() const {
  const std::string path = m_folder + "/.ballast";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'b');
  // Bounded by the volume's size; a volume that never fills is a failure.
  bool full = false;
  // The cap of 2^20 blocks of 4096 bytes is 4 GiB. A 64 KiB volume, for example, reaches ENOSPC
  // after about 16 blocks, and any other write error ends the loop with false.
  for (int i = 0; i < 1 << 20 && !full; ++i) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    full = n < 0 && errno == ENOSPC;
    if (n < 0 && !full) break;
  }
  ::close(fd);
  return full;
}

}  // namespace norvista::testing
