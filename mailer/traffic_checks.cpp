#include "traffic_checks.h"

#include <algorithm>
#include <cstdio>

#include "db/connection.h"
#include "db/query.h"
#include "log_files.h"

namespace qv {
namespace {

using std::chrono::minutes;

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The minute a minute file's name stands for ("200403050905.ldt").
std::optional<SystemClock::time_point> minuteOfFileName(const std::string& name) {
  if (name.size() != 16 || !name.ends_with(".ldt") || !allDigits(std::string_view(name).substr(0, 12))) {
    return std::nullopt;
  }
  const auto field = [&](std::size_t at, std::size_t length) { return std::stoi(name.substr(at, length)); };
  return fromLocalDateTime({field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), 0});
}

// The newest minute with a row in a day file of `day`, nullopt for none.
std::optional<SystemClock::time_point> lastStoredMinute(const std::filesystem::path& dayFile, const LocalDateTime& day) {
  DbConnection connection(dayFile);
  DbQuery newest(connection);
  newest.setSql({"Select top 1 rech, recm from logdbtbl order by rech desc, recm desc"});
  newest.open();
  if (newest.eof()) return std::nullopt;
  const auto number = [&](const char* field) {
    const std::string text = newest.fieldAsText(field);
    return allDigits(text.substr(0, text.find_last_not_of(' ') + 1)) ? std::stoi(text) : 0;
  };
  return fromLocalDateTime({day.year, day.month, day.day, number("rech"), number("recm"), 0});
}

std::string durationText(SystemClock::duration span) {
  const long total = std::chrono::duration_cast<minutes>(span).count();
  if (total < 120) return std::to_string(total) + " minutes";
  if (total < 48 * 60) return std::to_string(total / 60) + " hours " + std::to_string(total % 60) + " minutes";
  return std::to_string(total / (24 * 60)) + " days " + std::to_string(total / 60 % 24) + " hours";
}

}  // namespace

std::string minuteText(SystemClock::time_point moment) {
  const LocalDateTime local = toLocalDateTime(moment);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.year, local.month, local.day, local.hour,
                local.minute);
  return text;
}

ClientTraffic readClientTraffic(const std::filesystem::path& clientDirectory, SystemClock::time_point now,
                                minutes lookBack) {
  ClientTraffic traffic;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(clientDirectory, error)) {
    const auto minute = minuteOfFileName(entry.path().filename().string());
    if (!minute) continue;
    if (!traffic.oldestMinuteFile || *minute < *traffic.oldestMinuteFile) traffic.oldestMinuteFile = minute;
    if (!traffic.newestMinuteFile || *minute > *traffic.newestMinuteFile) traffic.newestMinuteFile = minute;
  }
  // From today back to the day before the earliest moment that matters.
  const LocalDateTime today = toLocalDateTime(now);
  const LocalDateTime earliest = toLocalDateTime(now - lookBack);
  const SystemClock::time_point firstDay = fromLocalDateTime({earliest.year, earliest.month, earliest.day - 1, 0, 0, 0});
  traffic.lookedBackTo = firstDay;
  for (int back = 0;; ++back) {
    const LocalDateTime day = toLocalDateTime(fromLocalDateTime({today.year, today.month, today.day - back, 12, 0, 0}));
    if (fromLocalDateTime({day.year, day.month, day.day, 0, 0, 0}) < firstDay) break;
    const auto dayFile = clientDirectory / dayFileName(day);
    if (!std::filesystem::exists(dayFile, error)) continue;
    if ((traffic.lastStoredMinute = lastStoredMinute(dayFile, day))) break;
  }
  return traffic;
}

std::vector<AlertCondition> trafficConditions(const std::string& client, const ClientTraffic& traffic,
                                              SystemClock::time_point firstWatched, SystemClock::time_point now,
                                              const TrafficThresholds& thresholds) {
  std::vector<AlertCondition> conditions;
  const bool mergesLag = traffic.oldestMinuteFile && now - *traffic.oldestMinuteFile > kUsualMergeDelay;
  if (mergesLag && now - (*traffic.oldestMinuteFile + kUsualMergeDelay) > thresholds.mergeFail) {
    const auto waiting = *traffic.oldestMinuteFile + kUsualMergeDelay;
    conditions.push_back(
        {"merges " + client, "the traffic of firewall " + client + " is not merged",
         "The minute file of " + minuteText(*traffic.oldestMinuteFile) + " of firewall " + client +
             " waits unmerged since " + minuteText(waiting) + " (" + durationText(now - waiting) +
             "), longer than the " + std::to_string(thresholds.mergeFail.count()) +
             " minutes that mergefailminutes allows. Reports lack its traffic until logmerger (qvlogdbService) "
             "merges it: see its journal.",
         waiting});
  }
  const bool unknownRecentTraffic =
      mergesLag && traffic.newestMinuteFile && now - *traffic.newestMinuteFile < thresholds.silence;
  // A stored minute covers the whole of that minute.
  const auto heard = traffic.lastStoredMinute ? *traffic.lastStoredMinute + minutes(1)
                                              : std::max(firstWatched, traffic.lookedBackTo);
  if (!unknownRecentTraffic && now - heard > thresholds.silence) {
    const std::string since = traffic.lastStoredMinute ? "since " + minuteText(heard) + " (" + durationText(now - heard) + ")"
                                                       : "since at least " + minuteText(heard);
    conditions.push_back({"silent " + client, "firewall " + client + " sends nothing that is stored",
                          "No log line of firewall " + client + " has been stored " + since + ", longer than the " +
                              std::to_string(thresholds.silence.count()) +
                              " minutes that silenceminutes allows. Is the firewall up, does it still send its "
                              "log to this host, and does logcollector (qvsyslogService) receive it?",
                          heard});
  }
  return conditions;
}

std::optional<AlertCondition> diskCondition(const std::filesystem::path& logRoot, std::uintmax_t availableBytes,
                                            std::uintmax_t floorBytes, SystemClock::time_point now) {
  if (floorBytes == 0 || availableBytes >= floorBytes) return std::nullopt;
  constexpr std::uintmax_t kMegabyte = 1'000'000;  // as minfreemb counts
  return AlertCondition{"disk", "little free space for the traffic files",
                        std::to_string(availableBytes / kMegabyte) + " MB are free on the file system of the log root " +
                            logRoot.string() + ", less than the " + std::to_string(floorBytes / kMegabyte) +
                            " MB of minfreemb. logmerger removes the oldest day files to keep that much free and "
                            "says so in its journal; when only today's files are left, the disk needs room.",
                        now};
}

}  // namespace qv
