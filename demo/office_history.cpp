/*
 * Writes demo history for one client by driving the collector's writer and the merger's job
 * directly: traffic lines go through ClientMinuteFiles, which works with the MinuteFileIndexer,
 * and then TdbThread merges them under a frozen clock until its jobs are idle. The indexer runs
 * from before the first file to after closeAll, and CollectorCounters gathers write errors for one
 * report at the end.
 */
#include "office_history.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "client_minute_files.h"
#include "collector_counters.h"
#include "db_thread.h"
#include "log_root.h"
#include "minute_file_indexer.h"
#include "office_traffic.h"

namespace qv::demo {
namespace {

// The live stream sends 20 lines a second; an hour's minute file holds
// kLinesPerHour lines that each stand for kLinesPerLine of them.
constexpr int kLiveLinesPerSecond = 20;
constexpr int kLinesPerHour = 1200;
// 60 * 60 * 20 / 1200 = 60: each stored line carries the length of 60 live lines.
constexpr int kLinesPerLine = 60 * 60 * kLiveLinesPerSecond / kLinesPerHour;

// How busy an hour is, from 0 to 1: office hours on weekdays.
double busyness(int hour, bool weekend) {
  constexpr double kWeekday[24] = {0.03, 0.03, 0.03, 0.03, 0.03, 0.05, 0.1, 0.3, 0.8, 1.0, 1.0, 0.9,
                                   0.6,  0.9,  1.0,  1.0,  0.9,  0.7, 0.4, 0.2, 0.15, 0.1, 0.05, 0.03};
  // hour must be 0 to 23; e.g. hour 10 is 1.0 on a weekday and 0.15 at a weekend.
  return kWeekday[hour] * (weekend ? 0.15 : 1.0);
}

std::chrono::sys_days civilDay(const LocalDateTime& moment) {
  using namespace std::chrono;
  return sys_days{year{moment.year} / month{static_cast<unsigned>(moment.month)} / day{static_cast<unsigned>(moment.day)}};
}

LocalDateTime dayBefore(const LocalDateTime& now, int days) {
  // Counting back in sys_days crosses month and year ends; the time of day is set to midnight.
  const std::chrono::year_month_day date{civilDay(now) - std::chrono::days{days}};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), 0, 0, 0};
}

}  // namespace

int writeOfficeHistory(const std::string& logRoot, const std::string& client, const LocalDateTime& now, int days,
                       const std::function<void(const std::string&)>& report) {
  in_addr address{};
  if (inet_pton(AF_INET, client.c_str(), &address) != 1) throw std::invalid_argument(client + " is no IPv4 address");
  std::uint8_t ipv4[4];
  // s_addr is in network order, so ipv4[0] is the address's first number.
  std::memcpy(ipv4, &address.s_addr, sizeof ipv4);
  const SenderAddress sender = ipv4MappedSender(ipv4);
  const ClientDirectory clientDirectory = LogRoot(logRoot).clientDirectory(client);
  if (!std::filesystem::is_directory(clientDirectory.path())) {
    throw std::runtime_error("the client directory " + clientDirectory.path().string() + " does not exist");
  }

  // Seeded by today's day count: the same day gives the same traffic, another day different
  // traffic.
  OfficeTraffic traffic(static_cast<unsigned>(civilDay(now).time_since_epoch().count()));
  CollectorCounters counters;
  MinuteFileIndexer indexer(report);
  indexer.start();
  int written = 0;
  LocalDateTime lastMinute;
  {
    ClientMinuteFiles files(counters, report, indexer);
    files.setLogRoot(logRoot);
    for (int back = days; back >= 1; --back) {
      LocalDateTime arrival = dayBefore(now, back);
      // Days are done oldest first; one that has a day file is skipped and not counted.
      if (std::filesystem::exists(clientDirectory.dayFile(dateStamp(arrival)))) continue;
      // ISO weekdays 6 and 7 are Saturday and Sunday.
      const bool weekend = std::chrono::weekday{civilDay(arrival)}.iso_encoding() >= 6;
      for (arrival.hour = 0, arrival.minute = 30; arrival.hour < 24; ++arrival.hour) {
        // The + 1 gives every hour at least one line, e.g. hour 3 at a weekend: 1200 * 0.03 * 0.15
        // = 5.4, truncated to 5, so 6 lines.
        const int lines = static_cast<int>(kLinesPerHour * busyness(arrival.hour, weekend)) + 1;
        for (int line = 0; line < lines; ++line) files.store(sender, arrival, traffic.nextLine(kLinesPerLine));
        lastMinute = arrival;
      }
      ++written;
    }
    // Files are closed while the indexer still runs, so it sees every one before stop.
    files.closeAll();
  }
  indexer.stop();
  const MinuteCounts counts = counters.take();
  // Write errors are reported but do not change the count of days returned.
  if (counts.anyError()) report("history: " + counts.text("of the history"));
  if (written == 0) return 0;

  // The merge job of the minute after the last one written takes that minute
  // and every older minute file of the client, oldest first.
  LocalDateTime mergeTime = lastMinute;
  // The last file is at minute 30 of hour 23, so the clock stands at minute 32 of that hour.
  mergeTime.minute += 2;
  MergeJobEnvironment environment;
  environment.clock = [moment = fromLocalDateTime(mergeTime)] { return moment; };
  environment.report = report;
  TdbThread::Start(clientDirectory.text(), environment);
  environment.jobs->waitUntilIdle(std::chrono::minutes(10));
  return written;
}

}  // namespace qv::demo
