#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "local_time.h"
#include "log_root.h"
#include "period_sums.h"
#include "silence_limits.h"

namespace qv {

// The days the overview looks back over, today included.
inline constexpr int kOverviewDays = 30;

// How long a firewall may send no line before the overview marks it silent:
// the settings value `silentminutes` (whole minutes from 1), 15 when it is
// empty; a value that is no such number counts as 15 too, and `problem` says
// so on the page.
struct SilenceThreshold {
  std::chrono::minutes minutes{kDefaultSilentMinutes};
  std::string problem;
};
SilenceThreshold silenceThresholdOf(const std::string& setting);

// One firewall of the client list at a glance: its download and upload
// ([0] and [1]) today, yesterday, over the last 7 and the last 30 days; the
// traffic of each of the last 30 days (both directions, oldest first); when
// its newest line was stored; how many of those days have no day file; and
// whether it has been silent for longer than the threshold (also when no
// line is found at all). An error while its files were read is its
// `problem`, and its figures are then those read before it.
struct FirewallSummary {
  std::string client;
  std::array<TrafficSum, 2> today, yesterday, last7Days, last30Days;
  std::vector<TrafficSum> days;
  std::optional<SystemClock::time_point> newestLine;
  std::size_t missingDays = 0;
  bool silent = false;
  std::string problem;

  // The last 30 days in both directions: what the overview sorts by.
  TrafficSum traffic() const;
  bool marked() const { return silent || missingDays > 0 || !problem.empty(); }
};

FirewallSummary summarizeFirewall(const LogRoot& root, const std::string& client, SystemClock::time_point now,
                                  std::chrono::minutes silence);

// The most traffic first (none last), then in the order of the addresses.
void sortByTraffic(std::vector<FirewallSummary>& firewalls);

}  // namespace qv
