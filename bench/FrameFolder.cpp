/*
 * Reads a folder's *.jpg files into memory as whole byte strings in sorted path order, and leaves
 * `frames` empty on every false return, so callers never see a partial set.
 */
#include "bench/FrameFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace norvista {

bool LoadFrameFolder(const std::string& folder, std::vector<std::string>& frames) {
  namespace fs = std::filesystem;
  frames.clear();
  std::error_code ec;
  std::vector<fs::path> files;
  // The error_code overloads stop the walk at the first error instead of throwing, and the check
  // below then rejects the whole folder.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".jpg") files.push_back(it->path());
  }
  if (ec || files.empty() || files.size() > 1000) return false;
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
      frames.clear();
      return false;
    }
    frames.push_back(std::move(bytes));
  }
  return true;
}

}  // namespace norvista
