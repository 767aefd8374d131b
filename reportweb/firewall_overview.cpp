/*
 * Builds the 30-day traffic summary of each firewall and the silence threshold that marks a
 * firewall as quiet. summarizeFirewalls opens the day totals store once, then calls
 * summarizeFirewall for each client. That call takes a day's totals from the store's row when
 * there is one, or else from the day file itself. sortByTraffic then orders the results for the
 * overview.
 */
#include "firewall_overview.h"

#include <algorithm>
#include <charconv>

#include "report_period.h"
#include "report_statements.h"

namespace qv {

SilenceThreshold silenceThresholdOf(const std::string& setting) {
  // An empty setting gives the default minutes with no problem text.
  if (setting.empty()) return {};
  int minutes = 0;
  const auto [end, error] = std::from_chars(setting.data(), setting.data() + setting.size(), minutes);
  // A leading sign or space, trailing characters, 0, or more than kMostSilentMinutes all fall back
  // to the default, and the problem text quotes the setting.
  if (error != std::errc() || end != setting.data() + setting.size() || minutes < 1 || minutes > kMostSilentMinutes) {
    return {std::chrono::minutes(kDefaultSilentMinutes),
            "silentminutes「" + setting + "」不是 1 到 " + std::to_string(kMostSilentMinutes) + " 的分鐘數，以 " +
                std::to_string(kDefaultSilentMinutes) + " 分鐘計"};
  }
  return {std::chrono::minutes(minutes), ""};
}

TrafficSum FirewallSummary::traffic() const {
  TrafficSum sum;
  // The total over both directions of the last 30 days.
  for (const TrafficSum& direction : last30Days) addTraffic(sum, direction);
  return sum;
}

namespace {

// The minute a minute file's name stands for; nullopt for any other name.
std::optional<SystemClock::time_point> minuteOfFileName(const std::string& name) {
  const auto stamp = minuteStampOfFileName(name);
  if (!stamp) return std::nullopt;
  // The stamp is read as yyyymmddhhmm in local time, with the seconds set to 0.
  const auto field = [&](std::size_t at, std::size_t length) { return std::stoi(stamp->substr(at, length)); };
  return fromLocalDateTime({field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), 0});
}

}  // namespace

FirewallSummary summarizeFirewall(const LogRoot& root, const std::string& client, SystemClock::time_point now,
                                  std::chrono::minutes silence, const StoredDays& stored) {
  // Index 0 of `days` is 29 days before today, and index kOverviewDays-1 is today.
  const Day today = dayOf(toLocalDateTime(now));
  FirewallSummary summary;
  summary.client = client;
  summary.days.resize(kOverviewDays);
  try {
    const ClientPeriod days(root, client, {dayBefore(today, kOverviewDays - 1), today});
    summary.missingDays = days.missingDays().size();
    std::optional<SystemClock::time_point> newestMerged;
    // The latest day first: its newest merged minute is the newest of all.
    for (std::size_t day = kOverviewDays; day-- > 0;) {
      if (!days.hasDayFile(day)) continue;
      DayTotals totals;
      if (const auto row = stored.find(days.dateStampOf(day)); row != stored.end()) {
        totals = row->second;
      } else {
        // This day has no row in the store yet, so its day file is opened and counted in
        // directDays.
        DbConnection dayFile(days.dayFile(day));
        totals = dayTotalsOf(dayFile);
        ++summary.directDays;
      }
      // Side 0 is download and side 1 is upload. With 30 days, indexes 23 to 29 are the last 7
      // days, 28 is yesterday and 29 is today.
      for (const std::size_t side : {0, 1}) {
        const TrafficSum& sum = side == 0 ? totals.download : totals.upload;
        addTraffic(summary.days[day], sum);
        addTraffic(summary.last30Days[side], sum);
        if (day + 7 >= kOverviewDays) addTraffic(summary.last7Days[side], sum);
        if (day + 2 == kOverviewDays) addTraffic(summary.yesterday[side], sum);
        if (day + 1 == kOverviewDays) addTraffic(summary.today[side], sum);
      }
      // The newest day with a file sets this. If that day's minute file name gives no time, the
      // next older day is tried.
      if (!newestMerged) newestMerged = minuteOfFileName(totals.newestMinuteFile);
    }
    const std::optional<SystemClock::time_point> unmerged = days.newestUnmergedLine();
    // The later of the two times when both are known, otherwise whichever one is known.
    summary.newestLine = unmerged && newestMerged ? std::max(*unmerged, *newestMerged) : unmerged ? unmerged : newestMerged;
  } catch (const std::exception& error) {
    // The figures gathered before the error are kept.
    summary.problem = error.what();
  }
  // A firewall with no line found is silent. A gap of exactly `silence` is not silent.
  summary.silent = !summary.newestLine || now - *summary.newestLine > silence;
  return summary;
}

FirewallSummaries summarizeFirewalls(const LogRoot& root, const std::vector<std::string>& clients,
                                     SystemClock::time_point now, std::chrono::minutes silence) {
  const Day today = dayOf(toLocalDateTime(now));
  FirewallSummaries summaries;
  std::map<std::string, StoredDays> stored;
  const std::filesystem::path storeFile = root.dayTotalsDatabase();
  std::error_code missing;
  // The error_code overload keeps this check from throwing. When there is no store file, every day
  // is read from its day file and no problem is reported.
  if (std::filesystem::exists(storeFile, missing)) {
    try {
      DayTotalsStore store(storeFile);
      stored = store.totalsBetween(dateStamp(dayBefore(today, kOverviewDays - 1)), dateStamp(today));
    } catch (const std::exception& error) {
      summaries.storeProblem = error.what();
    }
  }
  // Clients that have no rows in the store get this empty map.
  static const StoredDays none;
  summaries.firewalls.reserve(clients.size());
  for (const std::string& client : clients) {
    const auto days = stored.find(client);
    summaries.firewalls.push_back(
        summarizeFirewall(root, client, now, silence, days == stored.end() ? none : days->second));
  }
  return summaries;
}

void sortByTraffic(std::vector<FirewallSummary>& firewalls) {
  std::vector<std::pair<TrafficSum, std::size_t>> order;
  for (std::size_t i = 0; i < firewalls.size(); ++i) order.emplace_back(firewalls[i].traffic(), i);
  // Keys are computed once, before sorting. Firewalls with a total come first, larger totals
  // before smaller ones, and ties (including two with no total) go by client name. For example, A
  // with 5, B with none and C with 5 sort as A, C, B.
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
