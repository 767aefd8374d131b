/*
 * Helpers that time benchmark runs on a steady clock and reduce a list of millisecond times to a
 * median or a best value.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace qv::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  // An even count takes the upper middle value: four times give the third smallest. An empty list
  // gives 0.
  return times.empty() ? 0 : times[times.size() / 2];
}

inline double best(const std::vector<double>& times) {
  return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

}  // namespace qv::bench
