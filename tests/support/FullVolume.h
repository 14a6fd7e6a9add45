// A small tmpfs mounted on a folder for one test, filled up on request, so
// writes meet a really full disk. Mounting needs root (or the right to
// mount): where the system refuses, Mounted() is false and the test skips.
// Unmounted when the object goes, before the folder it sits in is removed.
#pragma once

#include <string>

namespace norvista::testing {

class TFullVolume {
 public:
  TFullVolume(std::string folder, int kib);
  ~TFullVolume();
  TFullVolume(const TFullVolume&) = delete;
  TFullVolume& operator=(const TFullVolume&) = delete;

  bool Mounted() const { return m_mounted; }
  const std::string& Error() const { return m_error; }
  // Writes a ballast file until the volume refuses more; true when it did.
  bool Fill() const;

 private:
  std::string m_folder;
  bool m_mounted = false;
  std::string m_error;
};

}  // namespace norvista::testing
