#include "firewall_overview.h"

#include <algorithm>
#include <charconv>

#include "report_period.h"
#include "report_statements.h"

namespace qv {

SilenceThreshold silenceThresholdOf(const std::string& setting) {
  if (setting.empty()) return {};
  int minutes = 0;
  const auto [end, error] = std::from_chars(setting.data(), setting.data() + setting.size(), minutes);
  if (error != std::errc() || end != setting.data() + setting.size() || minutes < 1 || minutes > kMostSilentMinutes) {
    return {std::chrono::minutes(kDefaultSilentMinutes),
            "silentminutes「" + setting + "」不是 1 到 " + std::to_string(kMostSilentMinutes) + " 的分鐘數，以 " +
                std::to_string(kDefaultSilentMinutes) + " 分鐘計"};
  }
  return {std::chrono::minutes(minutes), ""};
}

TrafficSum FirewallSummary::traffic() const {
  TrafficSum sum;
  for (const TrafficSum& direction : last30Days) addTraffic(sum, direction);
  return sum;
}

FirewallSummary summarizeFirewall(const LogRoot& root, const std::string& client, SystemClock::time_point now,
                                  std::chrono::minutes silence) {
  const Day today = dayOf(toLocalDateTime(now));
  FirewallSummary summary;
  summary.client = client;
  summary.days.resize(kOverviewDays);
  try {
    ClientPeriod days(root, client, {dayBefore(today, kOverviewDays - 1), today});
    summary.missingDays = days.missingDays().size();
    for (const Direction direction : {Direction::Download, Direction::Upload}) {
      const std::size_t side = direction == Direction::Download ? 0 : 1;
      days.visit(periodWanLinks(direction), {}, [&](std::size_t day, std::vector<std::string>&, TrafficSum sum) {
        addTraffic(summary.days[day], sum);
        addTraffic(summary.last30Days[side], sum);
        if (day + 7 >= kOverviewDays) addTraffic(summary.last7Days[side], sum);
        if (day + 2 == kOverviewDays) addTraffic(summary.yesterday[side], sum);
        if (day + 1 == kOverviewDays) addTraffic(summary.today[side], sum);
      });
    }
    summary.newestLine = days.newestStoredLine();
  } catch (const std::exception& error) {
    summary.problem = error.what();
  }
  summary.silent = !summary.newestLine || now - *summary.newestLine > silence;
  return summary;
}

void sortByTraffic(std::vector<FirewallSummary>& firewalls) {
  std::vector<std::pair<TrafficSum, std::size_t>> order;
  for (std::size_t i = 0; i < firewalls.size(); ++i) order.emplace_back(firewalls[i].traffic(), i);
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    if (a.first && *a.first != *b.first) return *a.first > *b.first;
    return firewalls[a.second].client < firewalls[b.second].client;
  });
  std::vector<FirewallSummary> sorted;
  sorted.reserve(firewalls.size());
  for (const auto& [sum, index] : order) sorted.push_back(std::move(firewalls[index]));
  firewalls = std::move(sorted);
}

}  // namespace qv
