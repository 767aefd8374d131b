// The indexer on real files: each finished minute file gets its index by the
// time it stops; a file that cannot be indexed is reported once per reason.
#include "minute_file_indexer.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/query.h"
#include "log_files.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

class MinuteFileIndexerTest : public ::testing::Test {
 protected:
  // A minute file as the collector leaves it: rows, no index.
  std::filesystem::path filledFile(const std::string& name) {
    const auto file = dir_ / name;
    DbConnection connection;
    CreateLogDatabase(file, LogFileKind::Minute, connection, LogIndexTiming::WhenFilled);
    connection.execute("Insert into logdbtbl Values('14','05','ACCEPT','1.1.1.1','2.2.2.2','TCP','1','2','in','1',60, 1)");
    return file;
  }
  std::filesystem::path notADatabase(const std::string& name) {
    const auto file = dir_ / name;
    std::ofstream(file) << std::string(8192, 'x');
    return file;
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

TEST_F(MinuteFileIndexerTest, EveryFileHandedOverHasItsIndexWhenStopReturns) {
  const auto first = filledFile("200406301405.ldt"), second = filledFile("200406301406.ldt");
  indexer_.start();
  indexer_.add(first);
  indexer_.add(dir_ / "200406301404.ldt");  // merged and removed meanwhile: nothing to say
  indexer_.add(second);
  indexer_.stop();
  EXPECT_TRUE(indexed(first));
  EXPECT_TRUE(indexed(second));
  EXPECT_TRUE(reports_.empty()) << reports_.front();
}

TEST_F(MinuteFileIndexerTest, AFailureIsReportedOncePerReasonAndItsEndOnce) {
  indexer_.start();
  indexer_.add(notADatabase("200406301405.ldt"));
  indexer_.add(notADatabase("200406301406.ldt"));
  const auto good = filledFile("200406301407.ldt");
  indexer_.add(good);
  indexer_.add(filledFile("200406301408.ldt"));
  indexer_.stop();

  ASSERT_EQ(reports_.size(), 2u) << ::testing::PrintToString(reports_);
  EXPECT_EQ(reports_[0], "cannot add the index to the minute file " + (dir_ / "200406301405.ldt").string() +
                             ": file is not a database; its rows are kept and merged without it");
  EXPECT_EQ(reports_[1], "minute files are indexed again");
  EXPECT_TRUE(indexed(good));
}

}  // namespace
}  // namespace qv
