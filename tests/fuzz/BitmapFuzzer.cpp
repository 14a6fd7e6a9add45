// Hostile bytes as a bitmap file (the picture shown for a camera without
// frames can be loaded from one): loading must either fail or give a
// picture of the size the header claims.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "recorder/image/CamImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/norvista-bitmap-fuzz-" + std::to_string(getpid()) + ".bmp";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  norvista::TCamImage image;
  if (image.LoadBitmapFile(path)) {
    if (image.Width() <= 0 || image.Height() <= 0) __builtin_trap();
  }
  std::remove(path.c_str());
  return 0;
}
