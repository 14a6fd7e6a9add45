/*
 * Derives the data and program folders from the executable's folder. InstalledDataFolder checks
 * whether that folder is named bin and has share/norvista beside it; ProgramDataFolder and
 * DefaultProgramFolder fall back to programDir when it does not. UserProgramFolder builds the
 * writable folder from XDG_DATA_HOME or HOME, accepting only absolute values.
 */
#include "common/InstallLayout.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace norvista {

namespace fs = std::filesystem;

namespace {

std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // A relative or empty value counts as unset, so the folder is never resolved against the working
  // directory.
  if (value == nullptr || *value != '/') return {};
  return value;
}

std::string WithoutTrailingSlash(fs::path path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string InstalledDataFolder(const std::string& programDir) {
  if (programDir.empty()) return {};
  const fs::path dir = fs::path(programDir).lexically_normal();
  // With a trailing slash the normalised path has no filename: /usr/bin/ stays /usr/bin/, and its
  // parent_path gives /usr/bin.
  const fs::path bin = dir.has_filename() ? dir : dir.parent_path();
  if (bin.filename() != "bin") return {};
  const fs::path data = bin.parent_path() / kInstalledDataSubfolder;
  std::error_code ec;
  if (!fs::is_directory(data, ec)) return {};
  return WithoutTrailingSlash(data);
}

std::string ProgramDataFolder(const std::string& programDir) {
  std::string installed = InstalledDataFolder(programDir);
  return installed.empty() ? programDir : installed;
}

std::string UserProgramFolder() {
  std::string base = AbsoluteEnv("XDG_DATA_HOME");
  if (base.empty()) {
    const std::string home = AbsoluteEnv("HOME");
    if (home.empty()) return {};
    base = (fs::path(home) / ".local/share").string();
  }
  return WithoutTrailingSlash(fs::path(base) / kUserDataSubfolder);
}

std::string DefaultProgramFolder(const std::string& programDir) {
  if (InstalledDataFolder(programDir).empty()) return programDir;
  std::string folder = UserProgramFolder();
  if (folder.empty()) return programDir;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

}  // namespace norvista
