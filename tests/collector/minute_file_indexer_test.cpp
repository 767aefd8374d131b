// The indexer on real files: each finished minute file gets its index and its
// log folded in, whether it comes by name or with the writer's connection; it
// keeps only so many connections and only so long; a stop leaves the files
// still waiting as they are, every row kept; a file that cannot be indexed is
// reported once per reason; a file the writer holds again is left to the
// writer's next hand-over.
#include "minute_file_indexer.h"

#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_minute_files.h"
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
  // The writer's connection on a finished minute file: it holds the file to
  // itself, one row committed, its log kept at close.
  DbConnection heldFile(const std::string& name) {
    DbConnection connection;
    CreateLogDatabase(dir_ / name, LogFileKind::Minute, connection, LogIndexTiming::WhenFilled,
                      CreationSync::LeaveToKernel, DbConnection::Holding::ToItself);
    connection.keepLogAtClose();
    connection.execute("Insert into logdbtbl Values('14','05','ACCEPT','1.1.1.1','2.2.2.2','TCP','1','2','in','1',60, 1)");
    return connection;
  }
  // Whether a connection holds the file to itself, so that the merger would find it busy.
  static bool heldToItself(const std::filesystem::path& file) {
    try {
      DbConnection reader;
      reader.open(file, 0ms);
      reader.execute("Select count(*) from logdbtbl");
      return false;
    } catch (const DbError& error) {
      if ((error.engineCode() & 0xff) == SQLITE_BUSY) return true;
      throw;
    }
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
  // A file that waits with the writer's connection on it.
  indexer_.add(heldFile("200406301409.ldt"));
  waiting.push_back(dir_ / "200406301409.ldt");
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

// A handed-over connection holds its file and two descriptors; the indexer
// keeps only so many, and none of them so long that the merger, which takes a
// minute's files a minute after its end, could find its file held.
TEST_F(MinuteFileIndexerTest, ItKeepsOnlySoManyConnectionsAndOnlySoLongAndTheWriterCanTakeOneBack) {
  MinuteFileIndexer indexer([this](const std::string& message) { reports_.push_back(message); }, 2);
  const auto handedOver = MinuteFileIndexer::Clock::now();
  std::vector<std::filesystem::path> files;
  for (int minute = 5; minute < 9; ++minute) {
    files.push_back(dir_ / ("20040630140" + std::to_string(minute) + ".ldt"));
    indexer.add(heldFile(files.back().filename().string()));
  }
  EXPECT_TRUE(heldToItself(files[0]));
  EXPECT_TRUE(heldToItself(files[1]));
  EXPECT_FALSE(heldToItself(files[2])) << "beyond the bound a connection is closed at once";
  EXPECT_FALSE(heldToItself(files[3]));
  for (const auto& file : files) EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm")) << file;

  // A late datagram: the writer takes its connection back, and the indexer forgets the file.
  std::optional<DbConnection> taken = indexer.takeBack(files[0]);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->file(), files[0]);
  taken->execute("Insert into logdbtbl Values('14','05','ACCEPT','1.1.1.1','2.2.2.2','TCP','1','2','in','1',60, 1)");
  EXPECT_FALSE(indexer.takeBack(files[0]));
  EXPECT_FALSE(indexer.takeBack(dir_ / "200406301410.ldt")) << "never handed over";
  // The bound counts the connections waiting: the writer's next one is kept.
  indexer.add(heldFile("200406301409.ldt"));
  EXPECT_TRUE(heldToItself(dir_ / "200406301409.ldt"));

  indexer.closeLongHeld(handedOver + MinuteFileIndexer::kLongestHold / 2);
  EXPECT_TRUE(heldToItself(files[1]));
  indexer.closeLongHeld(handedOver + MinuteFileIndexer::kLongestHold + 2 * MinuteFileIndexer::kHoldCheckInterval);
  // Looked at first: a reader closing the file last folds the log in.
  EXPECT_TRUE(std::filesystem::exists(files[1].string() + "-wal")) << "closed with its log beside it";
  EXPECT_FALSE(heldToItself(files[1]));
  EXPECT_FALSE(heldToItself(dir_ / "200406301409.ldt"));
  EXPECT_EQ(rowsIn(files[1]), 1);

  indexer.start();
  ASSERT_TRUE(testing::eventually([&] { return indexed(dir_ / "200406301409.ldt"); }));
  indexer.stop();
  EXPECT_TRUE(reports_.empty()) << reports_.front();
  for (const auto& file : {files[1], files[2], files[3]}) {
    EXPECT_TRUE(indexed(file)) << file;
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal")) << file;
  }
  EXPECT_TRUE(heldToItself(files[0])) << "the writer took it back";
  taken.reset();
  EXPECT_FALSE(indexed(files[0]));
  EXPECT_EQ(rowsIn(files[0]), 2);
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

// A late datagram of a finished minute makes the writer take that minute's
// file back (its connection still waits in the indexer) or open it again (it
// waits by its name) and hold it until it hands it over again. The indexer,
// on the writer's and its own real classes, leaves that file without a report
// and without waiting for it, indexes the file behind it, and indexes it once
// the writer hands it over again.
class MinuteFileIndexerHandOver : public MinuteFileIndexerTest,
                                  public ::testing::WithParamInterface<std::optional<std::size_t>> {};

INSTANTIATE_TEST_SUITE_P(ConnectionsOrNames, MinuteFileIndexerHandOver,
                         ::testing::Values(std::nullopt, std::optional<std::size_t>{0}),
                         [](const auto& info) { return info.param ? "ByName" : "WithTheWritersConnection"; });

TEST_P(MinuteFileIndexerHandOver, AFileTheWriterHoldsAgainIsLeftUntilItIsHandedOverAgain) {
  MinuteFileIndexer indexer([this](const std::string& message) { reports_.push_back(message); }, GetParam());
  CollectorCounters counters;
  ClientMinuteFiles writer(counters, [this](const std::string& message) { reports_.push_back(message); }, indexer);
  writer.setLogRoot(dir_.path().string());
  const std::uint8_t late[4] = {127, 0, 0, 1}, other[4] = {127, 0, 0, 2};
  std::filesystem::create_directory(dir_ / "127.0.0.1");
  std::filesystem::create_directory(dir_ / "127.0.0.2");
  const std::string line =
      "kernel: ACCEPT IN=eth0 SRC=192.168.1.10 DST=10.0.0.1 PROTO=TCP SPT=520 DPT=80 MARK=0x100000000 DIR=in WAN=2 "
      "LEN=60 ";
  const LocalDateTime at1405{2004, 6, 30, 14, 5, 10}, at1406{2004, 6, 30, 14, 6, 10};
  const auto lateFile = dir_ / "127.0.0.1" / "200406301405.ldt";
  const auto otherFile = dir_ / "127.0.0.2" / "200406301406.ldt";

  // Both files are finished and queued in this order while the indexer does not run yet.
  writer.store(ipv4MappedSender(late), at1405, line);
  writer.flushDue("200406301406", true);
  writer.store(ipv4MappedSender(other), at1406, line);
  writer.flushDue("200406301407", true);
  // The late datagram: the writer holds the first file again.
  writer.store(ipv4MappedSender(late), at1405, line);
  EXPECT_FALSE(std::filesystem::exists(lateFile.string() + "-shm")) << "the writer makes no lock file";

  const auto started = std::chrono::steady_clock::now();
  indexer.start();
  ASSERT_TRUE(testing::eventually([&] { return indexed(otherFile); }, 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, DbConnection::kBusyWait)
      << "the indexer waited for the file the writer holds";
  EXPECT_TRUE(reports_.empty()) << reports_.front();

  // The writer closes the file at the minute's turn and hands it over again.
  writer.flushDue("200406301406", true);
  ASSERT_TRUE(testing::eventually([&] { return indexed(lateFile); }, 60s));
  indexer.stop();
  EXPECT_TRUE(reports_.empty()) << reports_.front();
  EXPECT_EQ(rowsIn(lateFile), 2);
  EXPECT_EQ(rowsIn(otherFile), 1);
  EXPECT_EQ(counters.rowsStored, 3u);
}

}  // namespace
}  // namespace qv
