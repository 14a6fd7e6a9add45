#include "tests/support/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace norvista::testing {

TTempHome::TTempHome() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/norvista-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  m_path = pattern;
}

TTempHome::~TTempHome() {
  std::error_code ec;
  // Give back write permission that a test took away, so the folder can go.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(m_path, ec);
}

std::string TTempHome::operator/(std::string_view relative) const { return m_path + "/" + std::string(relative); }

void TTempHome::WriteFile(std::string_view relative, std::string_view bytes) const {
  const std::filesystem::path p = *this / relative;
  // A camera's scene remover, running in the same test, takes empty folders
  // away, also one just made here: the folders are made again then, a few
  // times at most.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out.is_open() && !std::filesystem::exists(p.parent_path(), ec)) continue;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) break;
    return;
  }
  throw std::runtime_error("cannot write " + p.string());
}

std::string TTempHome::ReadFile(std::string_view relative) const { return ReadWholeFile(*this / relative); }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace norvista::testing
