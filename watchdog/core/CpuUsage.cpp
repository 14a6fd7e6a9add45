/*
 * Measures processor load from the summed "cpu" line of /proc/stat, or from any text source given
 * instead. Each Read parses the whole text, counts the per-processor lines and compares idle and
 * total ticks with the previous good reading. GetUsage takes a reading and returns the last
 * computed value, so a failed reading repeats the old one.
 */
#include "watchdog/core/CpuUsage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

#include "common/UniqueFd.h"

namespace norvista {

namespace {

// Ticks of one "cpu" line: user nice system idle iowait irq softirq steal
// guest guest_nice (older kernels give fewer). Guest time is already inside
// user and nice, so it is not added again.
struct TCpuTimes {
  std::uint64_t idle = 0;
  std::uint64_t total = 0;
};

// Skips the label up to the first blank, then reads at most ten numbers; a number followed by
// anything but a blank rejects the whole line.
bool ParseCpuLine(std::string_view line, TCpuTimes& out) {
  std::vector<std::uint64_t> fields;
  std::size_t pos = line.find(' ');
  while (pos != std::string_view::npos && fields.size() < 10) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) break;
    std::uint64_t value = 0;
    const char* begin = line.data() + pos;
    const char* end = line.data() + line.size();
    const auto [next, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || (next != end && *next != ' ')) return false;
    fields.push_back(value);
    pos = static_cast<std::size_t>(next - line.data());
  }
  // user nice system idle at least.
  if (fields.size() < 4) return false;
  // Idle is idle plus iowait, and the total sums the first eight fields through steal: 100 20 50
  // 800 30 0 0 0 gives idle 830 and total 1000.
  out.idle = fields[3] + (fields.size() > 4 ? fields[4] : 0);
  const std::size_t counted = std::min<std::size_t>(fields.size(), 8);
  for (std::size_t i = 0; i < counted; ++i) out.total += fields[i];
  return true;
}

}  // namespace

TCpuUsage::TCpuUsage() : TCpuUsage(&TCpuUsage::ReadProcStat) {}

TCpuUsage::TCpuUsage(TStatSource source) : m_source(std::move(source)) { Read(); }

bool TCpuUsage::ReadProcStat(std::string& text) {
  const TUniqueFd fd(::open("/proc/stat", O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    // Signal interruptions are retried, and the file is read in buffer-sized pieces until end of
    // file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool TCpuUsage::Read() {
  std::string text;
  if (!m_source || !m_source(text)) return false;

  TCpuTimes times;
  bool haveTotal = false;
  int processors = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    const std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.starts_with("cpu ")) {
      haveTotal = ParseCpuLine(line, times);
      if (!haveTotal) return false;
    } else if (line.starts_with("cpu") && line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
      ++processors;
    }
  }
  if (!haveTotal) return false;

  if (!m_firstReading) {
    // Counters that ran backwards or did not move measure nothing.
    if (times.total <= m_total || times.idle < m_idle) return false;
    const double elapsed = static_cast<double>(times.total - m_total);
    // Capping idle at the elapsed ticks keeps the result at 0.5 or more.
    const double idle = std::min(static_cast<double>(times.idle - m_idle), elapsed);
    // Totals 1000 then 1400 and idle 600 then 900 give elapsed 400 and idle 300, so 100 - 75 + 0.5
    // = 25.5.
    m_usage = 100.0 - idle * 100.0 / elapsed + 0.5;
  }
  m_firstReading = false;
  m_idle = times.idle;
  m_total = times.total;
  // Only lines such as cpu0 and cpu1 were counted; a text with none still reports one processor.
  m_processorCount = std::max(processors, 1);
  return true;
}

double TCpuUsage::GetUsage() {
  Read();
  return m_usage;
}

}  // namespace norvista
