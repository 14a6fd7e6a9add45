// `TCpuUsage`: how busy the processors were between two readings, in
// percent of all processors together, plus 0.5 (the caller rounds halves to
// even). Counts come from the first line of /proc/stat: idle time is its
// idle and iowait ticks, the elapsed time the sum of all its ticks, both
// already summed over every processor.
//
// The first reading (at construction) only stores the counts. A reading that
// fails (the text cannot be read or holds no usable "cpu" line), or that
// finds no time passed, changes nothing and returns the previous value, 0
// before any load was measured.
//
// One thread at a time; the watchdog reads it from its check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace norvista {

class TCpuUsage {
 public:
  // Fills the text with the system's statistics; false when they cannot be
  // read.
  using TStatSource = std::function<bool(std::string& text)>;

  // Reads /proc/stat.
  TCpuUsage();
  explicit TCpuUsage(TStatSource source);

  // Takes a new reading; the load since the previous one, plus 0.5.
  double GetUsage();

  // Processors seen in the last good reading (1 until one was made).
  int ProcessorCount() const { return m_processorCount; }

  static bool ReadProcStat(std::string& text);

 private:
  // False when the reading failed; then nothing changes.
  bool Read();

  TStatSource m_source;
  bool m_firstReading = true;
  double m_usage = 0;
  int m_processorCount = 1;
  std::uint64_t m_idle = 0;
  std::uint64_t m_total = 0;
};

}  // namespace norvista
