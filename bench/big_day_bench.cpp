// Reports on a busy day: about 5,000,000 rows merged minute by minute (a few
// thousand local addresses, tens of thousands of remote ones, ephemeral
// ports). Every report's statement over the day's rows against the same
// report over the day's report sums, both bare through the database layer
// and as a page's Ok; then 20 sessions pressing Ok at once for 30 seconds on
// each kind of file; and what the sums cost in disk space.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db/query.h"
#include "db/statement.h"
#include "ranking_page.h"
#include "report_statements.h"
#include "settings/easy_reg.h"
#include "statement_timing.h"
#include "sub_report_page.h"
#include "timing.h"
#include "traffic_files.h"
#include "web_session.h"

namespace {

using qv::bench::Clock;
using qv::bench::median;
using qv::bench::millisecondsSince;
// This rate goes to writeBusyDayFile for each of the day's 1440 minutes, and main prints the count
// it returns, not this product.
constexpr std::size_t kRowsPerMinute = 3500;  // 5,040,000 rows a day
// Each of the four timings per report is taken this many times and reported by its median, so one
// outlying run does not set the figure.
constexpr int kRepeats = 5;

// The busiest local address and service of the day, as the sub-reports ask.
constexpr const char* kLocal = "192.168.0.1";
constexpr const char* kPort = "443";

// One row of the table: the printed name, the definition to look up, and the named parameters
// bound when the bare statements run. The page path fills its own fields instead.
struct Report {
  const char* name;
  qv::ReportId id;
  std::vector<std::pair<std::string, std::string>> parameters;
};

// A page of the report on a client's day and item, ready for its Ok.
std::function<void()> readyPage(qv::WebSession& session, const Report& report, int client) {
  // The definition picks the page kind. Ranking reports get a RankingPage whose Ok is
  // IWButton1Click. The others get a SubReportPage that also takes the busiest local address and
  // port, and whose Ok is IWOKbtnClick.
  const qv::ReportDefinition& definition = qv::reportDefinition(report.id);
  const auto select = [client](qv::ReportPage& page) {
    page.adClinetip.select(client);
    page.adYear.text = "2004";
    page.adMonth.select(5);
    page.adDay.select(29);
  };
  if (definition.ranking()) {
    // The shared_ptr lets the returned closure keep the page alive after readyPage returns, so
    // building and filling it stay outside the timed call.
    auto page = std::make_shared<qv::RankingPage>(session, definition);
    select(*page);
    return [page] { page->IWButton1Click(); };
  }
  auto page = std::make_shared<qv::SubReportPage>(session, definition);
  select(*page);
  page->adip.text = kLocal;
  page->adPort.text = kPort;
  return [page] { page->IWOKbtnClick(); };
}

const std::vector<Report>& reports() {
  using qv::ReportId;
  // Built once on the first call and then shared by every session thread. C++ runs a static
  // local's initialisation once even when threads reach it together.
  static const std::vector<Report> list = {
      {"WAN ranking", ReportId::WanRanking, {}},
      {"WAN hourly", ReportId::WanHourly, {{"wan", "1"}}},
      {"user ranking", ReportId::UserRanking, {}},
      {"user remote addresses", ReportId::UserRemoteAddresses, {{"adip", kLocal}}},
      {"user ports", ReportId::UserPorts, {{"adip", kLocal}}},
      {"user hourly", ReportId::UserHourly, {{"ip", kLocal}}},
      {"port ranking", ReportId::PortRanking, {}},
      {"port remote addresses", ReportId::PortRemoteAddresses, {{"proto", "TCP"}, {"port", kPort}}},
      {"port local addresses", ReportId::PortLocalAddresses, {{"proto", "TCP"}, {"port", kPort}}},
      {"port hourly", ReportId::PortHourly, {{"proto", "TCP"}, {"port", kPort}}},
  };
  return list;
}

// Client 0 (127.0.0.1) has the day with its sums, client 1 (127.0.0.2) the
// same rows without them.
constexpr int kWithSums = 0, kRowsOnly = 1;

// Only the Ok itself is timed: readyPage builds and fills the page before the clock starts.
double pageOk(qv::WebSession& session, const Report& report, int client) {
  const auto ok = readyPage(session, report, client);
  const auto start = Clock::now();
  ok();
  return millisecondsSince(start);
}

// 20 sessions pressing Ok at once for 30 seconds, each going through every
// report in turn on one client's day.
void concurrentOks(int client, const char* label) {
  constexpr int kSessions = 20;
  const auto end = Clock::now() + std::chrono::seconds(30);
  std::mutex latenciesMutex;
  std::vector<double> latencies;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  qv::WebSettings web;
  for (int s = 0; s < kSessions; ++s) {
    // Each thread shares the vector, mutex and failure count by reference and keeps its own index
    // by value. Starting n at s spreads the sessions over the reports, so session 3 begins with
    // reports()[3].
    threads.emplace_back([&, s] {
      qv::WebSession session(std::string(32, static_cast<char>('a' + s % 6)), web);
      // Each session stops at the 30-second deadline or after 100,000 Oks, whichever comes first,
      // and n % 10 cycles through the ten reports.
      for (std::size_t n = static_cast<std::size_t>(s); n < 100'000 && Clock::now() < end; ++n) {
        try {
          const double elapsed = pageOk(session, reports()[n % reports().size()], client);
          std::lock_guard lock(latenciesMutex);
          latencies.push_back(elapsed);
        } catch (const std::exception&) {
          // An Ok that throws is counted here but records no latency, so the median and p95 cover
          // only the Oks that returned.
          ++failed;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Sorting lets the median and p95 be read by index: with 1,000 latencies they are elements 500
  // and 950.
  std::sort(latencies.begin(), latencies.end());
  std::printf("20 sessions for 30 s, %s: %zu Oks (%.1f per second), %d failed, median %.0f ms, p95 %.0f ms\n", label,
              latencies.size(), latencies.size() / 30.0, failed.load(), latencies[latencies.size() / 2],
              latencies[latencies.size() * 95 / 100]);
}

void printSizes(const std::filesystem::path& dayFile) {
  qv::DbConnection day(dayFile);
  // dbstat lists every page with the object it belongs to. Grouping on name like 'sum%' gives at
  // most two rows: 1 for objects whose names begin with sum, 0 for all the others.
  const qv::PreparedStatement pages = qv::prepareSingleStatement(
      day.handle(), "Select name like 'sum%', sum(pgsize) from dbstat group by name like 'sum%'");
  double rows = 0, sums = 0;
  // The first column chooses which total takes the second, so the order of the two groups does not
  // matter.
  while (sqlite3_step(pages.get()) == SQLITE_ROW) {
    (sqlite3_column_int(pages.get(), 0) ? sums : rows) += sqlite3_column_double(pages.get(), 1);
  }
  // The percentage compares the sums with the rest of the file: 40 MB of sums over 800 MB of rows
  // prints +5.0%.
  std::printf("day file %.0f MB: rows and their index %.0f MB, report sums %.1f MB (+%.1f%%)\n",
              std::filesystem::file_size(dayFile) / 1e6, rows / 1e6, sums / 1e6, 100.0 * sums / rows);
}

}  // namespace

int main() {
  // mkdtemp rewrites the XXXXXX in place, which is why the string's own buffer is passed.
  std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path dir = pattern;
  // Exported before the settings key is obtained and before any page runs. The last argument, 1,
  // replaces any inherited value.
  setenv("QV_REGISTRY_ROOT", (dir / "registry").c_str(), 1);
  const auto withSums = dir / "log" / "127.0.0.1";
  const auto rowsOnly = dir / "log" / "127.0.0.2";
  for (const auto& folder : {withSums, rowsOnly, dir / "program", dir / "work"}) {
    std::filesystem::create_directories(folder);
  }
  // The line order here is what maps client index 0 and 1 to the two folders made above.
  std::ofstream(dir / "program" / "Clientip.dat") << "127.0.0.1\r\n127.0.0.2\r\n";
  qv::TEasyReg settings = qv::systemSettingsKey();
  settings.WriteValue("logpath", (dir / "log").string());
  settings.WriteValue("apppath", (dir / "program").string() + "/");
  for (const auto& client : {withSums, rowsOnly}) {
    // Both clients get the same empty dnsdbtbl, so name lookups cannot make one client differ from
    // the other.
    qv::createDatabaseFile(client / "dnsname.xxx");
    qv::DbConnection(client / "dnsname.xxx").execute("Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))");
  }

  auto start = Clock::now();
  const auto dayFile = withSums / "20040630.xxx";
  // The clock starts before the write, so the printed seconds cover all 1440 minutes of merging.
  const std::size_t rows = qv::bench::writeBusyDayFile(dayFile, dir / "work", kRowsPerMinute);
  std::printf("%zu rows merged in 1440 minutes in %.0f s\n", rows, millisecondsSince(start) / 1000);
  printSizes(dayFile);
  const auto plainFile = rowsOnly / "20040630.xxx";
  // The copy is made after the sums exist, so both files hold the same rows and differ only by the
  // sum tables dropped below.
  std::filesystem::copy_file(dayFile, plainFile);
  {
    // Scoped so the statement and then the connection are closed before any page opens the file.
    qv::DbConnection plain(plainFile);
    // Names are collected first and the tables dropped only after the scan of sqlite_master is
    // done, so no table is dropped while that scan is still stepping.
    std::vector<std::string> sumTables;
    const qv::PreparedStatement names = qv::prepareSingleStatement(
        plain.handle(), "Select name from sqlite_master where type = 'table' and name like 'sum%'");
    while (sqlite3_step(names.get()) == SQLITE_ROW) {
      sumTables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(names.get(), 0)));
    }
    for (const std::string& table : sumTables) plain.execute("Drop table " + table);
  }

  qv::WebSettings web;
  std::printf("\n%-22s %28s %28s\n", "report (download)", "bare: rows / sums (ms)", "page Ok: rows / sums (ms)");
  for (const Report& report : reports()) {
    // Both statements come from one definition for the download direction: overRows reads the
    // day's rows, overSums its report sums.
    const qv::ReportStatement statement = qv::reportDefinition(report.id).statement(qv::Direction::Download);
    std::vector<double> bareRows, bareSums, okRows, okSums;
    qv::WebSession session("00000000000000000000000000000000", web);
    // Each repeat interleaves all four measurements, so drift over the run affects rows and sums
    // alike.
    for (int i = 0; i < kRepeats; ++i) {
      // The bare timings both use the file with sums; only the page Oks switch between the two
      // client files.
      bareRows.push_back(qv::bench::timeStatement(dayFile, statement.overRows, report.parameters));
      bareSums.push_back(qv::bench::timeStatement(dayFile, statement.overSums, report.parameters));
      okRows.push_back(pageOk(session, report, kRowsOnly));
      okSums.push_back(pageOk(session, report, kWithSums));
    }
    // The ratios divide medians: 120.0 ms over rows against 0.40 ms over sums prints 300x.
    std::printf("%-22s %10.1f / %6.2f = %5.0fx %10.1f / %6.2f = %5.0fx\n", report.name, median(bareRows),
                median(bareSums), median(bareRows) / median(bareSums), median(okRows), median(okSums),
                median(okRows) / median(okSums));
  }
  std::printf("\n");
  concurrentOks(kRowsOnly, "rows only");
  concurrentOks(kWithSums, "with sums");
  // Removes both day files, the registry tree and the work folder.
  std::filesystem::remove_all(dir);
  return 0;
}
