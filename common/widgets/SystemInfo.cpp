/*
 * Reads the distribution name from the os-release files, falling back to uname, and reads total
 * and available memory from sysinfo and /proc/meminfo. MemoryText formats both values with
 * SizeText.
 */
#include "common/widgets/SystemInfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <fstream>
#include <string_view>

#include "common/FilesUtils.h"

namespace norvista {
namespace {

// The value of `key=` in an os-release file, unquoted; empty when absent.
std::string OsReleaseValue(const char* path, std::string_view key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The key must be followed directly by '=', so a key that only starts with it, such as
    // "NAMEX=", does not match.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    // Strips one pair of matching quotes; escapes inside are not interpreted.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// A "MemAvailable:" style line of /proc/meminfo in bytes; false when absent.
bool MemInfoBytes(std::string_view key, std::uint64_t& out) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  std::uint64_t kib = 0;
  std::string unit;
  // Each line looks like "MemAvailable:  123456 kB"; the name and number are read, and getline
  // consumes the unit and line end.
  while (in >> name >> kib) {
    std::getline(in, unit);
    if (name == key) {
      out = kib * 1024;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string SystemEditionName() {
  // The first file that has either value wins; PRETTY_NAME is preferred over NAME.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::string name = OsReleaseValue(path, "PRETTY_NAME");
    if (name.empty()) name = OsReleaseValue(path, "NAME");
    if (!name.empty()) return name;
  }
  utsname u{};
  if (uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
  return "Linux";
}

TMemoryStatus ReadMemoryStatus() {
  TMemoryStatus status;
  struct sysinfo info {};
  if (sysinfo(&info) == 0) {
    // sysinfo counts memory in units of mem_unit bytes, so each value is multiplied by mem_unit.
    status.totalPhys = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    status.availPhys = static_cast<std::uint64_t>(info.freeram) * info.mem_unit;
  }
  std::uint64_t available = 0;
  // When MemAvailable can be read, it replaces the free memory figure from sysinfo.
  if (MemInfoBytes("MemAvailable:", available)) status.availPhys = available;
  return status;
}

std::string MemoryText(const TMemoryStatus& status, const TFormatSettings& fs) {
  return "Память всего: " + SizeText(static_cast<std::int64_t>(status.totalPhys), fs) +
         ", свободно: " + SizeText(static_cast<std::int64_t>(status.availPhys), fs);
}

}  // namespace norvista
