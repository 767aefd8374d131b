/*
 * Turns what a firewall's client directory holds into alert conditions. readClientTraffic reads
 * the names of the minute files that wait to be merged, and the newest stored minute from the day
 * files, going back one day at a time. trafficConditions compares those moments with now and the
 * thresholds, giving the "merges" and "silent" conditions. diskCondition gives "disk" from the
 * free space. minuteText and durationText write the moments and spans that appear in the alert
 * texts.
 */
#include "traffic_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "db/connection.h"
#include "db/query.h"
#include "report_figures.h"

namespace qv {
namespace {

using std::chrono::minutes;

// The newest minute with a row in a day file of `day`, nullopt for none.
std::optional<SystemClock::time_point> lastStoredMinute(const std::filesystem::path& dayFile, const LocalDateTime& day) {
  DbConnection connection(dayFile);
  DbQuery newest(connection);
  // Sorting both fields in descending order puts the latest hour and minute first, and only that
  // row is read.
  newest.setSql({"Select top 1 rech, recm from logdbtbl order by rech desc, recm desc"});
  newest.open();
  if (newest.eof()) return std::nullopt;
  // The merger stores two digits in each; anything else counts as the day's first minute.
  const auto number = [&](const char* field) {
    const std::string text = trimmedBlanks(newest.fieldAsText(field));
    return text.size() == 2 && std::isdigit(static_cast<unsigned char>(text[0])) &&
                   std::isdigit(static_cast<unsigned char>(text[1]))
               ? std::stoi(text)
               : 0;
  };
  return fromLocalDateTime({day.year, day.month, day.day, number("rech"), number("recm"), 0});
}

std::string durationText(SystemClock::duration span) {
  const long total = std::chrono::duration_cast<minutes>(span).count();
  // Examples: 90 minutes gives "90 minutes", 150 gives "2 hours 30 minutes" and 3000 gives "2 days
  // 2 hours".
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

ClientTraffic readClientTraffic(const ClientDirectory& directory, SystemClock::time_point now, minutes lookBack) {
  ClientTraffic traffic;
  std::error_code error;
  // Only names that carry a minute stamp count. A directory that cannot be read sets error and
  // yields no entries, which leaves both minute-file times empty.
  for (const auto& entry : std::filesystem::directory_iterator(directory.path(), error)) {
    const auto stamp = minuteStampOfFileName(entry.path().filename().string());
    if (!stamp) continue;
    const std::optional<SystemClock::time_point> minute = fromLocalDateTime(readingOfStamp(*stamp));
    if (!traffic.oldestMinuteFile || *minute < *traffic.oldestMinuteFile) traffic.oldestMinuteFile = minute;
    if (!traffic.newestMinuteFile || *minute > *traffic.newestMinuteFile) traffic.newestMinuteFile = minute;
  }
  // From today back to the day before the earliest moment that matters.
  const LocalDateTime today = toLocalDateTime(now);
  const LocalDateTime earliest = toLocalDateTime(now - lookBack);
  // The day before earliest is included. Example: at 00:30 with a 60-minute look-back, earliest is
  // yesterday at 23:30 and firstDay is midnight of the day before yesterday, so three days are
  // searched.
  const SystemClock::time_point firstDay = fromLocalDateTime({earliest.year, earliest.month, earliest.day - 1, 0, 0, 0});
  traffic.lookedBackTo = firstDay;
  for (int back = 0;; ++back) {
    // The moment at noon, `back` days before today, is read back as a local date to give that
    // calendar day; the loop ends once a day's midnight lies before firstDay.
    const LocalDateTime day = toLocalDateTime(fromLocalDateTime({today.year, today.month, today.day - back, 12, 0, 0}));
    if (fromLocalDateTime({day.year, day.month, day.day, 0, 0, 0}) < firstDay) break;
    const auto dayFile = directory.dayFile(dateStamp(day));
    // A missing day file is skipped. A day file without rows leaves lastStoredMinute empty, and
    // the search goes on to the day before.
    if (!std::filesystem::exists(dayFile, error)) continue;
    if ((traffic.lastStoredMinute = lastStoredMinute(dayFile, day))) break;
  }
  return traffic;
}

std::vector<AlertCondition> trafficConditions(const std::string& client, const ClientTraffic& traffic,
                                              SystemClock::time_point firstWatched, SystemClock::time_point now,
                                              const TrafficThresholds& thresholds) {
  std::vector<AlertCondition> conditions;
  // Example: the oldest minute file is from 10:00, now is 10:20 and mergeFail is 15 minutes. The
  // file has waited since 10:03, which is 17 minutes, so "merges" is raised.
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
  // While merges lag, minute files newer than the silence threshold may hold traffic not yet
  // stored, so silence is not judged then.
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
  // A floor of 0 turns the check off.
  if (floorBytes == 0 || availableBytes >= floorBytes) return std::nullopt;
  // Example: 1,500,000,000 bytes free against a 2,000,000,000-byte floor reads "1500 MB ... less
  // than the 2000 MB". The division rounds down.
  constexpr std::uintmax_t kMegabyte = 1'000'000;  // as minfreemb counts
  return AlertCondition{"disk", "little free space for the traffic files",
                        std::to_string(availableBytes / kMegabyte) + " MB are free on the file system of the log root " +
                            logRoot.string() + ", less than the " + std::to_string(floorBytes / kMegabyte) +
                            " MB of minfreemb. logmerger removes the oldest day files to keep that much free and "
                            "says so in its journal; when only today's files are left, the disk needs room.",
                        now};
}

}  // namespace qv
