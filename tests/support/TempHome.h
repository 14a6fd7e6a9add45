// A temporary program folder for one test: made empty under $TMPDIR (or
// /tmp), removed with everything in it when the object goes.
#pragma once

#include <string>
#include <string_view>

namespace norvista::testing {

class TTempHome {
 public:
  TTempHome();
  ~TTempHome();
  TTempHome(const TTempHome&) = delete;
  TTempHome& operator=(const TTempHome&) = delete;

  // The folder, without a trailing "/".
  const std::string& Path() const { return m_path; }
  // Path() + "/" + relative.
  std::string operator/(std::string_view relative) const;

  // Writes (or reads) a whole file below the folder, making its folders.
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  std::string ReadFile(std::string_view relative) const;

 private:
  std::string m_path;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace norvista::testing
