// Merge jobs on a fixed clock (30 June 2004 14:05:10, so the target minute
// is 14:03) over real files in a temporary client directory.
#include "db_thread.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "db/db_error.h"
#include "db/query.h"
#include "local_time.h"
#include "support/merge_environment.h"
#include "support/narrow_files.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::flowRow;
using testing::readRows;
using testing::TrafficRow;
using testing::writeMinuteFile;

class MergeJob : public ::testing::Test {
 protected:
  // The client directory exists before each test writes into it; a test that needs a missing
  // directory passes another path to TdbThread::Start instead of removing this one.
  MergeJob() { std::filesystem::create_directories(client_); }

  // One call is one turn. The test looks at the disk only after every job in the shared queue has
  // finished, so a job that queues further turns is waited for as well.
  void runJob() {
    TdbThread::Start(clientDirectory_, recorder_.environment);
    ASSERT_TRUE(recorder_.environment.jobs->waitUntilIdle(10s));
  }
  // Rows come back in rowid order, which is the order the minutes were merged in, not the order of
  // their names.
  std::vector<std::string> mergedInOrder(const std::string& dayFileName) {
    DbConnection day(client_ / dayFileName);
    DbQuery query(day);
    query.addSqlLine("Select minutefile from mergedminutes order by rowid");
    query.open();
    std::vector<std::string> names;
    for (; !query.eof(); query.next()) names.push_back(query.fieldAsText("minutefile"));
    return names;
  }

  testing::TempDir dir_;
  // The same client directory as a path, which the test uses to write and read files; the job
  // itself is given only the backslash string below.
  std::filesystem::path client_ = dir_ / "log" / "10.1.1.1";
  // As the service builds it: log root, "\", the entry, "\".
  std::string clientDirectory_ = (dir_ / "log").string() + "\\10.1.1.1\\";
  // Every job a test starts shares this environment, with its clock, job queue, kept day
  // connections and the list of reports.
  testing::RecordingMergeEnvironment recorder_{testing::localMoment(2004, 6, 30, 14, 5, 10)};
};

TEST_F(MergeJob, WithoutAMinuteFileTheDayFileIsStillCreatedWithItsTableAndIndex) {
  runJob();
  // The log root is the only entry, so nothing was written beside it.
  EXPECT_EQ(dir_.entries(), std::set<std::string>{"log"});
  ASSERT_TRUE(std::filesystem::exists(client_ / "20040630.xxx"));
  DbConnection day(client_ / "20040630.xxx");
  DbQuery query(day);
  query.addSqlLine("Select name from sqlite_master where type = 'index' and tbl_name = 'logdbtbl'");
  query.open();
  EXPECT_EQ(query.fieldAsText("name"), "logdbtblINDEX1");
  // The dir value 'inout' is longer than the column allows, so the insert must throw.
  EXPECT_THROW(day.execute("Insert into logdbtbl Values('14','03','1','a','b','TCP','1','2','inout','1',1,1)"),
               DbError)
      << "a day file's dir holds three characters";
  // A turn with nothing to merge is not a problem and says nothing.
  EXPECT_TRUE(recorder_.reports().empty());
}

TEST_F(MergeJob, MergesTheTargetMinuteAndEveryStrandedOneOldestFirstButNothingYounger) {
  // 13:50 and 14:01 were left by a stopped service; 14:04 and 14:05 are not two minutes old.
  for (const char* minute : {"200406301401", "200406301403", "200406301350", "200406301404", "200406301405"}) {
    // The last field holds the row's own minute, e.g. "200406301350".substr(10) is "50", so each
    // row in the day file shows which minute file it came from.
    writeMinuteFile(client_ / (std::string(minute) + ".ldt"), {flowRow("192.168.1.10", 10, 1, "in", std::string(minute).substr(10))});
  }
  runJob();

  // The files were written as 01, 03, 50, 04, 05, yet the merge order is 13:50, 14:01, 14:03:
  // oldest first, whatever the order they were written in.
  EXPECT_EQ(mergedInOrder("20040630.xxx"),
            (std::vector<std::string>{"200406301350.ldt", "200406301401.ldt", "200406301403.ldt"}));
  // Rows are listed 01, 03, 50 although 50 merged first, so this check does not depend on merge
  // order.
  EXPECT_EQ(readRows(client_ / "20040630.xxx"),
            (std::vector<TrafficRow>{flowRow("192.168.1.10", 10, 1, "in", "01"),
                                     flowRow("192.168.1.10", 10, 1, "in", "03"),
                                     flowRow("192.168.1.10", 10, 1, "in", "50")}));
  EXPECT_EQ(dir_.entries(), std::set<std::string>{"log"});
  // The day file stays open for the next turn, its log and index beside it.
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(client_)) left.insert(entry.path().filename());
  // The merged minute files are gone and the two younger ones stay. The -shm and -wal files show
  // that the day file is still open in WAL mode.
  EXPECT_EQ(left, (std::set<std::string>{"20040630.xxx", "20040630.xxx-shm", "20040630.xxx-wal", "200406301404.ldt",
                                         "200406301405.ldt"}));
}

TEST_F(MergeJob, AStrandedMinuteOfAnEarlierDayGoesIntoThatDaysFile) {
  writeMinuteFile(client_ / "200406292359.ldt", {flowRow("192.168.1.10", 10, 1, "in", "59")});
  runJob();
  EXPECT_EQ(readRows(client_ / "20040629.xxx"), (std::vector<TrafficRow>{flowRow("192.168.1.10", 10, 1, "in", "59")}));
  // Today's day file is still made, as in the first test, but none of 23:59's rows go into it.
  EXPECT_TRUE(readRows(client_ / "20040630.xxx").empty());
  EXPECT_FALSE(std::filesystem::exists(client_ / "200406292359.ldt"));
}

TEST_F(MergeJob, KeepsTheDayFileOpenForTheNextTurnButMergesIntoTheFileUnderItsNameWhenItWasRemovedMeanwhile) {
  writeMinuteFile(client_ / "200406301402.ldt", {flowRow("192.168.1.10", 10, 1, "in", "02")});
  runJob();
  // The job leaves its day connection in the environment, where the next turn finds it.
  EXPECT_EQ(recorder_.environment.dayConnections->size(), 1u);

  // A flow size of 20 instead of 10 tells this turn's row apart from the first one's.
  writeMinuteFile(client_ / "200406301403.ldt", {flowRow("192.168.1.10", 20, 1, "in", "03")});
  runJob();
  EXPECT_EQ(readRows(client_ / "20040630.xxx"), (std::vector<TrafficRow>{flowRow("192.168.1.10", 10, 1, "in", "02"),
                                                                         flowRow("192.168.1.10", 20, 1, "in", "03")}));

  // Removed (by hand, or by a restore) while the service kept it open: the
  // next minute goes into a new day file, never into the removed one.
  deleteDatabaseFile(client_ / "20040630.xxx");
  // 14:01 is older than the target minute, so it is a stranded minute and this turn merges it.
  writeMinuteFile(client_ / "200406301401.ldt", {flowRow("192.168.1.10", 30, 1, "in", "01")});
  runJob();
  // Only the new row is here: the merge went into a new file, not into the kept connection's
  // removed one.
  EXPECT_EQ(readRows(client_ / "20040630.xxx"), (std::vector<TrafficRow>{flowRow("192.168.1.10", 30, 1, "in", "01")}));
  EXPECT_EQ(mergedInOrder("20040630.xxx"), std::vector<std::string>{"200406301401.ldt"});
  // The stale connection was replaced, not added beside the new one.
  EXPECT_EQ(recorder_.environment.dayConnections->size(), 1u);
  EXPECT_TRUE(recorder_.reports().empty()) << ::testing::PrintToString(recorder_.reports());
}

TEST_F(MergeJob, ProblemsOfOneMinuteAreReportedAndTheOthersStillMerge) {
  // Text, not a database, so the minute cannot be opened at all.
  std::ofstream(client_ / "200406301402.ldt") << "not a database";
  // The second row's dir "inout" does not fit the day table, so only that row is dropped and the
  // first still merges.
  writeMinuteFile(client_ / "200406301403.ldt",
                  {flowRow("192.168.1.10", 10, 1, "in", "03"), flowRow("192.168.1.11", 10, 1, "inout", "03")});
  runJob();

  EXPECT_EQ(readRows(client_ / "20040630.xxx"), (std::vector<TrafficRow>{flowRow("192.168.1.10", 10, 1, "in", "03")}));
  // The unreadable file is renamed so that later turns do not try it again.
  EXPECT_TRUE(std::filesystem::exists(client_ / "200406301402.ldt.bad"));
  EXPECT_TRUE(recorder_.reported("200406301402.ldt is not a readable minute file")) << ::testing::PrintToString(recorder_.reports());
  // The report counts the rows that did not fit: here one, the "inout" row.
  EXPECT_TRUE(recorder_.reported("200406301403.ldt: 1 summed rows do not fit")) << ::testing::PrintToString(recorder_.reports());
  // The two problems above, and nothing else.
  EXPECT_EQ(recorder_.reports().size(), 2u);
}

TEST_F(MergeJob, AMinuteThatFailsAmongSeveralIsKeptAndTheOthersStillMergeOnce) {
  // As the service does: every tick's jobs share one memory of lasting problems.
  recorder_.environment.problems = std::make_shared<LastingProblems>(recorder_.environment.report);
  // Minutes 14:01 to 14:03 with flow sizes 10, 20 and 30, so a missing 20 shows that 14:02 did not
  // merge.
  for (int minute = 1; minute <= 3; ++minute) {
    writeMinuteFile(client_ / ("2004063014" + twoDigits(minute) + ".ldt"),
                    {flowRow("192.168.1.10", 10 * minute, 1, "in", twoDigits(minute))});
  }
  // Neither unreadable nor held: a file that cannot take its merge ticket
  // fails the merge it is in, as a day file that fails would.
  DbConnection(client_ / "200406301402.ldt").execute("Create TABLE mergeticket (ticket text CHECK (ticket = ''))");
  runJob();
  // The second turn finds 14:02 again and fails again. The shared LastingProblems keeps that from
  // making a second report.
  runJob();

  // Over two turns, 14:01 and 14:03 are each merged only once.
  EXPECT_EQ(mergedInOrder("20040630.xxx"), (std::vector<std::string>{"200406301401.ldt", "200406301403.ldt"}));
  EXPECT_EQ(readRows(client_ / "20040630.xxx"), (std::vector<TrafficRow>{flowRow("192.168.1.10", 10, 1, "in", "01"),
                                                                       flowRow("192.168.1.10", 30, 1, "in", "03")}));
  // The failed minute stays on disk for a later tick.
  EXPECT_TRUE(std::filesystem::exists(client_ / "200406301402.ldt"));
  EXPECT_EQ(recorder_.reports().size(), 1u) << ::testing::PrintToString(recorder_.reports());
  EXPECT_TRUE(recorder_.reported("200406301402.ldt failed, kept for the next tick"))
      << ::testing::PrintToString(recorder_.reports());
}

// As the collector holds a minute file while it writes it.
DbConnection holdToItself(const std::filesystem::path& minuteFile) {
  DbConnection holder(minuteFile);
  // In exclusive locking mode the connection keeps its lock after the first write until it closes,
  // so other connections cannot open the file.
  holder.execute("PRAGMA locking_mode=EXCLUSIVE");
  holder.execute("PRAGMA journal_mode=WAL");
  holder.execute("BEGIN IMMEDIATE");
  // One more row beside the one writeMinuteFile put in, so a held file merges two rows once it is
  // let go.
  holder.execute("Insert into logdbtbl Values('14','03','1','a','b','TCP','1','2','in','1',1,1)");
  // The commit ends the transaction but, in exclusive mode, not the lock.
  holder.execute("COMMIT");
  // The lock lasts as long as the returned connection lives.
  return holder;
}

TEST_F(MergeJob, AMinuteFileAnotherProcessHoldsWaitsUntouchedAndIsReportedOnlyWhenHeldLong) {
  // As the service does: every tick's jobs share one memory of lasting problems.
  recorder_.environment.problems = std::make_shared<LastingProblems>(recorder_.environment.report);
  writeMinuteFile(client_ / "200406301350.ldt", {flowRow("192.168.1.10", 10, 1, "in", "50")});
  writeMinuteFile(client_ / "200406301403.ldt", {flowRow("192.168.1.10", 10, 1, "in", "03")});
  DbConnection collectorBehind = holdToItself(client_ / "200406301403.ldt");
  const auto started = std::chrono::steady_clock::now();
  runJob();
  // The turn skips a held file instead of retrying it until a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "a held file is not waited for as long as a busy one";
  EXPECT_EQ(mergedInOrder("20040630.xxx"), std::vector<std::string>{"200406301350.ldt"});
  EXPECT_TRUE(std::filesystem::exists(client_ / "200406301403.ldt"));
  // Being held just after its minute is not yet a problem to report.
  EXPECT_TRUE(recorder_.reports().empty()) << ::testing::PrintToString(recorder_.reports());

  // A file held 15 minutes after its minute: said once over two ticks.
  writeMinuteFile(client_ / "200406301340.ldt", {flowRow("192.168.1.10", 10, 1, "in", "40")});
  // 13:40 is 25 minutes before the fixed clock of 14:05:10, so this file is held long after its
  // minute.
  DbConnection strayHolder = holdToItself(client_ / "200406301340.ldt");
  runJob();
  // Both turns find the file held; the shared LastingProblems lets the message out only once.
  runJob();
  EXPECT_EQ(recorder_.reports().size(), 1u) << ::testing::PrintToString(recorder_.reports());
  EXPECT_TRUE(recorder_.reported("200406301340.ldt is still held by another process 10 minutes after its minute"))
      << ::testing::PrintToString(recorder_.reports());
  EXPECT_EQ(mergedInOrder("20040630.xxx"), std::vector<std::string>{"200406301350.ldt"});

  // Let go, both merge with every row, the held writer's included.
  collectorBehind.close();
  strayHolder.close();
  runJob();
  // 13:50 merged in the first turn; this turn takes 13:40 and then 14:03, oldest first.
  EXPECT_EQ(mergedInOrder("20040630.xxx"),
            (std::vector<std::string>{"200406301350.ldt", "200406301340.ldt", "200406301403.ldt"}));
  // 13:50 gives one row and each held file gives two (its own plus the holder's insert): 1 + 2 + 2
  // = 5.
  EXPECT_EQ(readRows(client_ / "20040630.xxx").size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(client_ / "200406301403.ldt"));
  // The end of the lasting problem is reported too.
  EXPECT_TRUE(recorder_.reported("works again")) << ::testing::PrintToString(recorder_.reports());
}

TEST_F(MergeJob, IsNotBuiltForAMissingClientDirectoryOrADayFileThatIsNoDatabaseAndSaysSo) {
  const std::string missing = (dir_ / "log").string() + "\\10.9.9.9\\";
  // This directory was never created, so no job can be built for it.
  TdbThread::Start(missing, recorder_.environment);
  // Text in place of the day file, so the job for the real client cannot open it either.
  std::ofstream(client_ / "20040630.xxx") << "this is no database file at all, only text";
  writeMinuteFile(client_ / "200406301403.ldt", {flowRow("192.168.1.10", 10)});
  runJob();
  EXPECT_TRUE(recorder_.reported("no merge job for " + missing)) << ::testing::PrintToString(recorder_.reports());
  EXPECT_TRUE(recorder_.reported("no merge job for " + clientDirectory_)) << ::testing::PrintToString(recorder_.reports());
  // Both refusals happen before a job exists: nothing is left running.
  EXPECT_EQ(recorder_.environment.jobs->running(), 0);
  // The minute file stays for a later turn.
  EXPECT_TRUE(std::filesystem::exists(client_ / "200406301403.ldt"));
}

TEST_F(MergeJob, ABacklogIsMergedInTurnsUntilNoneIsLeft) {
  // Enough minutes that one turn cannot take them all.
  std::vector<TrafficRow> rows;
  // 3000 rows over 250 sources, 12 rows each. In the day file they become one row per source, so
  // each minute adds 250 rows.
  for (int i = 0; i < 3000; ++i) rows.push_back(flowRow("192.168.1." + std::to_string(i % 250), 1, 1, "in", "00"));
  for (int minute = 0; minute < 40; ++minute) writeMinuteFile(client_ / ("2004063013" + twoDigits(minute) + ".ldt"), rows);
  // A single runJob is enough, because it waits until the queue is idle and so also waits for the
  // later turns of the backlog.
  runJob();
  EXPECT_EQ(mergedInOrder("20040630.xxx").size(), 40u);
  // 40 minutes × 250 distinct sources = 10000 rows.
  EXPECT_EQ(readRows(client_ / "20040630.xxx").size(), 40u * 250u);
}

// The handle is ACCEPT, so these rows count in the report sums, which expectReportSumsMatchTheRows
// checks over ACCEPT rows only.
TrafficRow acceptedRow(std::string srcip, std::string dstip, std::int64_t mlen, std::string dir, std::string recm) {
  return {{"14", std::move(recm), "ACCEPT", std::move(srcip), std::move(dstip), "TCP", "443", "50000", std::move(dir),
           "1"},
          mlen,
          1};
}

// Each report sum table against the rows it sums.
void expectReportSumsMatchTheRows(const std::filesystem::path& dayFile) {
  DbConnection day(dayFile);
  DbQuery rows(day);
  // Per-dir totals of the accepted day rows, the reference that every sum table must match.
  rows.addSqlLine("Select dir, sum(mlen) as total from logdbtbl where handle = 'ACCEPT' group by dir order by dir");
  rows.open();
  // Each of the seven sum tables must give the same total for each dir.
  for (const char* table : {"sumwan", "sumlocal", "sumport", "sumlocalremote", "sumlocalport", "sumportremote",
                            "sumportlocal"}) {
    DbQuery sums(day);
    sums.addSqlLine(std::string("Select dir, sum(mlen) as total from ") + table + " group by dir order by dir");
    sums.open();
    // Both result sets are walked in step. rows.first() rewinds the reference for each table.
    for (rows.first(); !rows.eof(); rows.next(), sums.next()) {
      // A sum table with fewer dir groups than the rows ends here.
      ASSERT_FALSE(sums.eof()) << table;
      EXPECT_EQ(sums.fieldAsText("dir"), rows.fieldAsText("dir")) << table;
      EXPECT_EQ(sums.fieldAsInteger("total"), rows.fieldAsInteger("total")) << table;
    }
  }
}

// The day that spans the upgrade: the program of before merged the morning
// into a day file with narrow address columns; the minute of the upgrade
// left a minute file of the old kind, and the next minute has IPv6 rows that
// only the wide columns take. Every row goes in once, the rows of before stay
// as they were written, and the journal says once what changed.
TEST_F(MergeJob, TheDayThatSpansTheUpgradeTakesEveryRowOnce) {
  // Eight groups of four digits plus seven colons: 39 characters, the full width of the widened
  // columns.
  const std::string widest = "2a00:1450:4001:c80b:1234:5678:9abc:200e";
  const auto dayFile = client_ / "20040630.xxx";
  testing::writeDayFileMadeBeforeIpv6(dayFile);
  const std::vector<TrafficRow> morning = readRows(dayFile);
  // The morning rows written by the narrow-column program: ten of them.
  ASSERT_EQ(morning.size(), 10u);

  // The upgrade minute, in the old narrow format, already holds an IPv6 source.
  const std::vector<TrafficRow> ofTheUpgrade = {acceptedRow("192.168.1.10", "10.0.0.1", 60, "out", "02"),
                                                acceptedRow("2001:db8::10", "192.168.1.10", 70, "in", "02")};
  const std::vector<TrafficRow> after = {acceptedRow(widest, "192.168.1.10", 1200, "in", "03"),
                                         acceptedRow("192.168.1.10", widest, 80, "out", "03")};
  testing::writeNarrowMinuteFile(client_ / "200406301402.ldt", ofTheUpgrade);
  writeMinuteFile(client_ / "200406301403.ldt", after);
  // A report connection opened before the merge and kept open across it.
  DbConnection report(dayFile);
  DbQuery total(report);
  total.addSqlLine("Select sum(mlen) as total from logdbtbl");
  total.open();
  const std::int64_t totalBefore = total.fieldAsInteger("total");

  runJob();
  std::vector<TrafficRow> expected = morning;
  expected.insert(expected.end(), ofTheUpgrade.begin(), ofTheUpgrade.end());
  expected.insert(expected.end(), after.begin(), after.end());
  // The expected rows are sorted, because readRows does not give them in merge order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(readRows(dayFile), expected);
  // Exactly one report: the widening, said once, with no row dropped or rewritten.
  EXPECT_EQ(recorder_.reports(), std::vector<std::string>{dayFile.string() +
                                                          " was made before IPv6 addresses were kept: its address "
                                                          "columns now take 39 characters, and its rows are kept as "
                                                          "they are"});
  expectReportSumsMatchTheRows(dayFile);
  total.close();
  total.open();
  // Reopened on the same connection, the query sees the four new rows: 60 + 70 + 1200 + 80 = 1410
  // more.
  EXPECT_EQ(total.fieldAsInteger("total"), totalBefore + 60 + 70 + 1200 + 80) << "a report open all along";

  // A second turn has nothing to widen or merge, so the rows and the one report stay as they were.
  runJob();
  EXPECT_EQ(readRows(dayFile), expected);
  EXPECT_EQ(recorder_.reports().size(), 1u) << "widened once";
}

std::uintmax_t logSize(const std::filesystem::path& dayFile) {
  std::error_code missing;
  // The error_code overload does not throw, so a missing log counts as size 0.
  const std::uintmax_t size = std::filesystem::file_size(dayFile.string() + "-wal", missing);
  return missing ? 0 : size;
}

// A minute of `count` flows that each make a day row and report sums of their own.
std::vector<TrafficRow> busyMinute(int count, const std::string& recm) {
  std::vector<TrafficRow> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back(acceptedRow("10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1",
                               "192.168.1." + std::to_string(i % 7), 100 + i, i % 2 ? "in" : "out", recm));
  }
  return rows;
}

// Without emptying, each kept day file's log grows over the turns towards
// the engine's checkpoint size (about 4 MiB) and stays so.
TEST_F(MergeJob, TheLogOfEveryKeptDayFileIsEmptyAfterEachTurn) {
  const std::vector<std::string> clients = {"10.1.1.1", "10.1.1.2", "10.1.1.3"};
  constexpr int kTurns = 8, kRowsPerMinute = 2000;
  for (int turn = 0; turn < kTurns; ++turn) {
    SCOPED_TRACE("turn " + std::to_string(turn));
    for (const std::string& client : clients) {
      std::filesystem::create_directories(dir_ / "log" / client);
      // Minutes 13:00, 13:01 and so on, all older than the target minute, so each turn merges one
      // stranded minute for each client.
      writeMinuteFile(dir_ / "log" / client / ("2004063013" + twoDigits(turn) + ".ldt"),
                      busyMinute(kRowsPerMinute, twoDigits(turn)));
      // The three jobs are started together and run side by side before the wait below.
      TdbThread::Start((dir_ / "log").string() + "\\" + client + "\\", recorder_.environment);
    }
    ASSERT_TRUE(recorder_.environment.jobs->waitUntilIdle(60s));
    for (const std::string& client : clients) {
      // After every turn, each client's log is empty or absent.
      EXPECT_EQ(logSize(dir_ / "log" / client / "20040630.xxx"), 0u) << client;
    }
  }
  // One kept connection per client, the same three across all eight turns.
  EXPECT_EQ(recorder_.environment.dayConnections->size(), clients.size()) << "the connections were kept all along";
  for (const std::string& client : clients) {
    // Every busy row is distinct, so 8 turns × 2000 rows = 16000 day rows.
    EXPECT_EQ(readRows(dir_ / "log" / client / "20040630.xxx").size(), std::size_t{kTurns * kRowsPerMinute});
    expectReportSumsMatchTheRows(dir_ / "log" / client / "20040630.xxx");
  }
  EXPECT_TRUE(recorder_.reports().empty()) << ::testing::PrintToString(recorder_.reports());
}

TEST_F(MergeJob, AReportReadingTheDayFileIsNotWaitedForNorDisturbedAndALaterTurnEmptiesTheLog) {
  const auto dayFile = client_ / "20040630.xxx";
  writeMinuteFile(client_ / "200406301401.ldt", busyMinute(500, "01"));
  runJob();
  // A connection of its own, like a report reading the day file.
  DbConnection report(dayFile);
  // The reading transaction holds a snapshot of the file as it was before the next merge.
  DbTransaction reading(report, DbConnection::Kind::Reading);
  const auto rowsSeen = [&report] {
    DbQuery count(report);
    count.addSqlLine("Select count(*) as n from logdbtbl");
    count.open();
    return count.fieldAsInteger("n");
  };
  ASSERT_EQ(rowsSeen(), 500);

  writeMinuteFile(client_ / "200406301402.ldt", busyMinute(500, "02"));
  const auto started = std::chrono::steady_clock::now();
  runJob();
  // The merge goes ahead beside the open reader without waiting for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the turn waited for the report";
  // While the reader's snapshot lives, the turn cannot empty the log, so the merged rows stay in
  // it.
  EXPECT_GT(logSize(dayFile), 0u) << "the report still reads the state before the merge";
  // Inside its transaction the reader still sees the file as it was when it started.
  EXPECT_EQ(rowsSeen(), 500) << "the report reads one state of the file to its end";
  // Ending the reader's transaction lets it see the merged rows.
  reading.commit();
  EXPECT_EQ(rowsSeen(), 1000);

  writeMinuteFile(client_ / "200406301403.ldt", busyMinute(500, "03"));
  runJob();
  // With no reader left, this turn empties the log, including what the earlier turn could not.
  EXPECT_EQ(logSize(dayFile), 0u);
  EXPECT_EQ(readRows(dayFile).size(), 1500u);
  EXPECT_TRUE(recorder_.reports().empty()) << ::testing::PrintToString(recorder_.reports());
}

TEST_F(MergeJob, NoJobIsBuiltWhileTheServiceStops) {
  writeMinuteFile(client_ / "200406301403.ldt", {flowRow("192.168.1.10", 10)});
  // The stop is asked for before the job is started, so Start builds nothing.
  recorder_.environment.jobs->requestStop();
  runJob();
  EXPECT_TRUE(std::filesystem::exists(client_ / "200406301403.ldt"));
  // Not even an empty day file is made.
  EXPECT_FALSE(std::filesystem::exists(client_ / "20040630.xxx"));
}

}  // namespace
}  // namespace qv
