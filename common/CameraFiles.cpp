/*
 * Lists the camera settings files under a program folder's camera folder, and maps a camera name
 * back to its file: first by the exact file name, then by scanning that list.
 */
#include "common/CameraFiles.h"

#include <filesystem>
#include <system_error>

#include "common/FilesUtils.h"

namespace norvista {
namespace fs = std::filesystem;

std::vector<std::string> CameraSettingsFiles(const std::string& programFolder) {
  std::vector<std::string> files;
  std::error_code ec;
  const fs::path folder = fs::path(programFolder) / kCameraFolder;
  if (!fs::is_directory(folder, ec)) return files;
  // Iteration stops quietly at the first error and returns the files gathered so far; a missing
  // folder has already returned an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (name.empty() || name.front() == '.' || path.extension() != kCameraFileExt) continue;
    std::error_code typeEc;
    if (it->is_regular_file(typeEc)) files.push_back(path.string());
  }
  return files;
}

std::string LoadedCameraFile(const std::string& programFolder, std::string_view camName) {
  const std::string exact = programFolder + "/" + kCameraFolder + "/" + std::string(camName) + kCameraFileExt;
  std::error_code ec;
  if (fs::is_regular_file(exact, ec)) return exact;
  for (const std::string& path : CameraSettingsFiles(programFolder))
    if (SafeFileName(NameWithoutExt(path)) == camName) return path;
  // With no match, the exact path is returned even though no such file exists.
  return exact;
}

}  // namespace norvista
