// Hostile bytes as a settings file: parsing must never fail, and what the
// document writes back must read back as the same document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/IniDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  norvista::TIniDocument doc = norvista::TIniDocument::Parse(bytes);
  (void)doc.Value("Connection", "Host");
  doc.SetValue("General", "Autostart", "1");
  const std::string once = doc.Serialize();
  const std::string twice = norvista::TIniDocument::Parse(once).Serialize();
  if (once != twice) __builtin_trap();
  return 0;
}
