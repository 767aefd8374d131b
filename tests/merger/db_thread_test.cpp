// Merge jobs on a fixed clock (30 June 2004 14:05:10, so the target minute
// is 14:03) over real files in a temporary client directory.
#include "db_thread.h"

#include <fstream>

#include <gtest/gtest.h>

#include "db/db_error.h"
#include "db/query.h"
#include "support/merge_environment.h"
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
  MergeJob() { std::filesystem::create_directories(client_); }

  void runJob() {
    TdbThread::Start(clientDirectory_, recorder_.environment);
    ASSERT_TRUE(recorder_.environment.jobs->waitUntilIdle(10s));
  }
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
  std::filesystem::path client_ = dir_ / "log" / "10.1.1.1";
  // As the service builds it: log root, "\", the entry, "\".
  std::string clientDirectory_ = (dir_ / "log").string() + "\\10.1.1.1\\";
  testing::RecordingMergeEnvironment recorder_{testing::localMoment(2004, 6, 30, 14, 5, 10)};
};

TEST_F(MergeJob, WithoutAMinuteFileTheDayFileIsStillCreatedWithItsTableAndIndex) {
  runJob();
  EXPECT_EQ(dir_.entries(), std::set<std::string>{"log"});
  ASSERT_TRUE(std::filesystem::exists(client_ / "20040630.xxx"));
  DbConnection day(client_ / "20040630.xxx");
  DbQuery query(day);
  query.addSqlLine("Select name from sqlite_master where type = 'index' and tbl_name = 'logdbtbl'");
  query.open();
  EXPECT_EQ(query.fieldAsText("name"), "logdbtblINDEX1");
  EXPECT_THROW(day.execute("Insert into logdbtbl Values('14','03','1','a','b','TCP','1','2','inout','1',1,1)"),
               DbError)
      << "a day file's dir holds three characters";
  EXPECT_TRUE(recorder_.reports().empty());
}

TEST_F(MergeJob, MergesTheTargetMinuteAndEveryStrandedOneOldestFirstButNothingYounger) {
  // 13:50 and 14:01 were left by a stopped service; 14:04 and 14:05 are not two minutes old.
  for (const char* minute : {"200406301401", "200406301403", "200406301350", "200406301404", "200406301405"}) {
    writeMinuteFile(client_ / (std::string(minute) + ".ldt"), {flowRow("192.168.1.10", 10, 1, "in", std::string(minute).substr(10))});
  }
  runJob();

  EXPECT_EQ(mergedInOrder("20040630.xxx"),
            (std::vector<std::string>{"200406301350.ldt", "200406301401.ldt", "200406301403.ldt"}));
  EXPECT_EQ(readRows(client_ / "20040630.xxx"),
            (std::vector<TrafficRow>{flowRow("192.168.1.10", 10, 1, "in", "01"),
                                     flowRow("192.168.1.10", 10, 1, "in", "03"),
                                     flowRow("192.168.1.10", 10, 1, "in", "50")}));
  EXPECT_EQ(dir_.entries(), std::set<std::string>{"log"});
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(client_)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"20040630.xxx", "200406301404.ldt", "200406301405.ldt"}));
}

TEST_F(MergeJob, AStrandedMinuteOfAnEarlierDayGoesIntoThatDaysFile) {
  writeMinuteFile(client_ / "200406292359.ldt", {flowRow("192.168.1.10", 10, 1, "in", "59")});
  runJob();
  EXPECT_EQ(readRows(client_ / "20040629.xxx"), (std::vector<TrafficRow>{flowRow("192.168.1.10", 10, 1, "in", "59")}));
  EXPECT_TRUE(readRows(client_ / "20040630.xxx").empty());
  EXPECT_FALSE(std::filesystem::exists(client_ / "200406292359.ldt"));
}

TEST_F(MergeJob, ProblemsOfOneMinuteAreReportedAndTheOthersStillMerge) {
  std::ofstream(client_ / "200406301402.ldt") << "not a database";
  writeMinuteFile(client_ / "200406301403.ldt",
                  {flowRow("192.168.1.10", 10, 1, "in", "03"), flowRow("192.168.1.11", 10, 1, "inout", "03")});
  runJob();

  EXPECT_EQ(readRows(client_ / "20040630.xxx"), (std::vector<TrafficRow>{flowRow("192.168.1.10", 10, 1, "in", "03")}));
  EXPECT_TRUE(std::filesystem::exists(client_ / "200406301402.ldt.bad"));
  EXPECT_TRUE(recorder_.reported("200406301402.ldt is not a readable minute file")) << ::testing::PrintToString(recorder_.reports());
  EXPECT_TRUE(recorder_.reported("200406301403.ldt: 1 summed rows do not fit")) << ::testing::PrintToString(recorder_.reports());
  EXPECT_EQ(recorder_.reports().size(), 2u);
}

TEST_F(MergeJob, IsNotBuiltForAMissingClientDirectoryOrADayFileThatIsNoDatabaseAndSaysSo) {
  const std::string missing = (dir_ / "log").string() + "\\10.9.9.9\\";
  TdbThread::Start(missing, recorder_.environment);
  std::ofstream(client_ / "20040630.xxx") << "this is no database file at all, only text";
  writeMinuteFile(client_ / "200406301403.ldt", {flowRow("192.168.1.10", 10)});
  runJob();
  EXPECT_TRUE(recorder_.reported("no merge job for " + missing)) << ::testing::PrintToString(recorder_.reports());
  EXPECT_TRUE(recorder_.reported("no merge job for " + clientDirectory_)) << ::testing::PrintToString(recorder_.reports());
  EXPECT_EQ(recorder_.environment.jobs->running(), 0);
  EXPECT_TRUE(std::filesystem::exists(client_ / "200406301403.ldt"));
}

TEST_F(MergeJob, ABacklogIsMergedInTurnsUntilNoneIsLeft) {
  // Enough minutes that one turn cannot take them all.
  std::vector<TrafficRow> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back(flowRow("192.168.1." + std::to_string(i % 250), 1, 1, "in", "00"));
  for (int minute = 0; minute < 40; ++minute) writeMinuteFile(client_ / ("2004063013" + twoDigits(minute) + ".ldt"), rows);
  runJob();
  EXPECT_EQ(mergedInOrder("20040630.xxx").size(), 40u);
  EXPECT_EQ(readRows(client_ / "20040630.xxx").size(), 40u * 250u);
}

TEST_F(MergeJob, NoJobIsBuiltWhileTheServiceStops) {
  writeMinuteFile(client_ / "200406301403.ldt", {flowRow("192.168.1.10", 10)});
  recorder_.environment.jobs->requestStop();
  runJob();
  EXPECT_TRUE(std::filesystem::exists(client_ / "200406301403.ldt"));
  EXPECT_FALSE(std::filesystem::exists(client_ / "20040630.xxx"));
}

}  // namespace
}  // namespace qv
