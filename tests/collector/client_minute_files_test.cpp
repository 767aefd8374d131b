// The minute files' batches, in process: rows wait in open transactions,
// with their datagrams in the commit log, until the bound on waiting rows
// or the file's minute's end commits them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_minute_files.h"
#include "collector/collector_fixture.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::rowsInMinuteFile;
using testing::TempDir;
using testing::kMinuteFile;
using testing::kOneRowLine;

class MinuteFileBatching : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kBound = 100;
  void SetUp() override {
    std::filesystem::create_directories(logRoot_ / "127.0.0.1");
    files_.setLogRoot(logRoot_.string());
    files_.recover(SystemClock::now());
  }
  void TearDown() override { files_.closeAll(); }
  void storeRows(std::uint64_t count, const LocalDateTime& arrival) {
    for (std::uint64_t row = 0; row < count; ++row) files_.store(sender_, arrival, kOneRowLine);
  }

  TempDir dir_;
  std::filesystem::path logRoot_ = dir_ / "log";
  std::filesystem::path file_ = logRoot_ / "127.0.0.1" / kMinuteFile;
  std::vector<std::string> journal_;
  CollectorCounters counters_;
  MinuteFileIndexer indexer_{[this](const std::string& line) { journal_.push_back(line); }};
  // An interval no test waits for: only the bound and the minute's end commit.
  ClientMinuteFiles files_{counters_, [this](const std::string& line) { journal_.push_back(line); }, indexer_,
                           MinuteFileBatches{std::chrono::hours(1), kBound, 64 * 1024 * 1024}};
  SenderAddress sender_ = ipv4MappedSender({127, 0, 0, 1});
  LocalDateTime minute_{2004, 6, 30, 14, 5, 10};
};

TEST_F(MinuteFileBatching, RowsWaitUntilTheirBoundIsReachedThenCommitTogether) {
  storeRows(kBound - 1, minute_);
  files_.flushDue("200406301405", false);
  EXPECT_EQ(rowsInMinuteFile(file_), 0) << "below the bound the rows wait, their datagrams in the log";
  EXPECT_EQ(counters_.take().rowsStored, 0u);
  storeRows(1, minute_);
  files_.flushDue("200406301405", false);
  EXPECT_EQ(rowsInMinuteFile(file_), static_cast<std::int64_t>(kBound));
  EXPECT_EQ(counters_.take().rowsStored, kBound) << "a row counts as stored once its file holds it";
  EXPECT_EQ(journal_, std::vector<std::string>{});
}

TEST_F(MinuteFileBatching, AFileHoldsEveryRowWhenItIsHandedOverAtItsMinutesEnd) {
  storeRows(kBound / 2, minute_);
  files_.flushDue("200406301406", true);
  EXPECT_EQ(rowsInMinuteFile(file_), static_cast<std::int64_t>(kBound / 2));
  EXPECT_EQ(journal_, std::vector<std::string>{});
}

}  // namespace
}  // namespace qv
