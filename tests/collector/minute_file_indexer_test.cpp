// The indexer on real files: each finished minute file gets its index and its
// log folded in; a stop leaves the files still waiting as they are, every row
// kept; a file that cannot be indexed is reported once per reason.
#include "minute_file_indexer.h"

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "db/query.h"
#include "log_files.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class MinuteFileIndexerTest : public ::testing::Test {
 protected:
  // A minute file as the writer hands it over: one row, no index, closed
  // with its log beside it.
  std::filesystem::path filledFile(const std::string& name) {
    DbConnection connection;
    CreateLogDatabase(dir_ / name, LogFileKind::Minute, connection, LogIndexTiming::WhenFilled,
                      CreationSync::LeaveToKernel);
    connection.keepLogAtClose();
    connection.execute("Insert into logdbtbl Values('14','05','ACCEPT','1.1.1.1','2.2.2.2','TCP','1','2','in','1',60, 1)");
    return dir_ / name;
  }
  // A database without the traffic table: no index can be made on it.
  std::filesystem::path withoutTable(const std::string& name) {
    createDatabaseFile(dir_ / name);
    return dir_ / name;
  }
  static std::int64_t rowsIn(const std::filesystem::path& file) {
    DbConnection connection(file);
    DbQuery query(connection);
    query.addSqlLine("Select count(*) as n from logdbtbl");
    query.open();
    return query.fieldAsInteger("n");
  }
  static bool indexed(const std::filesystem::path& file) {
    DbConnection connection(file);
    DbQuery query(connection);
    query.addSqlLine("Select count(*) as n from sqlite_master where type = 'index' and name = 'logdbtblINDEX1'");
    query.open();
    return query.fieldAsInteger("n") == 1;
  }

  testing::TempDir dir_;
  std::vector<std::string> reports_;
  MinuteFileIndexer indexer_{[this](const std::string& message) { reports_.push_back(message); }};
};

TEST_F(MinuteFileIndexerTest, EveryFileHandedOverGetsItsIndexAndItsLogFoldedIn) {
  indexer_.start();
  indexer_.add(filledFile("200406301405.ldt"));
  const auto merged = filledFile("200406301404.ldt");
  deleteDatabaseFile(merged);  // merged and removed meanwhile: nothing to say
  indexer_.add(merged);
  indexer_.add(filledFile("200406301406.ldt"));
  ASSERT_TRUE(testing::eventually([&] { return dir_.entries().size() == 2; }))
      << ::testing::PrintToString(dir_.entries());
  indexer_.stop();
  EXPECT_TRUE(reports_.empty()) << reports_.front();
  // The log is folded into the file and gone.
  EXPECT_EQ(dir_.entries(), (std::set<std::string>{"200406301405.ldt", "200406301406.ldt"}));
  EXPECT_TRUE(indexed(dir_ / "200406301405.ldt"));
  EXPECT_TRUE(indexed(dir_ / "200406301406.ldt"));
}

TEST_F(MinuteFileIndexerTest, AStopFinishesTheFileInHandAndLeavesTheOthersWithEveryRow) {
  const auto inHand = filledFile("200406301405.ldt");
  // A reader's write lock holds the indexer on the first file until the stop is under way.
  DbConnection holder(inHand);
  holder.beginTransaction();
  indexer_.start();
  indexer_.add(inHand);
  std::vector<std::filesystem::path> waiting;
  for (int minute = 6; minute < 9; ++minute) waiting.push_back(filledFile("20040630140" + std::to_string(minute) + ".ldt"));
  for (const auto& file : waiting) indexer_.add(file);
  std::this_thread::sleep_for(200ms);
  auto stopped = std::async(std::launch::async, [this] { indexer_.stop(); });
  std::this_thread::sleep_for(200ms);
  holder.commit();
  holder.close();
  stopped.get();

  EXPECT_TRUE(reports_.empty()) << reports_.front();
  EXPECT_TRUE(indexed(inHand));
  for (const auto& file : waiting) {
    // Looked at first: a reader closing the file last folds the log in.
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal")) << "the rows are still in the log of " << file;
    EXPECT_FALSE(indexed(file)) << file;
    EXPECT_EQ(rowsIn(file), 1) << file;
  }
}

TEST_F(MinuteFileIndexerTest, AFailureIsReportedOncePerReasonAndItsEndOnce) {
  indexer_.start();
  indexer_.add(withoutTable("200406301405.ldt"));
  indexer_.add(withoutTable("200406301406.ldt"));
  indexer_.add(filledFile("200406301407.ldt"));
  indexer_.add(filledFile("200406301408.ldt"));
  // A stop would leave the files still waiting.
  ASSERT_TRUE(testing::eventually([&] { return indexed(dir_ / "200406301408.ldt"); }));
  indexer_.stop();

  ASSERT_EQ(reports_.size(), 2u) << ::testing::PrintToString(reports_);
  EXPECT_EQ(reports_[0], "cannot add the index to the minute file " + (dir_ / "200406301405.ldt").string() +
                             ": SQL logic error; its rows are kept and merged without it");
  EXPECT_EQ(reports_[1], "minute files are indexed again");
  EXPECT_TRUE(indexed(dir_ / "200406301407.ldt"));
}

}  // namespace
}  // namespace qv
