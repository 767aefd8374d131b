// The merge service in-process: a temporary registry root, program folder and
// log root, a fixed clock, ticks called directly.
#include "logdb_service.h"

#include <fstream>

#include <gtest/gtest.h>

#include "settings/easy_reg.h"
#include "support/merge_environment.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::flowRow;
using testing::readRows;
using testing::writeMinuteFile;

class MergeService : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
    std::filesystem::create_directories(programFolder_);
    std::filesystem::create_directories(logRoot_);
    settings_.WriteValue("logpath", logRoot_.string());
    settings_.WriteValue("apppath", programFolder_.string());
  }
  void TearDown() override { unsetenv("QV_REGISTRY_ROOT"); }

  void writeClientList(const std::string& text) {
    std::ofstream(programFolder_ / "Clientip.dat", std::ios::binary | std::ios::trunc) << text;
  }
  void start(TqvlogdbService& service) {
    bool started = false;
    service.ServiceStart(started);
    ASSERT_TRUE(started);
  }
  void tick(TqvlogdbService& service) {
    service.Timer1Timer();
    ASSERT_TRUE(service.waitForJobs(10s));
  }

  testing::TempDir dir_;
  std::filesystem::path programFolder_ = dir_ / "program";
  std::filesystem::path logRoot_ = dir_ / "log";
  TEasyReg settings_ = systemSettingsKey();
  testing::RecordingMergeEnvironment recorder_{testing::localMoment(2004, 6, 30, 14, 5, 10)};
};

TEST_F(MergeService, StartsOneJobPerClientInLineOrderAndAFailingLineDoesNotStopTheRest) {
  for (const char* client : {"10.1.1.1", "10.1.1.3", "10.1.1.4"}) {
    std::filesystem::create_directories(logRoot_ / client);
    writeMinuteFile(logRoot_ / client / "200406301403.ldt", {flowRow(client, 10)});
  }
  // Each job reads the clock once as it is built: what exists at that moment
  // shows the order in which the jobs were built.
  std::vector<std::vector<bool>> dayFilesAtEachBuild;
  recorder_.environment.clock = [&, now = testing::localMoment(2004, 6, 30, 14, 5, 10)] {
    std::vector<bool> exist;
    for (const char* client : {"10.1.1.1", "10.1.1.3", "10.1.1.4"}) {
      exist.push_back(std::filesystem::exists(logRoot_ / client / "20040630.xxx"));
    }
    dayFilesAtEachBuild.push_back(exist);
    return now;
  };
  writeClientList("10.1.1.1\r\n10.1.1.2\r\n10.1.1.3\r\n10.1.1.4\r\n");
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);

  EXPECT_EQ(dayFilesAtEachBuild, (std::vector<std::vector<bool>>{
                                     {false, false, false}, {true, false, false}, {true, false, false},
                                     {true, true, false}}));
  for (const char* client : {"10.1.1.1", "10.1.1.3", "10.1.1.4"}) {
    EXPECT_EQ(readRows(logRoot_ / client / "20040630.xxx"), std::vector{flowRow(client, 10)}) << client;
  }
  EXPECT_TRUE(recorder_.reported("no merge job for \\" + logRoot_.string() + "\\10.1.1.2\\"))
      << ::testing::PrintToString(recorder_.reports());
}

TEST_F(MergeService, ATickWithoutAClientListFailsAndTheNextTickRuns) {
  std::filesystem::create_directories(logRoot_ / "10.1.1.1");
  writeMinuteFile(logRoot_ / "10.1.1.1" / "200406301403.ldt", {flowRow("10.1.1.1", 10)});
  TqvlogdbService service(recorder_.environment);
  start(service);
  EXPECT_THROW(service.Timer1Timer(), std::runtime_error);

  std::ofstream(programFolder_ / "clientip.dat") << "10.1.1.1\r\n";
  tick(service);
  EXPECT_EQ(readRows(logRoot_ / "10.1.1.1" / "20040630.xxx"), std::vector{flowRow("10.1.1.1", 10)});
}

TEST_F(MergeService, AnEmptyClientListStartsNoJob) {
  writeClientList("");
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);
  EXPECT_EQ(dir_.entries(), (std::set<std::string>{"log", "program", "registry"}));
  EXPECT_TRUE(std::filesystem::is_empty(logRoot_));
}

TEST_F(MergeService, ALogPathWithADriveLetterReachesTheSameFolders) {
  // "C:\tmp\...\log" becomes "C:\\tmp\...\log": the doubled separator collapses.
  std::string windowsStyle = "C:" + logRoot_.string();
  for (char& c : windowsStyle) c = c == '/' ? '\\' : c;
  settings_.WriteValue("logpath", windowsStyle);
  std::filesystem::create_directories(logRoot_ / "10.1.1.1");
  writeMinuteFile(logRoot_ / "10.1.1.1" / "200406301403.ldt", {flowRow("10.1.1.1", 10)});
  writeClientList("10.1.1.1\r\n");
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);
  EXPECT_EQ(readRows(logRoot_ / "10.1.1.1" / "20040630.xxx"), std::vector{flowRow("10.1.1.1", 10)});
}

TEST_F(MergeService, AStopLetsRunningJobsFinishTheirMinuteAndTheRestMergesAfterTheNextStart) {
  constexpr int kMinutes = 30;
  std::filesystem::create_directories(logRoot_ / "10.1.1.1");
  std::vector<testing::TrafficRow> rows;
  for (int i = 0; i < 2000; ++i) rows.push_back(flowRow("192.168.1." + std::to_string(i % 200), 1));
  for (int minute = 0; minute < kMinutes; ++minute) {
    writeMinuteFile(logRoot_ / "10.1.1.1" / ("2004063013" + twoDigits(minute) + ".ldt"), rows);
  }
  writeClientList("10.1.1.1\r\n");
  {
    TqvlogdbService service(recorder_.environment);
    start(service);
    service.Timer1Timer();
    bool stopped = false;
    service.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(service.waitForJobs(0ms)) << "the stop returned while a job still ran";
  }
  // Every minute is either wholly in the day file or still on disk.
  const auto dayFile = logRoot_ / "10.1.1.1" / "20040630.xxx";
  int left = 0;
  for (int minute = 0; minute < kMinutes; ++minute) {
    left += std::filesystem::exists(logRoot_ / "10.1.1.1" / ("2004063013" + twoDigits(minute) + ".ldt"));
  }
  EXPECT_EQ(readRows(dayFile).size(), static_cast<std::size_t>(200 * (kMinutes - left)));

  TqvlogdbService restarted(recorder_.environment);
  start(restarted);
  tick(restarted);
  const auto merged = readRows(dayFile);
  ASSERT_EQ(merged.size(), static_cast<std::size_t>(200 * kMinutes));
  for (const auto& row : merged) EXPECT_EQ(row.mlen, 10);
}

TEST_F(MergeService, EachTickRemovesTheDayFilesThatTheRetentionSettingsNoLongerKeep) {
  const auto client = logRoot_ / "10.1.1.1";
  std::filesystem::create_directories(client);
  writeClientList("10.1.1.1\r\n");
  for (const char* day : {"20040627.xxx", "20040629.xxx"}) {
    DbConnection connection;
    CreateLogDatabase(client / day, LogFileKind::Day, connection);
  }
  settings_.WriteValue("keepdays", "2");
  settings_.WriteValue("minfreemb", "many");
  TqvlogdbService service(recorder_.environment);
  start(service);
  EXPECT_TRUE(recorder_.reported("minfreemb \"many\" is not a number")) << "a bad value is reported when read";
  tick(service);
  EXPECT_FALSE(std::filesystem::exists(client / "20040627.xxx"));
  EXPECT_TRUE(std::filesystem::exists(client / "20040629.xxx")) << "yesterday is within two days";
  EXPECT_TRUE(std::filesystem::exists(client / "20040630.xxx"));
  EXPECT_TRUE(recorder_.reported("removed the day file " + (client / "20040627.xxx").string()));
}

}  // namespace
}  // namespace qv
