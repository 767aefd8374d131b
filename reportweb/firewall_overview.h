#pragma once

#include <array>
#include <map>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "day_totals.h"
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
// its newest line was stored; how many of those days have no day file, and
// how many were read from their day file because the day totals store has no
// row for them yet; and whether it has been silent for longer than the
// threshold (also when no line is found at all). An error while its files
// were read is its `problem`, and its figures are then those read before it.
struct FirewallSummary {
  std::string client;
  std::array<TrafficSum, 2> today, yesterday, last7Days, last30Days;
  std::vector<TrafficSum> days;
  std::optional<SystemClock::time_point> newestLine;
  std::size_t missingDays = 0;
  std::size_t directDays = 0;
  bool silent = false;
  std::string problem;

  // The last 30 days in both directions: what the overview sorts by.
  TrafficSum traffic() const;
  bool marked() const { return silent || missingDays > 0 || !problem.empty(); }
};

// The totals of a firewall's days kept in the day totals store, by date ("yyyymmdd").
using StoredDays = std::map<std::string, DayTotals>;

// A day with a row in `stored` is read from it, any other day with a day
// file from the file; the client directory is listed once.
FirewallSummary summarizeFirewall(const LogRoot& root, const std::string& client, SystemClock::time_point now,
                                  std::chrono::minutes silence, const StoredDays& stored);

// Every firewall of `clients`, from one read of the log root's day totals
// store (none when it is missing or unreadable: then every day file is read,
// and `storeProblem` says why when the store could not be read).
struct FirewallSummaries {
  std::vector<FirewallSummary> firewalls;
  std::string storeProblem;
};
FirewallSummaries summarizeFirewalls(const LogRoot& root, const std::vector<std::string>& clients,
                                     SystemClock::time_point now, std::chrono::minutes silence);

// The most traffic first (none last), then in the order of the addresses.
void sortByTraffic(std::vector<FirewallSummary>& firewalls);

}  // namespace qv
