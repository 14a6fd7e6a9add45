// The scene files this process has open for recording, known by device and
// inode so that any spelling of their path (links, doubled slashes, another
// camera's folder text) finds them.
//
// The scene remover asks it before deleting a file: where the file system
// offers no leases (network and user-space file systems) the remover cannot
// see from outside that a file is being written, and this is then what keeps
// the scene being recorded from being deleted under the camera.
//
// Process-wide; every function may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace norvista {

// Registers the file behind `fd` for as long as it lives. Move only.
class TOpenSceneFile {
 public:
  TOpenSceneFile() = default;
  // Nothing is registered when `fd` cannot be examined.
  explicit TOpenSceneFile(int fd);
  ~TOpenSceneFile() { Reset(); }
  TOpenSceneFile(TOpenSceneFile&& other) noexcept;
  TOpenSceneFile& operator=(TOpenSceneFile&& other) noexcept;
  TOpenSceneFile(const TOpenSceneFile&) = delete;
  TOpenSceneFile& operator=(const TOpenSceneFile&) = delete;

  bool Registered() const { return m_registered; }
  void Reset();

 private:
  bool m_registered = false;
  dev_t m_device = 0;
  ino_t m_inode = 0;
};

// True while a scene of this process has the file open.
bool IsOpenSceneFile(dev_t device, ino_t inode);

}  // namespace norvista
