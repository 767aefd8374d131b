// The indexer on real files: each finished minute file gets its index by the
// time it stops; a file that cannot be indexed is reported once per reason.
#include "minute_file_indexer.h"

#include <set>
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
  // A minute file as the writer hands it over: rows, no index, still open.
  DbConnection filledFile(const std::string& name) {
    DbConnection connection;
    CreateLogDatabase(dir_ / name, LogFileKind::Minute, connection, LogIndexTiming::WhenFilled,
                      CreationSync::LeaveToKernel);
    connection.execute("PRAGMA wal_autocheckpoint=0");
    connection.execute("Insert into logdbtbl Values('14','05','ACCEPT','1.1.1.1','2.2.2.2','TCP','1','2','in','1',60, 1)");
    return connection;
  }
  // A database without the traffic table: no index can be made on it.
  DbConnection withoutTable(const std::string& name) {
    createDatabaseFile(dir_ / name);
    return DbConnection(dir_ / name);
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

TEST_F(MinuteFileIndexerTest, EveryFileHandedOverHasItsIndexAndIsClosedWhenStopReturns) {
  indexer_.start();
  indexer_.add(filledFile("200406301405.ldt"));
  DbConnection merged = filledFile("200406301404.ldt");
  deleteDatabaseFile(dir_ / "200406301404.ldt");  // merged and removed meanwhile: nothing to say
  indexer_.add(std::move(merged));
  indexer_.add(filledFile("200406301406.ldt"));
  indexer_.stop();
  EXPECT_TRUE(reports_.empty()) << reports_.front();
  // Closed: the log is folded into the file and gone.
  EXPECT_EQ(dir_.entries(), (std::set<std::string>{"200406301405.ldt", "200406301406.ldt"}));
  EXPECT_TRUE(indexed(dir_ / "200406301405.ldt"));
  EXPECT_TRUE(indexed(dir_ / "200406301406.ldt"));
}

TEST_F(MinuteFileIndexerTest, AFailureIsReportedOncePerReasonAndItsEndOnce) {
  indexer_.start();
  indexer_.add(withoutTable("200406301405.ldt"));
  indexer_.add(withoutTable("200406301406.ldt"));
  indexer_.add(filledFile("200406301407.ldt"));
  indexer_.add(filledFile("200406301408.ldt"));
  indexer_.stop();

  ASSERT_EQ(reports_.size(), 2u) << ::testing::PrintToString(reports_);
  EXPECT_EQ(reports_[0], "cannot add the index to the minute file " + (dir_ / "200406301405.ldt").string() +
                             ": SQL logic error; its rows are kept and merged without it");
  EXPECT_EQ(reports_[1], "minute files are indexed again");
  EXPECT_TRUE(indexed(dir_ / "200406301407.ldt"));
}

}  // namespace
}  // namespace qv
