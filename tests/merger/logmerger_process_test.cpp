// logmerger as a real process on the service host. libfaketime starts its
// clock at 30 June 2004 14:05:10 and runs it sixty times faster, so the
// 60-second timer ticks about once a real second.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "db/db_error.h"
#include "merge_jobs.h"
#include "report_sums_builder.h"
#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/thread_states.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::flowRow;
using testing::readRows;
using testing::TrafficRow;
using testing::writeMinuteFile;

class Merger : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
    std::filesystem::create_directories(client_);
    std::filesystem::create_directories(dir_ / "program");
    std::ofstream(dir_ / "program" / "Clientip.dat") << "127.0.0.1\r\n";
    settings_.WriteValue("logpath", (dir_ / "log").string());
    settings_.WriteValue("apppath", (dir_ / "program").string());
  }
  void TearDown() override { unsetenv("QV_REGISTRY_ROOT"); }

  // With `ownSession`, the merger leads a session of its own, as under systemd.
  void start(bool ownSession = false) {
    merger_ = std::make_unique<testing::ChildProcess>(
        ownSession ? "/usr/bin/setsid" : QV_LOGMERGER_PATH,
        ownSession ? std::vector<std::string>{QV_LOGMERGER_PATH} : std::vector<std::string>{},
        std::map<std::string, std::string>{{"QV_REGISTRY_ROOT", (dir_ / "registry").string()},
                                           {"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
                                           {"FAKETIME", "@2004-06-30 14:05:10 x60"},
                                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  }
  std::vector<TrafficRow> dayRows() {
    try {
      return std::filesystem::exists(client_ / "20040630.xxx") ? readRows(client_ / "20040630.xxx")
                                                                : std::vector<TrafficRow>{};
    } catch (const DbError&) {
      return {};
    }
  }

  testing::TempDir dir_;
  std::filesystem::path client_ = dir_ / "log" / "127.0.0.1";
  TEasyReg settings_ = systemSettingsKey();
  std::unique_ptr<testing::ChildProcess> merger_;
};

TEST_F(Merger, TimerTicksMergeDueMinutesAndAStopEndsTheProcess) {
  writeMinuteFile(client_ / "200406301355.ldt", {flowRow("192.168.1.10", 60), flowRow("192.168.1.10", 40)});
  // Two minutes old only from 14:07 on, so the second tick takes it.
  writeMinuteFile(client_ / "200406301405.ldt", {flowRow("192.168.1.11", 5, 1, "in", "05")});
  start();

  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(client_ / "200406301355.ldt"); }, 20s));
  EXPECT_EQ(dayRows(), std::vector{flowRow("192.168.1.10", 100, 2)});
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(client_ / "200406301405.ldt"); }, 20s));
  EXPECT_EQ(dayRows(), (std::vector{flowRow("192.168.1.10", 100, 2), flowRow("192.168.1.11", 5, 1, "in", "05")}));

  merger_->signal(SIGTERM);
  EXPECT_EQ(merger_->waitForExit(10s), 0);
}

// The kernel's view of the running service: its merge workers yield the CPU
// to the other services, its other threads keep the service's priority.
// The nice values of a merger's threads, as the kernel reports them, once it
// has merged: its merge workers yield the CPU, its other threads keep the
// service's priority.
void expectMergeWorkersBelowTheService(pid_t pid) {
  const int serviceNice = testing::threadState(pid, pid).nice;
  int workers = 0;
  for (const testing::ThreadState& thread : testing::threadStates(pid)) {
    if (thread.name == MergeJobs::kWorkerName) {
      ++workers;
      EXPECT_EQ(thread.nice, std::min(19, serviceNice + MergeJobs::kWorkerNiceStep)) << thread.tid;
    } else if (thread.name == ReportSumsBuilder::kThreadName) {
      EXPECT_EQ(thread.nice, 19);
    } else {
      EXPECT_EQ(thread.nice, serviceNice) << thread.name << " " << thread.tid;
    }
  }
  // All start with the first turn, and no more however many clients.
  EXPECT_EQ(workers, MergeJobs::defaultWorkers());
}

TEST_F(Merger, MergesOnWorkersOfALowerPriorityWhileTheServicesOwnThreadsKeepTheirs) {
  writeMinuteFile(client_ / "200406301355.ldt", {flowRow("192.168.1.10", 60)});
  start();
  ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(client_ / "200406301355.ldt"); }, 20s));
  EXPECT_EQ(dayRows(), std::vector{flowRow("192.168.1.10", 60)});
  expectMergeWorkersBelowTheService(merger_->pid());
  // Started in this test's session, it leaves the session's scheduling group as it is.
  EXPECT_EQ(testing::schedulingGroupNice(merger_->pid()), testing::schedulingGroupNice(getpid()));

  merger_->signal(SIGTERM);
  EXPECT_EQ(merger_->waitForExit(10s), 0);
}

// Under systemd each service leads a session, which the kernel may schedule
// as a group of its own against the other services' groups.
TEST_F(Merger, LeadingItsOwnSessionItLowersItsSchedulingGroupAndStillMerges) {
  if (!testing::schedulingGroupNice(getpid())) GTEST_SKIP() << "this kernel has no scheduling groups by session";
  writeMinuteFile(client_ / "200406301355.ldt", {flowRow("192.168.1.10", 60)});
  start(true);
  ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(client_ / "200406301355.ldt"); }, 20s));
  EXPECT_EQ(dayRows(), std::vector{flowRow("192.168.1.10", 60)});
  expectMergeWorkersBelowTheService(merger_->pid());
  EXPECT_EQ(testing::schedulingGroupNice(merger_->pid()), MergeJobs::kWorkerNiceStep);
  EXPECT_EQ(testing::threadState(merger_->pid(), merger_->pid()).nice, testing::threadState(getpid(), getpid()).nice);

  merger_->signal(SIGTERM);
  EXPECT_EQ(merger_->waitForExit(10s), 0);
}

TEST_F(Merger, NothingIsMergedWhilePausedAndTheBacklogMergesAfterContinue) {
  start();
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(client_ / "20040630.xxx"); }, 20s))
      << "the first tick creates the day file";
  merger_->signal(SIGUSR1);
  std::this_thread::sleep_for(300ms);  // the pause request is served within 100 ms
  writeMinuteFile(client_ / "200406301300.ldt", {flowRow("192.168.1.10", 60)});
  std::this_thread::sleep_for(3s);  // about three paused timer periods
  EXPECT_TRUE(std::filesystem::exists(client_ / "200406301300.ldt"));

  merger_->signal(SIGUSR2);
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(client_ / "200406301300.ldt"); }, 20s));
  EXPECT_EQ(dayRows(), std::vector{flowRow("192.168.1.10", 60)});
  merger_->signal(SIGTERM);
  EXPECT_EQ(merger_->waitForExit(10s), 0);
}

}  // namespace
}  // namespace qv
