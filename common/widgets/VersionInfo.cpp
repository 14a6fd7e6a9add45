/*
 * Builds the program's version resource from compile-time constants and serves it through
 * TVersionInfo, which answers only while its program file is a readable regular file. Validity is
 * decided once, in the constructor. Each getter then returns either the stored resource or an
 * empty, zero value. VersionText turns a version and its flag bits into display text.
 */
#include "common/widgets/VersionInfo.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "VersionConstants.h"

namespace norvista {

TVersionResource BuiltInVersionResource() {
  TVersionResource r;
  r.productName = versionres::kProductName;
  r.companyName = versionres::kCompanyName;
  r.fileDescription = versionres::kProductName;
  r.legalCopyright = versionres::kLegalCopyright;
  r.productVersion = {versionres::kVersionMajor, versionres::kVersionMinor, versionres::kVersionRelease,
                      versionres::kVersionBuild};
  // In a debug build the debug bit is added on top of the configured flags, so VersionText of this
  // resource gains " Debug Build".
  r.fileFlags = versionres::kFileFlags;
#ifdef NORVISTA_DEBUG_BUILD
  r.fileFlags |= kVsFfDebug;
#endif
  return r;
}

std::string CompanyWebAddress() { return versionres::kCompanyUrl; }
std::string ProductWebAddress() { return versionres::kProductUrl; }

TVersionInfo::TVersionInfo(std::string fileName) : TVersionInfo(std::move(fileName), BuiltInVersionResource()) {}

TVersionInfo::TVersionInfo(std::string fileName, TVersionResource resource)
    : m_fileName(std::move(fileName)), m_resource(std::move(resource)) {
  std::error_code ec;
  // Any of these leaves the reader invalid for its whole life: an empty name, a missing or
  // non-regular file, a filesystem error (kept in ec, not thrown), or no read permission.
  m_valid =
      !m_fileName.empty() && std::filesystem::is_regular_file(m_fileName, ec) && access(m_fileName.c_str(), R_OK) == 0;
}

std::string TVersionInfo::Translation() const { return m_valid ? m_resource.translation : std::string(); }

std::string TVersionInfo::StringValue(std::string_view name) const {
  if (!m_valid) return {};
  if (name == "ProductName") return m_resource.productName;
  if (name == "CompanyName") return m_resource.companyName;
  if (name == "FileDescription") return m_resource.fileDescription;
  if (name == "LegalCopyright") return m_resource.legalCopyright;
  if (name == "ProductVersion" || name == "FileVersion") return VersionText(m_resource.productVersion, 0);
  return {};
}

std::array<std::uint16_t, 4> TVersionInfo::ProductVersion() const {
  return m_valid ? m_resource.productVersion : std::array<std::uint16_t, 4>{};
}

std::uint32_t TVersionInfo::FileFlags() const { return m_valid ? m_resource.fileFlags : 0; }

std::string VersionText(const std::array<std::uint16_t, 4>& version, std::uint32_t fileFlags) {
  std::string text = std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) +
                     "." + std::to_string(version[3]);
  if (fileFlags & kVsFfDebug) text += " Debug Build";
  if (fileFlags & kVsFfPrerelease) text += " Prerelease Build";
  if (fileFlags & kVsFfPrivateBuild) text += " Private Build";
  if (fileFlags & kVsFfSpecialBuild) text += " Special Build";
  return text;
}

std::string VersionText(const TVersionInfo& info) { return VersionText(info.ProductVersion(), info.FileFlags()); }

}  // namespace norvista
