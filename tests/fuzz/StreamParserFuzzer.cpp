// Feeds hostile bytes to both ways of cutting frames, split into reads at
// points the input itself chooses: the first byte picks the mode and the
// seed of the split sizes, the rest is the stream.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/stream/ScriptedStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool byMarkers = (data[0] & 1) != 0;
  std::uint32_t seed = data[0] * 2654435761u + data[1];
  const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<std::string> chunks;
  for (size_t at = 0; at < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = 1 + (seed >> 16) % 512;
    chunks.push_back(stream.substr(at, n));
    at += n;
  }
  norvista::testing::TScriptedStream s(std::move(chunks));
  for (const std::string& frame : s.Frames(byMarkers, 1000)) {
    // Frames lie inside the bytes that were fed.
    if (frame.size() > stream.size()) __builtin_trap();
  }
  return 0;
}
