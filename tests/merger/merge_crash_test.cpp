// A minute is counted exactly once, and a day's report sums are built whole
// or not at all, whatever file operation a crash follows: the merge (or the
// build) runs in a child process that a preloaded shim ends right after its
// n-th file operation, for n = 1, 2, ... until it runs through; each time a
// second, uncrashed run finishes the work.
#include <gtest/gtest.h>

#include "day_totals.h"
#include "report_sums_build.h"
#include "support/child_process.h"
#include "support/crash_shim.h"
#include "support/narrow_files.h"
#include "support/report_sums_text.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using testing::ChildProcess;
using testing::flowRow;
using testing::readRows;
using testing::reportSumsOf;
using testing::TrafficRow;
using testing::writeMinuteFile;

constexpr int kMostOperations = 400;

std::optional<int> runMerge(const std::filesystem::path& dayFile, const std::vector<std::filesystem::path>& minuteFiles,
                            std::map<std::string, std::string> environment) {
  std::vector<std::string> arguments{dayFile.string()};
  for (const auto& minuteFile : minuteFiles) arguments.push_back(minuteFile.string());
  ChildProcess child(QV_MERGE_MINUTE_CHILD_PATH, arguments, environment);
  return child.waitForExit(std::chrono::seconds(60));
}

std::int64_t daySum(const std::filesystem::path& dayFile) {
  std::int64_t sum = 0;
  for (const TrafficRow& row : readRows(dayFile)) sum += row.mlen.value_or(0);
  return sum;
}

enum class DayFile { Exists, Missing, MadeBeforeIpv6 };

struct Start {
  const char* what;
  DayFile dayFile;
  int minutes;  // merged in one transaction
  friend void PrintTo(const Start& start, std::ostream* out) { *out << start.what; }
};

class MergeCrash : public ::testing::TestWithParam<Start> {};

// Runs a child process under the crash shim, ended right after its n-th file
// operation, for n = 1, 2, ... until it runs through. Each time in a fresh
// directory that `prepare` fills; after each crash `afterCrash` checks what
// was left and finishes the work.
template <typename Prepare, typename Run, typename AfterCrash>
void crashAfterEachFileOperation(Prepare prepare, Run run, AfterCrash afterCrash) {
  int crashes = 0;
  for (int operation = 1; operation <= kMostOperations; ++operation) {
    SCOPED_TRACE("crash after file operation " + std::to_string(operation));
    testing::TempDir dir(testing::memoryBackedDirectory());
    prepare(dir);
    const auto crashed = run(dir, std::map<std::string, std::string>{
                                      {"LD_PRELOAD", QV_CRASH_SHIM_PATH},
                                      {"QV_CRASH_AFTER_FILE_OPERATION", std::to_string(operation)},
                                      // A sanitizer build wants its runtime first; the shim only passes calls on.
                                      {"ASAN_OPTIONS", testing::asanOptionsWithShim()}});
    ASSERT_TRUE(crashed.has_value());
    if (crashed == 0) break;
    ASSERT_EQ(crashed, testing::kCrashExitCode);
    ++crashes;
    afterCrash(dir);
    if (::testing::Test::HasFailure()) break;
  }
  ::testing::Test::RecordProperty("crashes", crashes);
  EXPECT_GT(crashes, 10) << "the shim saw too few file operations to be loaded at all";
  EXPECT_LT(crashes, kMostOperations) << "the work never ran through";
}

TEST_P(MergeCrash, EveryPrefixOfTheMergeCountsEachMinuteOnce) {
  const auto dayFileIn = [](const testing::TempDir& dir) { return dir / "20040630.xxx"; };
  const auto minuteFilesIn = [](const testing::TempDir& dir) {
    std::vector<std::filesystem::path> files;
    for (int minute = 0; minute < GetParam().minutes; ++minute) {
      files.push_back(dir / ("2004063014" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ".ldt"));
    }
    return files;
  };
  // The first minute holds 100, each later one 10 more than the one before.
  const auto minuteSum = [](std::size_t minute) { return 100 + 10 * static_cast<std::int64_t>(minute); };
  crashAfterEachFileOperation(
      [&](const testing::TempDir& dir) {
        const auto dayFile = dayFileIn(dir);
        if (GetParam().dayFile == DayFile::Exists) {
          DbConnection day;
          CreateLogDatabase(dayFile, LogFileKind::Day, day);
        } else if (GetParam().dayFile == DayFile::MadeBeforeIpv6) {
          // The merge widens its address columns first.
          DbConnection day;
          testing::createNarrowLogFile(dayFile, LogFileKind::Day, day);
        }
        const auto minuteFiles = minuteFilesIn(dir);
        writeMinuteFile(minuteFiles[0],
                        {flowRow("192.168.1.10", 60), flowRow("2a00:1450:4001:c80b:1234:5678:9abc:200e", 40)});
        for (std::size_t minute = 1; minute < minuteFiles.size(); ++minute) {
          writeMinuteFile(minuteFiles[minute], {flowRow("192.168.1.10", 60), flowRow("192.168.1.11", minuteSum(minute) - 60)});
        }
      },
      [&](const testing::TempDir& dir, const std::map<std::string, std::string>& environment) {
        return runMerge(dayFileIn(dir), minuteFilesIn(dir), environment);
      },
      [&](const testing::TempDir& dir) {
        const auto minuteFiles = minuteFilesIn(dir);
        // When the crash took a minute file away, the collector may write a
        // new one of the same name (a repeated hour): what the old one left
        // beside it must not leak into the new one.
        std::int64_t expected = 0;
        for (std::size_t minute = 0; minute < minuteFiles.size(); ++minute) {
          expected += minuteSum(minute);
          if (!std::filesystem::exists(minuteFiles[minute])) {
            writeMinuteFile(minuteFiles[minute], {flowRow("192.168.1.12", 7)});
            expected += 7;
          }
        }
        ASSERT_EQ(runMerge(dayFileIn(dir), minuteFiles, {}), 0);
        EXPECT_EQ(daySum(dayFileIn(dir)), expected);
        for (const auto& minuteFile : minuteFiles) EXPECT_FALSE(std::filesystem::exists(minuteFile));
      });
}

INSTANTIATE_TEST_SUITE_P(Start, MergeCrash,
                         ::testing::Values(Start{"DayFileExists", DayFile::Exists, 1},
                                           Start{"DayFileIsCreated", DayFile::Missing, 1},
                                           Start{"DayFileMadeBeforeIpv6", DayFile::MadeBeforeIpv6, 1},
                                           Start{"ThreeMinutesAtOnce", DayFile::Exists, 3}),
                         [](const auto& info) { return std::string(info.param.what); });

// A day written before sums were kept: texts with trailing blanks, verdicts
// and directions the sums leave out, lengths missing.
void writeDayWithoutSums(const std::filesystem::path& dayFile) {
  const char* const handles[] = {"ACCEPT", "ACCEPT", "DROP", "accept"};
  const char* const dirs[] = {"in", "out", "in ", "xx"};
  std::vector<TrafficRow> rows;
  for (int i = 0; i < 300; ++i) {
    rows.push_back({{i % 3 ? "09" : "10", "00", handles[i % 4], "192.168.1." + std::to_string(i % 23) + (i % 7 ? "" : " "),
                     "10.0.0." + std::to_string(i % 11), i % 5 ? "TCP" : "UDP", std::to_string(i % 13),
                     std::to_string(40000 + i % 17), dirs[i % 4 == 3 ? 3 : i % 3], i % 2 ? "1" : "2"},
                    i % 9 ? std::optional<std::int64_t>(i) : std::nullopt,
                    1});
  }
  DbConnection day;
  CreateLogDatabase(dayFile, LogFileKind::Day, day);
  testing::insertRows(day, rows);
}

std::optional<int> runSumsBuild(const std::filesystem::path& dayFile, std::map<std::string, std::string> environment) {
  constexpr const char* kKeysAtOnce = "60";  // a few steps for each table
  ChildProcess child(QV_BUILD_REPORT_SUMS_CHILD_PATH, {dayFile.string(), kKeysAtOnce}, environment);
  return child.waitForExit(std::chrono::seconds(60));
}

TEST(SumsBuildCrash, EveryPrefixLeavesTheDayAsItWasOrWithAllItsSums) {
  testing::TempDir reference(testing::memoryBackedDirectory());
  writeDayWithoutSums(reference / "20040629.xxx");
  const std::vector<TrafficRow> rows = readRows(reference / "20040629.xxx");
  ASSERT_EQ(runSumsBuild(reference / "20040629.xxx", {}), 0);
  const std::string sums = reportSumsOf(reference / "20040629.xxx");
  ASSERT_NE(sums, "");

  crashAfterEachFileOperation([](const testing::TempDir& dir) { writeDayWithoutSums(dir / "20040629.xxx"); },
                              [](const testing::TempDir& dir, const std::map<std::string, std::string>& environment) {
                                return runSumsBuild(dir / "20040629.xxx", environment);
                              },
                              [&](const testing::TempDir& dir) {
                                const auto dayFile = dir / "20040629.xxx";
                                EXPECT_EQ(readRows(dayFile), rows) << "the rows are never touched";
                                const std::string left = reportSumsOf(dayFile);
                                EXPECT_TRUE(left.empty() || left == sums) << "never half summed: " << left;
                                ASSERT_EQ(runSumsBuild(dayFile, {}), 0);
                                EXPECT_EQ(reportSumsOf(dayFile), sums) << "the next build goes on and adds every row once";
                              });
}

// The day totals store: a minute merged with its day's totals (marked dirty,
// merged, refreshed) after a start that refreshes what a crash left marked.
TrafficRow acceptedRow(std::string local, std::int64_t mlen, std::string dir) {
  return {{"14", "00", "ACCEPT", dir == "in" ? "10.0.0.1" : local, dir == "in" ? local : "10.0.0.1", "TCP", "80",
           "40000", std::move(dir), "2"},
          mlen,
          1};
}

std::optional<int> runTotalsMerge(const std::filesystem::path& minuteFile, const std::filesystem::path& dayFile,
                                  std::map<std::string, std::string> environment) {
  ChildProcess child(QV_DAY_TOTALS_MERGE_CHILD_PATH, {minuteFile.string(), dayFile.string()}, environment);
  return child.waitForExit(std::chrono::seconds(60));
}

// Every row of the store, and every day still marked.
std::string storeOf(const std::filesystem::path& root) {
  DayTotalsStore store(root / "daytotals.xxx");
  std::string text;
  for (const auto& [client, days] : store.totalsBetween("00000000", "99999999")) {
    for (const auto& [date, totals] : days) {
      text += client + " " + date + " " + std::to_string(totals.download.value_or(-1)) + " " +
              std::to_string(totals.upload.value_or(-1)) + " " + totals.newestMinuteFile + ";";
    }
  }
  for (const DayFileKey& dirty : store.dirtyDays()) text += " dirty " + dirty.client + " " + dirty.date;
  return text;
}

struct TotalsStart {
  const char* what;
  bool dayMergedBefore;  // the store and the day hold an earlier minute
  friend void PrintTo(const TotalsStart& start, std::ostream* out) { *out << start.what; }
};

class DayTotalsCrash : public ::testing::TestWithParam<TotalsStart> {};

TEST_P(DayTotalsCrash, EveryPrefixCountsTheDayOnceAndEndsAsAnUncrashedRun) {
  const auto files = [](const testing::TempDir& dir) {
    return std::pair(dir / "fw1" / "200406301401.ldt", dir / "fw1" / "20040630.xxx");
  };
  const auto prepare = [&](const testing::TempDir& dir) {
    const auto [minuteFile, dayFile] = files(dir);
    std::filesystem::create_directory(dir / "fw1");
    if (GetParam().dayMergedBefore) {
      writeMinuteFile(dir / "fw1" / "200406301400.ldt", {acceptedRow("192.168.1.10", 60, "in")});
      ASSERT_EQ(runTotalsMerge(dir / "fw1" / "200406301400.ldt", dayFile, {}), 0);
    }
    writeMinuteFile(minuteFile, {acceptedRow("192.168.1.10", 40, "in"), acceptedRow("192.168.1.11", 5, "out")});
  };
  testing::TempDir reference(testing::memoryBackedDirectory());
  prepare(reference);
  ASSERT_EQ(runTotalsMerge(files(reference).first, files(reference).second, {}), 0);
  const std::string uncrashed = storeOf(reference.path());
  const std::string withAnotherMinute = GetParam().dayMergedBefore
                                            ? "fw1 20040630 107 5 200406301401.ldt;"
                                            : "fw1 20040630 47 5 200406301401.ldt;";
  ASSERT_EQ(uncrashed, GetParam().dayMergedBefore ? "fw1 20040630 100 5 200406301401.ldt;"
                                                  : "fw1 20040630 40 5 200406301401.ldt;");

  crashAfterEachFileOperation(
      prepare,
      [&](const testing::TempDir& dir, const std::map<std::string, std::string>& environment) {
        const auto [minuteFile, dayFile] = files(dir);
        return runTotalsMerge(minuteFile, dayFile, environment);
      },
      [&](const testing::TempDir& dir) {
        const auto [minuteFile, dayFile] = files(dir);
        // A start alone leaves no day marked and every row as its day file says.
        ASSERT_EQ(runTotalsMerge("--start-only", dayFile, {}), 0);
        if (std::filesystem::exists(dir / "daytotals.xxx") && std::filesystem::exists(dayFile)) {
          DayTotalsStore store(dir / "daytotals.xxx");
          EXPECT_TRUE(store.dirtyDays().empty());
          const auto rows = store.totalsBetween("20040630", "20040630");
          if (!rows.empty()) {
            DbConnection day(dayFile);
            EXPECT_EQ(rows.at("fw1").at("20040630"), dayTotalsOf(day)) << "a start refreshes what a crash left marked";
          }
        }
        // As above: a minute file the crash removed may come again with new rows.
        const bool again = !std::filesystem::exists(minuteFile);
        if (again) writeMinuteFile(minuteFile, {acceptedRow("192.168.1.12", 7, "in")});
        ASSERT_EQ(runTotalsMerge(minuteFile, dayFile, {}), 0);
        EXPECT_EQ(storeOf(dir.path()), again ? withAnotherMinute : uncrashed);
        DbConnection day(dayFile);
        EXPECT_EQ(DayTotalsStore(dir / "daytotals.xxx").totalsBetween("20040630", "20040630")["fw1"]["20040630"],
                  dayTotalsOf(day))
            << "the store holds what the day file says";
      });
}

INSTANTIATE_TEST_SUITE_P(Start, DayTotalsCrash,
                         ::testing::Values(TotalsStart{"StoreIsMade", false}, TotalsStart{"StoreHoldsTheDay", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qv
