// Merging a minute file of 100,000 rows into a day file that already holds
// about 2,000,000 rows: the merge job's own merge (sums read and inserted
// row by row in one transaction, report sums kept, merge ticket, removal of
// the minute file)
// against the floor of one INSERT ... SELECT ... GROUP BY over the attached
// minute file, run on the same day file in the same process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/connection.h"
#include "minute_merge.h"
#include "report_sums_build.h"
#include "traffic_files.h"

namespace {

constexpr std::size_t kMinuteRows = 100'000;
constexpr std::size_t kDayRows = 2'000'000;
// Distinct flows the firewall sees in a minute; busy flows log many packets.
constexpr std::size_t kFlows = 15'000;

class MergeFixture {
 public:
  static MergeFixture& instance() {
    static MergeFixture fixture;
    return fixture;
  }
  ~MergeFixture() { std::filesystem::remove_all(dir_); }

  const std::filesystem::path& minuteTemplate() const { return minuteTemplate_; }
  const std::filesystem::path& dayFile() const { return dayFile_; }
  std::filesystem::path freshMinuteFile() const {
    const auto file = dir_ / "200406301405.ldt";
    std::filesystem::copy_file(minuteTemplate_, file, std::filesystem::copy_options::overwrite_existing);
    return file;
  }

 private:
  MergeFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    minuteTemplate_ = dir_ / "minute.template";
    dayFile_ = dir_ / "20040630.xxx";
    buildMinuteTemplate();
    buildDayFile();
  }

  void buildMinuteTemplate() { qv::bench::writeMinuteFile(minuteTemplate_, kMinuteRows, kFlows); }

  void buildDayFile() {
    const std::size_t rows = qv::bench::writeDayFile(dayFile_, minuteTemplate_, kDayRows);
    // A running merger keeps the day's report sums from its first minute on.
    qv::DbConnection day(dayFile_);
    qv::buildReportSums(day);
    std::printf("day file: %zu rows; minute file: %zu rows\n", rows, kMinuteRows);
  }

  std::filesystem::path dir_;
  std::filesystem::path minuteTemplate_;
  std::filesystem::path dayFile_;
};

void BM_MergeJobMerge(benchmark::State& state) {
  auto& fixture = MergeFixture::instance();
  qv::DbConnection day(fixture.dayFile());
  std::int64_t dayRows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto minuteFile = fixture.freshMinuteFile();
    state.ResumeTiming();
    dayRows = qv::mergeMinuteFile(minuteFile, day).dayRows;
  }
  state.counters["day_rows_added"] = static_cast<double>(dayRows);
}

void BM_FloorInsertSelectGroupBy(benchmark::State& state) {
  auto& fixture = MergeFixture::instance();
  qv::DbConnection day(fixture.dayFile());
  for (auto _ : state) {
    state.PauseTiming();
    const auto minuteFile = fixture.freshMinuteFile();
    state.ResumeTiming();
    sqlite3* database = day.handle();
    sqlite3_exec(database, ("ATTACH DATABASE '" + minuteFile.string() + "' AS minute").c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(database,
                 "INSERT INTO main.logdbtbl SELECT rech, recm, handle, srcip, dstip, proto, spt, dpt, dir, wan,"
                 " sum(mlen), sum(mtimes) FROM minute.logdbtbl"
                 " GROUP BY rech, recm, handle, srcip, dstip, proto, spt, dpt, dir, wan",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(database, "DETACH DATABASE minute", nullptr, nullptr, nullptr);
  }
}

// Alternated, so both see a day file of the same size.
BENCHMARK(BM_FloorInsertSelectGroupBy)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeJobMerge)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorInsertSelectGroupBy)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeJobMerge)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
