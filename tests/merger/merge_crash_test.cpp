// A minute is counted exactly once whatever file operation of its merge a
// crash follows: the merge runs in a child process that a preloaded shim ends
// right after its n-th file operation, for n = 1, 2, ... until the merge runs
// through; each time a second, uncrashed run finishes the work.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/narrow_files.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using testing::ChildProcess;
using testing::flowRow;
using testing::readRows;
using testing::TrafficRow;
using testing::writeMinuteFile;

constexpr int kCrashExitCode = 86;
constexpr int kMostOperations = 400;

std::optional<int> runMerge(const std::filesystem::path& minuteFile, const std::filesystem::path& dayFile,
                            std::map<std::string, std::string> environment) {
  ChildProcess child(QV_MERGE_MINUTE_CHILD_PATH, {minuteFile.string(), dayFile.string()}, environment);
  return child.waitForExit(std::chrono::seconds(60));
}

// A crash of the process, not of the machine, is injected: the page cache
// keeps what was written either way, so a file system in memory shows the
// same and spares the hundreds of syncs the runs make a shared disk.
std::filesystem::path memoryBackedDirectory() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
}

std::string asanOptions() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string(given ? given : "") + ":verify_asan_link_order=0";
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
  friend void PrintTo(const Start& start, std::ostream* out) { *out << start.what; }
};

class MergeCrash : public ::testing::TestWithParam<Start> {};

TEST_P(MergeCrash, EveryPrefixOfTheMergeCountsTheMinuteOnce) {
  int crashes = 0;
  for (int operation = 1; operation <= kMostOperations; ++operation) {
    SCOPED_TRACE("crash after file operation " + std::to_string(operation));
    testing::TempDir dir(memoryBackedDirectory());
    const auto minuteFile = dir / "200406301400.ldt";
    const auto dayFile = dir / "20040630.xxx";
    if (GetParam().dayFile == DayFile::Exists) {
      DbConnection day;
      CreateLogDatabase(dayFile, LogFileKind::Day, day);
    } else if (GetParam().dayFile == DayFile::MadeBeforeIpv6) {
      // The merge widens its address columns first.
      DbConnection day;
      testing::createNarrowLogFile(dayFile, LogFileKind::Day, day);
    }
    writeMinuteFile(minuteFile, {flowRow("192.168.1.10", 60), flowRow("2a00:1450:4001:c80b:1234:5678:9abc:200e", 40)});

    const auto crashed = runMerge(minuteFile, dayFile,
                                  {{"LD_PRELOAD", QV_CRASH_SHIM_PATH},
                                   {"QV_CRASH_AFTER_FILE_OPERATION", std::to_string(operation)},
                                   // A sanitizer build wants its runtime first; the shim only passes calls on.
                                   {"ASAN_OPTIONS", asanOptions()}});
    ASSERT_TRUE(crashed.has_value());
    if (crashed == 0) break;
    ASSERT_EQ(crashed, kCrashExitCode);
    ++crashes;

    // When the crash took the minute file away, the collector may write a new
    // one of the same name (a repeated hour): what the old one left beside it
    // must not leak into the new one.
    std::int64_t expected = 100;
    if (!std::filesystem::exists(minuteFile)) {
      writeMinuteFile(minuteFile, {flowRow("192.168.1.12", 7)});
      expected += 7;
    }
    ASSERT_EQ(runMerge(minuteFile, dayFile, {}), 0);
    EXPECT_EQ(daySum(dayFile), expected);
    EXPECT_FALSE(std::filesystem::exists(minuteFile));
    if (::testing::Test::HasFailure()) break;
  }
  RecordProperty("crashes", crashes);
  EXPECT_GT(crashes, 10) << "the shim saw too few file operations to be loaded at all";
  EXPECT_LT(crashes, kMostOperations) << "the merge never ran through";
}

INSTANTIATE_TEST_SUITE_P(Start, MergeCrash,
                         ::testing::Values(Start{"DayFileExists", DayFile::Exists},
                                           Start{"DayFileIsCreated", DayFile::Missing},
                                           Start{"DayFileMadeBeforeIpv6", DayFile::MadeBeforeIpv6}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qv
