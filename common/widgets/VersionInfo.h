// The program's version resource: product name, version, build flags and the
// legal line, built into the program from CMake constants, and the reader
// that the about box asks for them. A reader is valid when the program file
// it is made for exists and can be read, as a version resource can only be
// read from a program file that is there.
//
// Plain value types and free functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvista {

// File flags of the fixed version block.
inline constexpr std::uint32_t kVsFfDebug = 0x01;
inline constexpr std::uint32_t kVsFfPrerelease = 0x02;
inline constexpr std::uint32_t kVsFfPrivateBuild = 0x08;
inline constexpr std::uint32_t kVsFfSpecialBuild = 0x20;

struct TVersionResource {
  // Language and code page of the string table (Russian, Windows-1251).
  std::string translation = "041904E3";
  std::string productName;
  std::string companyName;
  std::string fileDescription;
  std::string legalCopyright;
  // Major, minor, release, build.
  std::array<std::uint16_t, 4> productVersion{};
  std::uint32_t fileFlags = 0;
};

// What this build carries (product name, version and flags from CMake).
TVersionResource BuiltInVersionResource();

// Web addresses of the maker and of the product (build settings).
std::string CompanyWebAddress();
std::string ProductWebAddress();

class TVersionInfo {
 public:
  // The built-in resource of the program file `fileName`.
  explicit TVersionInfo(std::string fileName);
  TVersionInfo(std::string fileName, TVersionResource resource);

  const std::string& FileName() const { return m_fileName; }
  bool Valid() const { return m_valid; }
  // Eight hexadecimal digits, language then code page; empty when invalid.
  std::string Translation() const;
  // "ProductName", "CompanyName", "FileDescription", "LegalCopyright",
  // "ProductVersion", "FileVersion"; empty for other names or when invalid.
  std::string StringValue(std::string_view name) const;
  // Zeros and no flags when invalid.
  std::array<std::uint16_t, 4> ProductVersion() const;
  std::uint32_t FileFlags() const;

 private:
  std::string m_fileName;
  bool m_valid = false;
  TVersionResource m_resource;
};

// "1.2.3.4", then " Debug Build", " Prerelease Build", " Private Build",
// " Special Build" for each flag set, in that order.
std::string VersionText(const std::array<std::uint16_t, 4>& version, std::uint32_t fileFlags);
std::string VersionText(const TVersionInfo& info);

}  // namespace norvista
