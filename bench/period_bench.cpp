// Reports over a period and the overview of every firewall, read from the
// report sums of each day file, beside the same results computed from the
// day files' rows in the same run (the same days as day files written before
// report sums were kept, which the reports read row by row):
//   a 31-day user ranking over 31 day files of about 1,000,000 rows each,
//   a 366-day WAN trend (each link's total and its days),
//   the overview of 1,000 firewalls with 31 day files each, read from the
//   day totals store, beside the same overview read from every day file.
// Options (defaults in brackets):
//   --rows N        rows a minute of a busy day [700]; 0: the overview only
//   --repeats N     timed runs of each result over sums [5]
//   --firewalls N   firewalls of the overview [1000]; 0: no overview
//   --overview-over-rows 0|1   the overview also over every file's rows [1]
//   --days DIR      keep the generated busy days in DIR and reuse them in
//                   later runs (generating them takes minutes)
//   --only ranking  only the ranking over sums, repeated: a run to profile
//                   (perf record) without the generation and the rows
// The day files of a client are names (hard links) of one generated day, so
// that the files of a year fit on a small disk; every name is opened and
// read as a file of its own.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "day_totals.h"
#include "db/connection.h"
#include "firewall_overview.h"
#include "period_sums.h"
#include "report_period.h"
#include "report_statements.h"
#include "report_sums.h"
#include "report_sums_build.h"
#include "command_options.h"
#include "timing.h"
#include "traffic_files.h"

namespace {

using qv::bench::Clock;
using qv::bench::millisecondsSince;
using namespace std::chrono;

struct DayFiles {
  std::filesystem::path withSums;
  std::filesystem::path rowsOnly;
};

// The busy day's rows, once as a day file from before report sums were kept
// and once with its sums built, in `dir`. Files a previous run kept there
// (made under temporary names, so only whole ones) are used as they are.
DayFiles writeDay(const std::filesystem::path& dir, const std::string& name, std::size_t rowsPerMinute) {
  const std::string stem = name + "-" + std::to_string(rowsPerMinute);
  DayFiles files{dir / (stem + "-sums.xxx"), dir / (stem + "-rows.xxx")};
  if (std::filesystem::exists(files.withSums) && std::filesystem::exists(files.rowsOnly)) {
    std::printf("%s day: kept from an earlier run in %s\n", name.c_str(), dir.c_str());
    return files;
  }
  const auto start = Clock::now();
  const std::filesystem::path rowsOnly = dir / (stem + "-rows.new"), withSums = dir / (stem + "-sums.new");
  qv::deleteDatabaseFile(rowsOnly);
  qv::deleteDatabaseFile(withSums);
  const std::size_t rows = qv::bench::writeBusyDayRows(rowsOnly, rowsPerMinute);
  std::filesystem::copy_file(rowsOnly, withSums);
  {
    qv::DbConnection day(withSums);
    qv::buildReportSums(day);
  }
  std::filesystem::rename(rowsOnly, files.rowsOnly);
  std::filesystem::rename(withSums, files.withSums);
  std::printf("%s day: %zu rows, written with and without report sums in %.0f s\n", name.c_str(), rows,
              millisecondsSince(start) / 1000);
  return files;
}

// `client`'s day files of the days of `period`, in the log root of `root`.
void linkDays(const qv::LogRoot& root, const std::string& client, const qv::Period& period,
              const std::filesystem::path& day) {
  const qv::ClientDirectory directory = root.clientDirectory(client);
  std::filesystem::create_directories(directory.path());
  for (const qv::Day& date : period.days()) std::filesystem::create_hard_link(day, directory.dayFile(qv::dateStamp(date)));
}

// The best and the median of `repeats` runs of `run`, in ms.
template <typename Run>
std::pair<double, double> timed(int repeats, Run run) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(millisecondsSince(start));
  }
  return {qv::bench::best(times), qv::bench::median(times)};
}

void report(const char* what, std::pair<double, double> sums, std::pair<double, double> rows, bool same,
            double target) {
  std::printf("%-34s over sums: best %8.1f ms, median %8.1f ms | over rows: best %9.1f ms | rows/sums %6.1fx | "
              "target %.0f ms %s | results %s\n",
              what, sums.first, sums.second, rows.first, rows.first / sums.first, target,
              sums.second < target ? "met" : "MISSED", same ? "equal" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t bigRowsPerMinute = 700;
  int repeats = 5, firewalls = 1000;
  // The overview over every file's rows takes minutes; "0" leaves it out.
  bool overviewOverRows = true, rankingOnly = false;
  std::filesystem::path keptDays;
  qv::bench::readOptions(argc, argv, [&](const std::string& name, const char* value) {
    if (name == "--rows") bigRowsPerMinute = std::strtoul(value, nullptr, 10);
    else if (name == "--repeats") repeats = std::max(1, std::atoi(value));
    else if (name == "--firewalls") firewalls = std::atoi(value);
    else if (name == "--overview-over-rows") overviewOverRows = std::atoi(value) != 0;
    else if (name == "--days") keptDays = value;
    else if (name == "--only" && std::string(value) == "ranking") rankingOnly = true;
    else return false;
    return true;
  });
  if (rankingOnly && bigRowsPerMinute == 0) return 2;
  // The log roots are made of hard links to the generated days: beside them.
  if (!keptDays.empty()) std::filesystem::create_directories(keptDays);
  std::string pattern =
      ((keptDays.empty() ? std::filesystem::temp_directory_path() : keptDays) / "qvbench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path dir = pattern;
  const std::filesystem::path daysDir = keptDays.empty() ? dir : keptDays;
  const qv::LogRoot sums((dir / "sums").string()), rows((dir / "rows").string());

  // 1. A 31-day user ranking over 31 busy days ("0" rows a minute: only the overview).
  if (bigRowsPerMinute > 0) {
    const DayFiles big = writeDay(daysDir, "busy", bigRowsPerMinute);
    const qv::Period january{year{2024} / 1 / 1, year{2024} / 1 / 31};
    linkDays(sums, "10.0.0.1", january, big.withSums);
    if (!rankingOnly) linkDays(rows, "10.0.0.1", january, big.rowsOnly);
    std::vector<qv::PeriodRow> overSums, overRows;
    const auto ranking = [&](const qv::LogRoot& root, std::vector<qv::PeriodRow>& result) {
      qv::ClientPeriod days(root, "10.0.0.1", january);
      result = days.totals(qv::periodUsers(qv::Direction::Download), {});
      qv::rankRows(result);
    };
    const auto bySums = timed(repeats, [&] { ranking(sums, overSums); });
    std::printf("(%zu users ranked)\n", overSums.size());
    if (rankingOnly) {
      std::printf("31-day user ranking over sums: best %.1f ms, median %.1f ms (%d runs)\n", bySums.first,
                  bySums.second, repeats);
      std::filesystem::remove_all(dir);
      return 0;
    }
    const auto byRows = timed(1, [&] { ranking(rows, overRows); });
    report("31-day user ranking", bySums, byRows, overSums == overRows, 300);
    std::filesystem::remove_all(dir / "sums");
    std::filesystem::remove_all(dir / "rows");
    if (keptDays.empty()) {
      std::filesystem::remove(big.withSums);
      std::filesystem::remove(big.rowsOnly);
    }
  }

  // 2. A 366-day WAN trend: each link's total and its days, as the WAN page reads them.
  if (bigRowsPerMinute > 0) {
    const DayFiles day = writeDay(daysDir, "year", std::max<std::size_t>(1, bigRowsPerMinute / 10));
    const qv::Period year2024{year{2024} / 1 / 1, year{2024} / 12 / 31};
    linkDays(sums, "10.0.0.2", year2024, day.withSums);
    linkDays(rows, "10.0.0.2", year2024, day.rowsOnly);
    using Trend = std::map<std::string, std::vector<qv::TrafficSum>>;
    Trend overSums, overRows;
    const auto trend = [&](const qv::LogRoot& root, Trend& result) {
      result.clear();
      qv::ClientPeriod days(root, "10.0.0.2", year2024);
      days.visit(qv::periodWanLinks(qv::Direction::Download), {},
                 [&](std::size_t day, std::vector<std::string>& key, qv::TrafficSum sum) {
                   auto& link = result[key.front()];
                   link.resize(366);
                   qv::addTraffic(link[day], sum);
                 });
    };
    const auto bySums = timed(repeats, [&] { trend(sums, overSums); });
    const auto byRows = timed(1, [&] { trend(rows, overRows); });
    report("366-day WAN trend", bySums, byRows, overSums == overRows && !overSums.empty(), 1000);
    std::filesystem::remove_all(dir / "sums");
    std::filesystem::remove_all(dir / "rows");
  }

  // 3. The overview of every firewall, 31 day files each (small firewalls:
  // their day files are small), read from the day totals store, beside the
  // same overview read from every day file (as before the store, and as
  // for days the store has no row for yet) and from every file's rows.
  // 0 firewalls: no overview.
  if (firewalls > 0) {
    const DayFiles day = writeDay(daysDir, "small", 2);
    const qv::Day today = qv::dayOf(qv::toLocalDateTime(qv::SystemClock::now()));
    const qv::Period days{qv::dayBefore(today, 30), today};
    std::vector<std::string> clients;
    for (int i = 0; i < firewalls; ++i) clients.push_back("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    // A file takes at most 65,000 names: a copy of the day for each 1,000 firewalls.
    for (std::size_t i = 0; i < clients.size(); ++i) {
      const auto copy = [&](const std::filesystem::path& file) {
        if (i < 1000) return file;
        std::filesystem::path copied = file;
        copied += "." + std::to_string(i / 1000);
        if (i % 1000 == 0) std::filesystem::copy_file(file, copied);
        return copied;
      };
      linkDays(sums, clients[i], days, copy(day.withSums));
      if (overviewOverRows) linkDays(rows, clients[i], days, copy(day.rowsOnly));
    }
    const auto filling = Clock::now();
    const std::filesystem::path storeFile = sums.dayTotalsDatabase();
    {
      qv::DayTotalsStore store = qv::DayTotalsStore::openForWriting(storeFile);
      qv::DbConnection dayFile(day.withSums);
      const qv::DayTotals totals = qv::dayTotalsOf(dayFile);
      std::vector<std::pair<qv::DayFileKey, qv::DayTotals>> rows;
      for (const std::string& client : clients) {
        for (const qv::Day& date : days.days()) rows.push_back({{client, qv::dateStamp(date)}, totals});
      }
      store.fillIn(rows);
    }
    std::printf("day totals store of %zu days filled in %.0f ms\n", clients.size() * days.days().size(),
                millisecondsSince(filling));
    const auto overview = [&](const qv::LogRoot& root, std::vector<qv::FirewallSummary>& result) {
      result = qv::summarizeFirewalls(root, clients, qv::SystemClock::now(), minutes(15)).firewalls;
      qv::sortByTraffic(result);
    };
    const auto same = [](const std::vector<qv::FirewallSummary>& a, const std::vector<qv::FirewallSummary>& b) {
      bool equal = a.size() == b.size() && !a.empty();
      for (std::size_t i = 0; equal && i < a.size(); ++i) {
        equal = a[i].client == b[i].client && a[i].days == b[i].days && a[i].today == b[i].today &&
                a[i].yesterday == b[i].yesterday && a[i].last7Days == b[i].last7Days &&
                a[i].last30Days == b[i].last30Days && a[i].newestLine == b[i].newestLine &&
                a[i].missingDays == b[i].missingDays && a[i].problem.empty() && b[i].problem.empty();
      }
      return equal;
    };
    const std::string what = "overview of " + std::to_string(firewalls) + " firewalls";
    std::vector<qv::FirewallSummary> overStore, overDayFiles, overRows;
    const auto byStore = timed(repeats, [&] { overview(sums, overStore); });
    std::filesystem::rename(storeFile, dir / "daytotals.away");
    const auto byDayFiles = timed(1, [&] { overview(sums, overDayFiles); });
    std::printf("%-34s over the store: best %8.1f ms, median %8.1f ms | over every day file's sums: %9.1f ms | "
                "%6.1fx | target %.0f ms %s | results %s\n",
                what.c_str(), byStore.first, byStore.second, byDayFiles.first, byDayFiles.first / byStore.first, 1000.0,
                byStore.second < 1000 ? "met" : "MISSED", same(overStore, overDayFiles) ? "equal" : "DIFFERENT");
    if (overviewOverRows) {
      const auto byRows = timed(1, [&] { overview(rows, overRows); });
      report((what + ", rows").c_str(), byStore, byRows, same(overStore, overRows), 1000);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
