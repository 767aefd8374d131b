// logcollector as a real process: real UDP on loopback, a temporary registry
// and log root, and a clock pinned by libfaketime to 30 June 2004 14:05:10 so
// that minute files have known names.
#include <signal.h>

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "db/db_error.h"
#include "db/query.h"
#include "settings/easy_reg.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/udp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::sendDatagram;

constexpr const char* kMinuteFile = "200406301405.ldt";
constexpr const char* kOneRowLine =
    "ACCEPT SRC=192.168.1.10 DST=10.0.0.1 PROTO=TCP SPT=520 DPT=80 MARK=0x100000000 DIR=in WAN=2 LEN=60 ";

class Collector : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
    std::filesystem::create_directories(logRoot_ / "127.0.0.1");
    settings_.WriteValue("logpath", logRoot_.string());
    setPort(port_);
  }
  void TearDown() override { unsetenv("QV_REGISTRY_ROOT"); }

  void setPort(std::uint16_t port) { settings_.WriteValue("udpport", std::to_string(port)); }

  void start() {
    collector_ = std::make_unique<testing::ChildProcess>(
        QV_LOGCOLLECTOR_PATH, std::vector<std::string>{},
        std::map<std::string, std::string>{{"QV_REGISTRY_ROOT", (dir_ / "registry").string()},
                                           {"LD_PRELOAD", "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"},
                                           {"FAKETIME", "@2004-06-30 14:05:10"},
                                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  }
  bool listeningOn(std::uint16_t port) { return eventually([&] { return testing::udpPortTaken(port); }, 5s); }

  std::int64_t rows(const std::string& client, const std::string& condition = "") {
    const auto file = logRoot_ / client / kMinuteFile;
    if (!std::filesystem::exists(file)) return -1;
    try {
      DbConnection connection(file);
      DbQuery query(connection);
      query.addSqlLine("Select count(*) as n from logdbtbl " + condition);
      query.open();
      return query.fieldAsInteger("n");
    } catch (const DbError&) {
      return -1;
    }
  }
  // The entries of a directory, without the engine's side files of open databases.
  static std::set<std::string> entries(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      const std::string name = entry.path().filename();
      if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.insert(name);
    }
    return names;
  }
  bool rowsBecome(const std::string& client, std::int64_t expected) {
    return eventually([&] { return rows(client) == expected; });
  }

  testing::TempDir dir_;
  std::filesystem::path logRoot_ = dir_ / "log";
  std::uint16_t port_ = testing::freeUdpPort();
  TEasyReg settings_ = systemSettingsKey();
  std::unique_ptr<testing::ChildProcess> collector_;
};

TEST_F(Collector, TwoClientsInOneMinuteEachFillTheirOwnFile) {
  std::filesystem::create_directories(logRoot_ / "127.0.0.2");
  start();
  ASSERT_TRUE(listeningOn(port_));
  for (int i = 0; i < 10; ++i) {
    sendDatagram("127.0.0.1", port_, kOneRowLine);
    sendDatagram("127.0.0.2", port_, "DROP SRC=10.0.0.5 DST=192.168.1.20 PROTO=UDP SPT=53 DPT=999 MARK=0x200000000 R_LEN=120 S_LEN=80 ");
  }
  EXPECT_TRUE(rowsBecome("127.0.0.1", 10));
  EXPECT_TRUE(rowsBecome("127.0.0.2", 20));
  EXPECT_EQ(rows("127.0.0.1", "where rech='14' and recm='05' and mlen=60 and wan='2'"), 10);
  EXPECT_EQ(rows("127.0.0.2", "where dir='out' and mlen=80"), 10);
}

TEST_F(Collector, RestartInsideAMinuteAddsToItsExistingFile) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  for (int i = 0; i < 3; ++i) sendDatagram("127.0.0.1", port_, kOneRowLine);
  ASSERT_TRUE(rowsBecome("127.0.0.1", 3));
  collector_->signal(SIGTERM);
  ASSERT_EQ(collector_->waitForExit(5s), 0);

  start();
  ASSERT_TRUE(listeningOn(port_));
  for (int i = 0; i < 2; ++i) sendDatagram("127.0.0.1", port_, kOneRowLine);
  EXPECT_TRUE(rowsBecome("127.0.0.1", 5));
}

TEST_F(Collector, ASenderWithoutClientDirectoryLeavesNothing) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  sendDatagram("127.0.0.3", port_, kOneRowLine);
  sendDatagram("127.0.0.1", port_, kOneRowLine);  // handled after the first: a sync point
  ASSERT_TRUE(rowsBecome("127.0.0.1", 1));
  EXPECT_EQ(entries(logRoot_), std::set<std::string>{"127.0.0.1"});
  EXPECT_EQ(entries(logRoot_ / "127.0.0.1"), std::set<std::string>{kMinuteFile});
}

TEST_F(Collector, ADatagramWithoutAFirewallLineStillCreatesTheMinuteFile) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  sendDatagram("127.0.0.1", port_, "<13>Jun 30 14:05:10 host just a message");
  EXPECT_TRUE(rowsBecome("127.0.0.1", 0));
}

TEST_F(Collector, ATwoRowLineWhoseFirstRowIsRejectedStoresNeither) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  sendDatagram("127.0.0.1", port_, "ACCEPT SRC=a MARK=1 R_LEN=12x S_LEN=80 ");
  sendDatagram("127.0.0.1", port_, "ACCEPT SRC=12345678901234567 MARK=1 DIR=in ");
  sendDatagram("127.0.0.1", port_, kOneRowLine);
  ASSERT_TRUE(rowsBecome("127.0.0.1", 1));
  EXPECT_EQ(rows("127.0.0.1", "where srcip='192.168.1.10'"), 1);
}

TEST_F(Collector, ADatagramIsTakenWhole) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  const std::string line = "ACCEPT SRC=a MARK=1 DIR=in " + std::string(20000, 'x') + " WAN=2 LEN=77 ";
  sendDatagram("127.0.0.1", port_, line);
  ASSERT_TRUE(rowsBecome("127.0.0.1", 1));
  EXPECT_EQ(rows("127.0.0.1", "where wan='2' and mlen=77"), 1);
}

TEST_F(Collector, BadPortSettingsKeepItRunningWithoutListeningUntilContinued) {
  settings_.WriteValue("udpport", "five-one-four");
  start();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(collector_->running());
  sendDatagram("127.0.0.1", port_, kOneRowLine);

  setPort(port_);
  collector_->signal(SIGUSR1);
  collector_->signal(SIGUSR2);
  ASSERT_TRUE(listeningOn(port_));
  EXPECT_EQ(rows("127.0.0.1"), -1) << "nothing was received before";
  sendDatagram("127.0.0.1", port_, kOneRowLine);
  EXPECT_TRUE(rowsBecome("127.0.0.1", 1));
}

TEST_F(Collector, AnOccupiedPortKeepsItRunningWithoutListening) {
  auto occupant = std::make_unique<testing::BoundUdpPort>(port_);
  ASSERT_TRUE(occupant->bound());
  start();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(collector_->running());
  occupant.reset();
  EXPECT_FALSE(testing::udpPortTaken(port_));

  collector_->signal(SIGUSR1);
  collector_->signal(SIGUSR2);
  EXPECT_TRUE(listeningOn(port_));
}

TEST_F(Collector, PauseChangePortContinueListensOnTheNewPort) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  collector_->signal(SIGUSR1);
  ASSERT_TRUE(eventually([&] { return !testing::udpPortTaken(port_); }));
  const std::uint16_t newPort = testing::freeUdpPort();
  setPort(newPort);
  collector_->signal(SIGUSR2);
  ASSERT_TRUE(listeningOn(newPort));
  EXPECT_FALSE(testing::udpPortTaken(port_));
  sendDatagram("127.0.0.1", newPort, kOneRowLine);
  EXPECT_TRUE(rowsBecome("127.0.0.1", 1));
}

TEST_F(Collector, StopEndsTheProcessCleanly) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  collector_->signal(SIGTERM);
  EXPECT_EQ(collector_->waitForExit(5s), 0);
}

}  // namespace
}  // namespace qv
