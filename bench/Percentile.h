// The percentile the side-by-side measurement reports for the lateness of the
// user-interface thread's timer (bench program peer_recorder): a tail figure
// that, unlike the longest lateness, one stray pause does not decide.
//
// Any thread; keeps no state.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace norvista {

// The p-th percentile (0 < p <= 100) of `samples` by the nearest rank: the
// smallest sample that at least p per cent of them do not exceed. 0 when
// there is none. Reorders `samples`.
inline double Percentile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0;
  const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
  const std::size_t index = static_cast<std::size_t>(std::clamp(rank, 1.0, static_cast<double>(samples.size()))) - 1;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
  return samples[index];
}

}  // namespace norvista
