// The day totals store of a log root: what the merger keeps in it (merges,
// a start after a crash, filling in old days, refreshing the newest days,
// retention) and how the report server reads it beside the merger's log.
#include "day_totals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "day_file_retention.h"
#include "day_totals_keeper.h"
#include "db/db_error.h"
#include "db_thread.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"
#include "support/unprivileged.h"

namespace qv {
namespace {

using testing::TrafficRow;

TrafficRow accepted(std::string local, std::int64_t mlen, std::string dir, std::string handle = "ACCEPT") {
  return {{"09", "30", std::move(handle), dir == "in" ? "10.0.0.1" : local, dir == "in" ? local : "10.0.0.1", "TCP",
           "80", "40000", std::move(dir), "1"},
          mlen,
          1};
}

class DayTotalsFiles : public ::testing::Test {
 protected:
  DayTotalsFiles() { std::filesystem::create_directories(root_ / "fw1"); }

  std::filesystem::path dayFile(const std::string& date) const { return root_ / "fw1" / (date + ".xxx"); }
  std::filesystem::path storeFile() const { return root_ / "daytotals.xxx"; }

  // Merges one minute of `rows` into the day of `date` as a merge job does
  // (with the store connections the service keeps between turns, if given).
  void mergeMinute(const std::string& date, const std::string& hhnn, const std::vector<TrafficRow>& rows,
                   std::shared_ptr<KeptDayTotalsStores> kept = nullptr) {
    DayTotalsKeeper keeper(std::move(kept));
    mergeMinute(date, hhnn, rows, keeper);
  }
  void mergeMinute(const std::string& date, const std::string& hhnn, const std::vector<TrafficRow>& rows,
                   DayTotalsKeeper& keeper) {
    const auto minuteFile = root_ / "fw1" / (date + hhnn + ".ldt");
    testing::writeMinuteFile(minuteFile, rows);
    DbConnection day;
    openDayFile(dayFile(date), day);
    keeper.merge({minuteFile}, day);
  }
  void damageStore() {
    deleteDatabaseFile(storeFile());
    std::ofstream damaged(storeFile());
    damaged << "this is no database, and long enough to be taken for a damaged one; " << std::string(200, 'x');
  }

  std::map<std::string, DayTotals> stored() {
    DayTotalsStore store(storeFile());
    return store.totalsBetween("00000000", "99999999")["fw1"];
  }

  testing::TempDir dir_;
  std::filesystem::path root_ = dir_ / "log";
};

TEST_F(DayTotalsFiles, EachMergeReplacesTheDaysTotalsWithWhatItsDayFileSays) {
  mergeMinute("20240101", "0930", {accepted("192.168.1.5", 100, "in"), accepted("192.168.1.5", 30, "out"),
                                   accepted("192.168.1.6", 999, "in", "DROP")});
  EXPECT_EQ(stored()["20240101"], (DayTotals{100, 30, "202401010930.ldt"}));
  mergeMinute("20240101", "0931", {accepted("192.168.1.7", 11, "in")});
  EXPECT_EQ(stored()["20240101"], (DayTotals{111, 30, "202401010931.ldt"}));
  mergeMinute("20240102", "0000", {accepted("192.168.1.7", 5, "in", "DROP")});
  EXPECT_EQ(stored()["20240102"], (DayTotals{std::nullopt, std::nullopt, "202401020000.ldt"}))
      << "no accepted traffic is no figure, as in the reports";

  // A refresh reads the figures anew: twice is once.
  DayTotalsStore store(storeFile());
  DbConnection day(dayFile("20240101"));
  store.markDirty({"fw1", "20240101"});
  store.refresh({"fw1", "20240101"}, day);
  store.refresh({"fw1", "20240101"}, day);
  EXPECT_EQ(stored()["20240101"], (DayTotals{111, 30, "202401010931.ldt"}));
  EXPECT_TRUE(store.dirtyDays().empty());
}

TEST_F(DayTotalsFiles, ADayFileIsReadWithoutItsWriteLockAsItsLastCommitLeftIt) {
  mergeMinute("20240101", "0930", {accepted("192.168.1.5", 100, "in"), accepted("192.168.1.5", 30, "out")});
  // A merge under way into the day: it holds the write lock and has written
  // more than it has committed.
  DbConnection writer(dayFile("20240101"));
  DbTransaction merging(writer);
  writer.execute("Insert into sumwan Values('in', '2', '10', 1000)");
  writer.execute("Insert into mergedminutes Values('t2', '202401010931.ldt')");

  DbConnection reader(dayFile("20240101"));
  EXPECT_EQ(dayTotalsOf(reader), (DayTotals{100, 30, "202401010930.ldt"}));
  EXPECT_FALSE(reader.inTransaction());
}

TEST_F(DayTotalsFiles, ADayFileWithoutReportSumsHasNoRowUntilItIsFilledIn) {
  {
    DbConnection day;
    CreateLogDatabase(dayFile("20231231"), LogFileKind::Day, day);
    testing::insertRows(day, {accepted("192.168.1.5", 70, "in"), accepted("192.168.1.5", 8, "out")});
  }
  mergeMinute("20240101", "0930", {accepted("192.168.1.5", 1, "in")});
  mergeMinute("20231231", "2359", {accepted("192.168.1.5", 2, "in")});
  EXPECT_EQ(stored().count("20231231"), 0u) << "a merge does not read all rows of a day without sums";

  // Newest first: a stop after the first file leaves the older ones for later.
  const std::vector<std::filesystem::path> newestFirst = {dayFile("20240101"), dayFile("20231231")};
  int asked = 0;
  EXPECT_EQ(fillMissingDayTotals(newestFirst, [&] { return ++asked > 1; }, [](const std::string&) {}), 0u)
      << "the first file has its row already";
  EXPECT_EQ(stored().count("20231231"), 0u);
  std::vector<std::string> reports;
  EXPECT_EQ(fillMissingDayTotals(newestFirst, [] { return false; },
                                 [&](const std::string& message) { reports.push_back(message); }),
            1u);
  EXPECT_EQ(stored()["20231231"], (DayTotals{72, 8, "202312312359.ldt"}));
  EXPECT_EQ(stored()["20240101"], (DayTotals{1, std::nullopt, "202401010930.ldt"}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(DayTotalsFiles, AStartRefreshesTheDaysACrashLeftMarked) {
  mergeMinute("20240101", "0930", {accepted("192.168.1.5", 100, "in")});
  mergeMinute("20240102", "0930", {accepted("192.168.1.5", 100, "in")});
  {
    // A crash between a minute's merge and the refresh of its day; and one
    // whose day file went before its mark was cleared.
    DayTotalsStore store(storeFile());
    store.markDirty({"fw1", "20240101"});
    testing::writeMinuteFile(root_ / "fw1" / "202401010931.ldt", {accepted("192.168.1.5", 5, "in")});
    DbConnection day(dayFile("20240101"));
    mergeMinuteFile(root_ / "fw1" / "202401010931.ldt", day);
    store.markDirty({"fw1", "20240102"});
    deleteDatabaseFile(dayFile("20240102"));
  }
  EXPECT_EQ(stored()["20240101"].download, 100);
  refreshDirtyDayTotals(LogRoot(root_.string()));
  EXPECT_EQ(stored(), (std::map<std::string, DayTotals>{{"20240101", {105, std::nullopt, "202401010931.ldt"}}}));
  EXPECT_TRUE(DayTotalsStore(storeFile()).dirtyDays().empty());
}

TEST_F(DayTotalsFiles, RetentionRemovesTheRowsOfTheDayFilesItRemoves) {
  for (const char* date : {"20240101", "20240102", "20240103"}) mergeMinute(date, "0930", {accepted("192.168.1.5", 1, "in")});
  DayFileRetention retention([](const std::string&) {});
  retention.apply({2, 0}, root_, {root_ / "fw1"}, "20240103");
  EXPECT_FALSE(std::filesystem::exists(dayFile("20240101")));
  std::set<std::string> dates;
  for (const auto& [date, totals] : stored()) dates.insert(date);
  EXPECT_EQ(dates, (std::set<std::string>{"20240102", "20240103"}));
}

TEST_F(DayTotalsFiles, AStoreThatIsNoDatabaseIsSetAsideAndMadeAnew) {
  mergeMinute("20240101", "0930", {accepted("192.168.1.5", 100, "in")});
  damageStore();
  mergeMinute("20240101", "0931", {accepted("192.168.1.5", 1, "in")});
  EXPECT_TRUE(std::filesystem::exists(root_ / "daytotals.xxx.bad"));
  EXPECT_EQ(stored()["20240101"].download, 101);
}

TEST_F(DayTotalsFiles, AStoreConnectionKeptForTheNextTurnsIsNeverOneOfAStoreSetAsideAndIsBounded) {
  const auto kept = std::make_shared<KeptDayTotalsStores>();
  mergeMinute("20240101", "0930", {accepted("192.168.1.5", 100, "in")}, kept);
  EXPECT_EQ(kept->size(), 1u) << "the turn's store connection is kept when the turn ends";
  mergeMinute("20240101", "0931", {accepted("192.168.1.5", 1, "in")}, kept);
  EXPECT_EQ(kept->size(), 1u) << "the next turn took it and gave it back";
  EXPECT_EQ(stored()["20240101"].download, 101);

  // The store is replaced under the kept connection: merging through it would
  // write the totals into a file that is gone.
  damageStore();
  mergeMinute("20240101", "0932", {accepted("192.168.1.5", 10, "in")}, kept);
  EXPECT_TRUE(std::filesystem::exists(root_ / "daytotals.xxx.bad"));
  EXPECT_EQ(stored()["20240101"].download, 111);
  EXPECT_EQ(kept->size(), 1u);

  kept->closeAll();
  EXPECT_EQ(kept->size(), 0u);
  mergeMinute("20240101", "0933", {accepted("192.168.1.5", 1, "in")}, kept);
  EXPECT_EQ(kept->size(), 0u) << "none is kept while the service is stopped or paused";
  EXPECT_EQ(stored()["20240101"].download, 112);
  kept->reopen();

  // Turns side by side each hold one; no more than a few are kept.
  std::vector<std::unique_ptr<DayTotalsKeeper>> turns;
  for (std::size_t turn = 0; turn < KeptDayTotalsStores::kMostKept + 3; ++turn) {
    turns.push_back(std::make_unique<DayTotalsKeeper>(kept));
    mergeMinute("20240101", "10" + std::to_string(10 + turn), {accepted("192.168.1.5", 1, "in")}, *turns.back());
  }
  turns.clear();
  EXPECT_EQ(kept->size(), KeptDayTotalsStores::kMostKept);
  EXPECT_EQ(stored()["20240101"].download, 112 + static_cast<std::int64_t>(KeptDayTotalsStores::kMostKept) + 3);
}

std::set<std::string> namesIn(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

void chownAll(const std::filesystem::path& directory, uid_t id) {
  ASSERT_EQ(chown(directory.c_str(), id, id), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    ASSERT_EQ(chown(entry.path().c_str(), id, id), 0);
  }
}

TEST_F(DayTotalsFiles, WritersLeaveTheLogWhichTheLastReaderOrTheServicesStopRemoves) {
  mergeMinute("20240101", "0930", {accepted("192.168.1.5", 100, "in")});
  EXPECT_TRUE(std::filesystem::exists(root_ / "daytotals.xxx-wal")) << "a merge job's close waits for no disk";
  // Every service runs as the user that owns the log root (root made these files here).
  chmod(dir_.path().c_str(), 0755);
  chownAll(root_, testing::kNobody);
  const int read = testing::runAsNobody([&] {
    try {
      DayTotalsStore store(storeFile());
      return store.totalsBetween("20240101", "20240101").at("fw1").at("20240101").download == 100 ? 0 : 1;
    } catch (const std::exception&) {
      return 2;
    }
  });
  EXPECT_EQ(read, 0) << "the report server reads what the merge committed, the log included";
  EXPECT_EQ(namesIn(root_), (std::set<std::string>{"daytotals.xxx", "fw1"})) << "the last reader folds the log in";

  mergeMinute("20240101", "0931", {accepted("192.168.1.5", 5, "in")});
  closeDayTotalsLog(storeFile());
  EXPECT_EQ(namesIn(root_), (std::set<std::string>{"daytotals.xxx", "fw1"})) << "a stopped merger leaves the store alone";
  EXPECT_EQ(stored()["20240101"].download, 105);
}

TEST_F(DayTotalsFiles, AReaderWhoCannotWriteTheLogRootReadsTheRightFiguresOrIsRefused) {
  // Refused, the page names the problem and reads the day files themselves.
  mergeMinute("20240101", "0930", {accepted("192.168.1.5", 100, "in")});
  for (const bool mergerRunning : {true, false}) {
    SCOPED_TRACE(mergerRunning ? "beside the merger's log" : "after the merger stopped");
    if (!mergerRunning) closeDayTotalsLog(storeFile());
    chmod(dir_.path().c_str(), 0755);
    chmod(root_.c_str(), 0755);
    const int read = testing::runAsUser(testing::kStranger, [&] {
      try {
        DayTotalsStore store(storeFile());
        return store.totalsBetween("20240101", "20240101").at("fw1").at("20240101").download == 100 ? 0 : 1;
      } catch (const DbError&) {
        return 2;
      }
    });
    // Beside the merger's log its index can be read without writing it; with
    // the log folded in, reading would have to make an index beside the store.
    EXPECT_EQ(read, mergerRunning ? 0 : 2) << "0: the right figure, 2: refused (DbError)";
  }
}

TEST_F(DayTotalsFiles, TheBackgroundPassRefreshesTheTwoNewestDaysOfEachClientUnlessMarked) {
  const std::vector<std::string> dates{"20240101", "20240102", "20240103"};
  for (const auto& date : dates) mergeMinute(date, "0930", {accepted("192.168.1.5", 100, "in")});
  std::filesystem::create_directories(root_ / "fw2");
  {
    // A power cut took the store's last commits and kept the day files':
    // each day file holds a minute its row does not count.
    for (const auto& date : dates) {
      const auto minuteFile = root_ / "fw1" / (date + "0931.ldt");
      testing::writeMinuteFile(minuteFile, {accepted("192.168.1.5", 5, "in")});
      DbConnection day(dayFile(date));
      mergeMinuteFile(minuteFile, day);
    }
    // A merge into the newest day is under way: its own refresh follows.
    DayTotalsStore(storeFile()).markDirty({"fw1", "20240103"});
  }
  const std::vector<std::filesystem::path> newestFirst{dayFile("20240103"), dayFile("20240102"), dayFile("20240101")};
  int asked = 0;
  EXPECT_EQ(refreshNewestDayTotals(newestFirst, [&] { return ++asked > 1; }, [](const std::string&) {}), 0u)
      << "a stop ends it";
  EXPECT_EQ(refreshNewestDayTotals(newestFirst, [] { return false; },
                                   [](const std::string& problem) { ADD_FAILURE() << problem; }),
            1u);
  const auto rows = stored();
  EXPECT_EQ(rows.at("20240103").download, 100) << "the marked day is left to its merge";
  EXPECT_EQ(rows.at("20240102"), (DayTotals{105, std::nullopt, "202401020931.ldt"}));
  EXPECT_EQ(rows.at("20240101").download, 100) << "older days are not read at every start";
  EXPECT_EQ(DayTotalsStore(storeFile()).dirtyDays(), (std::vector<DayFileKey>{{"fw1", "20240103"}}));
}

}  // namespace
}  // namespace qv
