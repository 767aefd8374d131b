// The merge service in-process: a temporary registry root, program folder and
// log root, a fixed clock, ticks called directly.
#include "logdb_service.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "day_totals.h"
#include "db_thread.h"
#include "db/query.h"
#include "report_sums.h"
#include "report_sums_builder.h"
#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "support/merge_environment.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::flowRow;
using testing::readRows;
using testing::writeMinuteFile;

// Only the names directly in the directory; subdirectories are not walked.
std::set<std::string> entriesOf(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

class MergeService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The final 1 overwrites a value left by an earlier test, so each test's settings go to its
    // own temporary registry.
    setenv("QV_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
    std::filesystem::create_directories(programFolder_);
    std::filesystem::create_directories(logRoot_);
    // The service reads the log root and program folder from these settings when it starts.
    settings_.WriteValue("logpath", logRoot_.string());
    settings_.WriteValue("apppath", programFolder_.string());
  }
  void TearDown() override { unsetenv("QV_REGISTRY_ROOT"); }

  // A client directory holding one minute file that is due at the fixed clock.
  void writeClientMinute(const std::string& client) {
    std::filesystem::create_directories(logRoot_ / client);
    writeMinuteFile(logRoot_ / client / "200406301403.ldt", {flowRow(client, 10)});
  }
  void writeClientList(const std::string& text) {
    // Binary mode writes the "\r\n" line ends as given, and trunc replaces any earlier list.
    std::ofstream(programFolder_ / "Clientip.dat", std::ios::binary | std::ios::trunc) << text;
  }
  void start(TqvlogdbService& service) {
    bool started = false;
    service.ServiceStart(started);
    ASSERT_TRUE(started);
  }
  void tick(TqvlogdbService& service) {
    service.Timer1Timer();
    // Timer1Timer only starts the jobs; the wait makes the tick's effects visible on disk.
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
  // The clock records, each time it is read, which of the three day files exist.
  recorder_.environment.clock = [&, now = testing::localMoment(2004, 6, 30, 14, 5, 10)] {
    std::vector<bool> exist;
    for (const char* client : {"10.1.1.1", "10.1.1.3", "10.1.1.4"}) {
      exist.push_back(std::filesystem::exists(logRoot_ / client / "20040630.xxx"));
    }
    dayFilesAtEachBuild.push_back(exist);
    return now;
  };
  writeClientList("10.1.1.1\r\n10.1.1.2\r\n10.1.1.3\r\n10.1.1.4\r\n");
  // One worker serves the turns one after another.
  recorder_.environment.jobs = MergeJobs::create(1);
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);

  EXPECT_EQ(dayFilesAtEachBuild, (std::vector<std::vector<bool>>{
                                     {false, false, false}, {true, false, false}, {true, false, false},
                                     {true, true, false}}));
  for (const char* client : {"10.1.1.1", "10.1.1.3", "10.1.1.4"}) {
    EXPECT_EQ(readRows(logRoot_ / client / "20040630.xxx"), std::vector{flowRow(client, 10)}) << client;
  }
  // The client directory string as the service builds it, with a backslash before the log root.
  EXPECT_TRUE(recorder_.reported("no merge job for \\" + logRoot_.string() + "\\10.1.1.2\\"))
      << ::testing::PrintToString(recorder_.reports());
}

TEST_F(MergeService, ATickWithoutAClientListStartsNoJobAndTheNextTickRuns) {
  writeClientMinute("10.1.1.1");
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);
  // No Clientip.dat exists yet, which is a problem for this tick only.
  EXPECT_TRUE(recorder_.reported("cannot read the client list")) << ::testing::PrintToString(recorder_.reports());

  // A lower-case name: the next tick still finds the list.
  std::ofstream(programFolder_ / "clientip.dat") << "10.1.1.1\r\n";
  tick(service);
  EXPECT_EQ(readRows(logRoot_ / "10.1.1.1" / "20040630.xxx"), std::vector{flowRow("10.1.1.1", 10)});
}

TEST_F(MergeService, AProblemThatLastsIsReportedWhenItStartsAndWhenItEnds) {
  const std::string clientDirectory = "\\" + logRoot_.string() + "\\10.1.1.1\\";
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::function<void()> mendIt;
    std::string startMessage;
    std::string endMessage;
  };
  // Each case breaks one thing for three ticks and mends it for three more.
  const Case cases[] = {
      {"no client list", [&] { std::filesystem::remove(programFolder_ / "Clientip.dat"); },
       [&] { writeClientList("10.1.1.1\r\n"); }, "cannot read the client list", "can be read again"},
      {"missing client directory", [&] { std::filesystem::remove_all(logRoot_ / "10.1.1.1"); },
       [&] { std::filesystem::create_directories(logRoot_ / "10.1.1.1"); }, "no merge job for " + clientDirectory,
       "merge jobs for " + clientDirectory + " run again"},
      {"day file that is no database",
       [&] {
         // The day file of the earlier case goes with the log merges leave beside it.
         deleteDatabaseFile(logRoot_ / "10.1.1.1" / "20040630.xxx");
         // Text where the day file should be, so the job cannot open it.
         std::ofstream(logRoot_ / "10.1.1.1" / "20040630.xxx") << "not a database, only some text in a file";
       },
       [&] { std::filesystem::remove(logRoot_ / "10.1.1.1" / "20040630.xxx"); }, "no merge job for " + clientDirectory,
       "merge jobs for " + clientDirectory + " run again"},
      {"day file that refuses every merge",
       [&] {
         writeClientMinute("10.1.1.1");
         std::filesystem::remove(logRoot_ / "10.1.1.1" / "20040630.xxx");
         DbConnection day;
         CreateLogDatabase(logRoot_ / "10.1.1.1" / "20040630.xxx", LogFileKind::Day, day);
         // A day file with no logdbtbl table, so every merge into it fails.
         day.execute("Drop TABLE logdbtbl");
       },
       [&] { DbConnection(logRoot_ / "10.1.1.1" / "20040630.xxx").execute(createLogTableStatement(LogFileKind::Day)); },
       "200406301403.ldt failed, kept for the next tick", "merging into " + (logRoot_ / "10.1.1.1").string() +
       " works again"},
  };
  // Each case gets a fresh recorder and service, so its reports are counted alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The directory and list are restored because an earlier case may have removed them.
    std::filesystem::create_directories(logRoot_ / "10.1.1.1");
    writeClientList("10.1.1.1\r\n");
    testing::RecordingMergeEnvironment recorder(testing::localMoment(2004, 6, 30, 14, 5, 10));
    TqvlogdbService service(recorder.environment);
    start(service);
    c.breakIt();
    // Three ticks with the problem still there must give one start message, not three.
    for (int ticks = 0; ticks < 3; ++ticks) tick(service);
    c.mendIt();
    for (int ticks = 0; ticks < 3; ++ticks) tick(service);
    int started = 0, ended = 0, others = 0;
    for (const auto& report : recorder.reports()) {
      started += report.find(c.startMessage) != std::string::npos;
      ended += report.find(c.endMessage) != std::string::npos;
      // The builder of report sums and day totals, on its own thread, speaks of its own work.
      others += report.find("report sums") == std::string::npos && report.find("day totals") == std::string::npos;
    }
    EXPECT_EQ(started, 1) << ::testing::PrintToString(recorder.reports());
    EXPECT_EQ(ended, 1) << ::testing::PrintToString(recorder.reports());
    EXPECT_EQ(others, 2) << ::testing::PrintToString(recorder.reports());
  }
}

TEST_F(MergeService, EntriesThatCannotBeClientsAreSkippedAndReportedOnceEach) {
  // A hand-edited list: an entry leading out of the log root, an empty line,
  // the log root itself, a control character.
  const auto outside = dir_ / "outside";
  // Minute files outside the client directories, which a bad entry would reach if it were
  // followed.
  std::filesystem::create_directories(outside);
  writeMinuteFile(outside / "200406301403.ldt", {flowRow("10.9.9.9", 10)});
  writeMinuteFile(logRoot_ / "200406301403.ldt", {flowRow("10.9.9.8", 10)});
  writeClientMinute("10.1.1.1");
  // Five lines: "../outside", an empty line, ".", the one real client, and one with a control
  // character. Four are skipped.
  writeClientList("../outside\r\n\r\n.\r\n10.1.1.1\r\n10.1\x01.1.1\r\n");
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);
  // A second tick reports the same four entries no more.
  tick(service);

  EXPECT_EQ(readRows(logRoot_ / "10.1.1.1" / "20040630.xxx"), std::vector{flowRow("10.1.1.1", 10)});
  // The entry leading outside left that file untouched.
  EXPECT_EQ(entriesOf(outside), (std::set<std::string>{"200406301403.ldt"}));
  // Besides the client directory, only the day totals the merge of 10.1.1.1
  // kept, with their log while the service runs.
  EXPECT_EQ(entriesOf(logRoot_), (std::set<std::string>{"10.1.1.1", "200406301403.ldt", "daytotals.xxx",
                                                        "daytotals.xxx-shm", "daytotals.xxx-wal"}));
  int skipped = 0;
  for (const auto& report : recorder_.reports()) skipped += report.find("which is skipped") != std::string::npos;
  // Four skipped entries, each reported once over two ticks.
  EXPECT_EQ(skipped, 4) << ::testing::PrintToString(recorder_.reports());
  EXPECT_TRUE(recorder_.reported("\"../outside\", which is skipped")) << ::testing::PrintToString(recorder_.reports());
}

TEST_F(MergeService, AnEmptyClientListStartsNoJob) {
  writeClientList("");
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);
  // Beside the three folders the test made, nothing was created.
  EXPECT_EQ(dir_.entries(), (std::set<std::string>{"log", "program", "registry"}));
  // Not even the day totals store appears without a client.
  EXPECT_TRUE(std::filesystem::is_empty(logRoot_));
}

TEST_F(MergeService, AStoppedServiceLeavesTheDayTotalsWithoutTheirLog) {
  writeClientMinute("10.1.1.1");
  writeClientList("10.1.1.1\r\n");
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);
  // The second tick holds the day totals store open, as shown by the -shm and -wal beside it in
  // the earlier test.
  tick(service);  // the second tick finds the store the first one's merge made, and holds it
  // A minute that arrived late, merged beside the held store.
  writeMinuteFile(logRoot_ / "10.1.1.1" / "200406301402.ldt", {flowRow("10.1.1.1", 5)});
  tick(service);
  // The late minute 14:02 is merged and removed.
  ASSERT_FALSE(std::filesystem::exists(logRoot_ / "10.1.1.1" / "200406301402.ldt"));
  bool stopped = false;
  service.ServiceStop(stopped);
  // After the stop only the store file is left: its -wal and -shm are gone.
  EXPECT_EQ(entriesOf(logRoot_), (std::set<std::string>{"10.1.1.1", "daytotals.xxx"}));
  DbConnection day(logRoot_ / "10.1.1.1" / "20040630.xxx");
  const DayTotals expected = dayTotalsOf(day);
  // The newest minute file is 14:03 although 14:02 merged later, so it is the newest by name.
  EXPECT_EQ(expected.newestMinuteFile, "200406301403.ldt");
  EXPECT_EQ(DayTotalsStore(logRoot_ / "daytotals.xxx").totalsBetween("20040630", "20040630")["10.1.1.1"]["20040630"],
            expected)
      << "the log was folded into the store, not dropped";
}

TEST_F(MergeService, ALogPathWithADriveLetterReachesTheSameFolders) {
  // "C:\tmp\...\log" becomes "C:\\tmp\...\log": the doubled separator collapses.
  std::string windowsStyle = "C:" + logRoot_.string();
  for (char& c : windowsStyle) c = c == '/' ? '\\' : c;
  // The setting now holds the backslash, drive-letter form of the same log root.
  settings_.WriteValue("logpath", windowsStyle);
  writeClientMinute("10.1.1.1");
  writeClientList("10.1.1.1\r\n");
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);
  // The rows reached the real log root on disk.
  EXPECT_EQ(readRows(logRoot_ / "10.1.1.1" / "20040630.xxx"), std::vector{flowRow("10.1.1.1", 10)});
}

TEST_F(MergeService, AStopLetsRunningJobsFinishTheirMinuteAndTheRestMergesAfterTheNextStart) {
  constexpr int kMinutes = 30;
  std::filesystem::create_directories(logRoot_ / "10.1.1.1");
  std::vector<testing::TrafficRow> rows;
  // 2000 rows over 200 sources, 10 rows of size 1 each, so each minute adds 200 day rows of flow
  // size 10.
  for (int i = 0; i < 2000; ++i) rows.push_back(flowRow("192.168.1." + std::to_string(i % 200), 1));
  for (int minute = 0; minute < kMinutes; ++minute) {
    writeMinuteFile(logRoot_ / "10.1.1.1" / ("2004063013" + twoDigits(minute) + ".ldt"), rows);
  }
  writeClientList("10.1.1.1\r\n");
  {
    TqvlogdbService service(recorder_.environment);
    start(service);
    // The tick is not waited for, so the stop comes while the backlog is being merged.
    service.Timer1Timer();
    bool stopped = false;
    service.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
    // A zero wait must already succeed: ServiceStop returned only once no job was running.
    EXPECT_TRUE(service.waitForJobs(0ms)) << "the stop returned while a job still ran";
    EXPECT_EQ(recorder_.environment.dayConnections->size(), 0u) << "a stopped service holds no day file open";
  }
  // Every minute is either wholly in the day file or still on disk.
  const auto dayFile = logRoot_ / "10.1.1.1" / "20040630.xxx";
  int left = 0;
  for (int minute = 0; minute < kMinutes; ++minute) {
    left += std::filesystem::exists(logRoot_ / "10.1.1.1" / ("2004063013" + twoDigits(minute) + ".ldt"));
  }
  // A stop that came before the first turn began leaves no day file at all.
  const std::size_t rowsInTheDay = std::filesystem::exists(dayFile) ? readRows(dayFile).size() : 0;
  // Each minute that left the disk added its whole 200 rows, so no minute was merged in part.
  EXPECT_EQ(rowsInTheDay, static_cast<std::size_t>(200 * (kMinutes - left)));

  TqvlogdbService restarted(recorder_.environment);
  start(restarted);
  tick(restarted);
  // The restarted service merges the rest in one tick and keeps the day connection open.
  EXPECT_EQ(recorder_.environment.dayConnections->size(), 1u) << "kept for the next tick";
  const auto merged = readRows(dayFile);
  ASSERT_EQ(merged.size(), static_cast<std::size_t>(200 * kMinutes));
  // Minutes merged before and after the stop sum alike: each source's row has flow size 10.
  for (const auto& row : merged) EXPECT_EQ(row.mlen, 10);
}

TEST_F(MergeService, AStopRightAfterATickOverManyClientsWaitsOnlyForTheTurnsInHand) {
  constexpr int kClients = 300;
  std::string list;
  for (int i = 1; i <= kClients; ++i) {
    const std::string client = "10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    std::filesystem::create_directories(logRoot_ / client);
    list += client + "\r\n";
  }
  writeClientList(list);
  auto jobs = recorder_.environment.jobs;
  std::atomic<int> turnsBuilt{0};
  // Each turn reads the clock as it starts; these wait there until the stop is asked for.
  recorder_.environment.clock = [&, now = testing::localMoment(2004, 6, 30, 14, 5, 10)] {
    // Each turn counts itself here and then waits, up to 10000 × 1 ms, until the stop is asked
    // for.
    ++turnsBuilt;
    for (int waited = 0; !jobs->stopRequested() && waited < 10000; ++waited) std::this_thread::sleep_for(1ms);
    return now;
  };
  TqvlogdbService service(recorder_.environment);
  start(service);
  service.Timer1Timer();
  while (turnsBuilt == 0) std::this_thread::sleep_for(1ms);
  bool stopped = false;
  service.ServiceStop(stopped);
  // The stop waited for the turns already started.
  EXPECT_TRUE(service.waitForJobs(0ms)) << "the stop returned while a turn still ran";
  int dayFiles = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(logRoot_)) {
    // Every day file, in every client directory.
    dayFiles += entry.path().extension() == ".xxx";
  }
  EXPECT_GE(dayFiles, 1);
  // Only the turns a worker had taken up made a day file; the others in the queue were dropped at
  // the stop.
  EXPECT_LE(dayFiles, MergeJobs::defaultWorkers()) << "turns still waiting at the stop built nothing";
  // Each turn that read the clock made exactly one day file.
  EXPECT_EQ(turnsBuilt, dayFiles);
}

// Rows of a day from before report sums were kept, or copied in.
void writeDayWithoutSums(const std::filesystem::path& dayFile, int rows) {
  DbConnection day;
  CreateLogDatabase(dayFile, LogFileKind::Day, day);
  std::vector<testing::TrafficRow> traffic;
  // 3000 rows over 200 sources, with flow size i % 1000.
  for (int i = 0; i < rows; ++i) traffic.push_back(flowRow("192.168.1." + std::to_string(i % 200), i % 1000));
  testing::insertRows(day, traffic);
}

bool sumsMatchTheRows(const std::filesystem::path& dayFile) {
  DbConnection day(dayFile);
  // A day without sums counts as not matching.
  if (!hasReportSums(day)) return false;
  DbQuery sums(day), rows(day);
  sums.addSqlLine("Select sum(mlen) as s from sumlocal");
  // The reference: accepted rows with dir "in" or "out", the rows sumlocal sums.
  rows.addSqlLine("Select sum(mlen) as s from logdbtbl where handle = 'ACCEPT' and dir in ('in', 'out')");
  sums.open();
  rows.open();
  return sums.fieldAsInteger("s") == rows.fieldAsInteger("s");
}

TEST_F(MergeService, BuildsTheReportSumsOfDaysThatLackThemInTheBackground) {
  for (const char* client : {"10.1.1.1", "10.1.1.2"}) std::filesystem::create_directories(logRoot_ / client);
  const std::vector<std::filesystem::path> lacking = {
      logRoot_ / "10.1.1.1" / "20040630.xxx", logRoot_ / "10.1.1.1" / "20040628.xxx",
      logRoot_ / "10.1.1.2" / "20040629.xxx"};
  for (const auto& file : lacking) writeDayWithoutSums(file, 3000);
  // Made as a tick makes it, with its sums, before the service starts: a day
  // file that a tick's worker makes exists for a moment before its sums'
  // tables, and a builder that lists it then builds its (empty) sums too.
  {
    DbConnection today;
    openDayFile(logRoot_ / "10.1.1.2" / "20040630.xxx", today);
  }
  writeMinuteFile(logRoot_ / "10.1.1.1" / "200406301403.ldt", {flowRow("10.1.1.1", 10)});
  writeClientList("10.1.1.1\r\n10.1.1.2\r\n");
  TqvlogdbService service(recorder_.environment);
  start(service);
  tick(service);
  // 3000 rows already there plus the one merged row.
  EXPECT_EQ(readRows(lacking[0]).size(), 3001u) << "the tick merges without waiting for the sums";
  // The builder runs at the lowest priority: beside eight busy processes on
  // two cores this whole test took 19 to 26 s here (3.6 s on an idle machine).
  constexpr auto kBuilderTime = 90s;
  // One pass builds the sums of all three lacking day files.
  ASSERT_TRUE(testing::eventually([&] { return recorder_.reported("report sums built for 3 of 3 day files"); }, kBuilderTime))
      << ::testing::PrintToString(recorder_.reports());
  for (const auto& file : lacking) EXPECT_TRUE(sumsMatchTheRows(file)) << file;
  // Also reported: the start of the pass, naming how many files lack sums.
  EXPECT_TRUE(recorder_.reported("building the report sums of 3 day files that lack them"));
  // Their totals come after their sums (the merge into a day without sums keeps none).
  ASSERT_TRUE(testing::eventually([&] { return recorder_.reported("day totals filled in for 3 day files"); }, kBuilderTime))
      << ::testing::PrintToString(recorder_.reports());

  // A day that lacks sums appears after this day's pass.
  writeDayWithoutSums(logRoot_ / "10.1.1.2" / "20040627.xxx", 10);
  tick(service);
  std::this_thread::sleep_for(300ms);
  // No second pass the same day: still only the three reports.
  EXPECT_EQ(recorder_.reports().size(), 3u) << "one pass a day: " << ::testing::PrintToString(recorder_.reports());
}

TEST_F(MergeService, AStopInTheMiddleOfBuildingSumsIsQuickAndTheNextStartGoesOn) {
  const auto dayFile = logRoot_ / "10.1.1.1" / "20040629.xxx";
  std::filesystem::create_directories(dayFile.parent_path());
  // 200000 rows, so the build is still under way when the stop comes.
  writeDayWithoutSums(dayFile, 200000);
  writeClientList("10.1.1.1\r\n");
  {
    TqvlogdbService service(recorder_.environment);
    start(service);
    tick(service);
    // The reportsumsbuild table shows that a build is under way in the file.
    ASSERT_TRUE(testing::eventually([&] {
      DbConnection day(dayFile);
      DbQuery building(day);
      building.addSqlLine("Select count(*) as n from sqlite_master where name = 'reportsumsbuild'");
      building.open();
      return building.fieldAsInteger("n") == 1;
    }, 30s)) << "a build under way";
    const auto stopping = std::chrono::steady_clock::now();
    bool stopped = false;
    service.ServiceStop(stopped);
    // The stop does not wait for the build to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
  }
  {
    DbConnection day(dayFile);
    // The interrupted build leaves the day without sums.
    EXPECT_FALSE(hasReportSums(day));
  }
  TqvlogdbService restarted(recorder_.environment);
  start(restarted);
  tick(restarted);
  // The restarted service builds the sums again, this time to the end.
  EXPECT_TRUE(testing::eventually([&] { return sumsMatchTheRows(dayFile); }, 60s));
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
  // A value that is not a number, so it must be reported when the settings are read.
  settings_.WriteValue("minfreemb", "many");
  TqvlogdbService service(recorder_.environment);
  start(service);
  EXPECT_TRUE(recorder_.reported("minfreemb \"many\" is not a number")) << "a bad value is reported when read";
  tick(service);
  // 20040627 is three days before the clock's day, outside the two days kept.
  EXPECT_FALSE(std::filesystem::exists(client / "20040627.xxx"));
  EXPECT_TRUE(std::filesystem::exists(client / "20040629.xxx")) << "yesterday is within two days";
  // The tick made today's day file.
  EXPECT_TRUE(std::filesystem::exists(client / "20040630.xxx"));
  EXPECT_TRUE(recorder_.reported("removed the day file " + (client / "20040627.xxx").string()));
}

}  // namespace
}  // namespace qv
