// Settings files compared byte for byte with golden files kept beside the
// tests, so the form a program writes (key order, text forms, line ends,
// Windows-1251 bytes) cannot drift unnoticed. A test target names its
// folder of golden files with NORVISTA_GOLDEN_DIR.
//
// With NORVISTA_UPDATE_GOLDEN=1 in the environment the golden file is
// written from the bytes instead, to take a deliberate change of a file's
// form; the change then shows in the commit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/support/TempHome.h"

namespace norvista::testing {

// Bytes outside printable ASCII as \xNN, line ends kept, so a difference in
// a Windows-1251 text or a line end can be read in the failure.
inline std::string VisibleBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\n') {
      out += "\\n\n";
    } else if (b >= 0x20 && b < 0x7f && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    }
  }
  return out;
}

// `bytes` equal the golden file `name` of the test's golden folder.
inline ::testing::AssertionResult MatchesGolden(std::string_view bytes, const std::string& name) {
  const std::string path = std::string(NORVISTA_GOLDEN_DIR) + "/" + name;
  const char* update = std::getenv("NORVISTA_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  const std::string golden = ReadWholeFile(path);
  if (golden.empty() && !bytes.empty()) return ::testing::AssertionFailure() << "no golden file " << path;
  if (golden == bytes) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < golden.size() && at < bytes.size() && golden[at] == bytes[at]) ++at;
  return ::testing::AssertionFailure() << name << " differs at byte " << at << "\n--- written:\n"
                                       << VisibleBytes(bytes) << "\n--- golden:\n"
                                       << VisibleBytes(golden);
}

}  // namespace norvista::testing
