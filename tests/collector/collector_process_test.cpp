// logcollector as a real process: what reaches the minute files, and how the
// service stands settings it cannot use.
#include <fstream>

#include <gmock/gmock.h>

#include "collector/collector_fixture.h"
#include "commit_log.h"
#include "minute_file_indexer.h"
#include "support/thread_states.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::Collector;
using testing::eventually;
using testing::kMinuteFile;
using testing::kOneRowLine;
using testing::sendDatagram;

// Runs logcollector as a real process through the Collector fixture and checks what reaches each
// client's minute file and how the service copes with settings it cannot use. Each test starts the
// process, waits on listeningOn before sending loopback datagrams, then polls rowsBecome, because
// storing happens after the send returns. rows reads a snapshot copy of the minute file and gives
// -1 when the file does not exist, so a test can tell an empty file from none. Settings are
// written to the temporary registry before start, or between SIGUSR1 and SIGUSR2, the order that
// pauses and then continues listening.
TEST_F(Collector, TwoClientsInOneMinuteEachFillTheirOwnFile) {
  std::filesystem::create_directories(logRoot_ / "127.0.0.2");
  start();
  ASSERT_TRUE(listeningOn(port_));
  for (int i = 0; i < 10; ++i) {
    sendDatagram("127.0.0.1", port_, kOneRowLine);
    // Carries both R_LEN and S_LEN, so each of these datagrams becomes two rows.
    sendDatagram("127.0.0.2", port_, "DROP SRC=10.0.0.5 DST=192.168.1.20 PROTO=UDP SPT=53 DPT=999 MARK=0x200000000 R_LEN=120 S_LEN=80 ");
  }
  EXPECT_TRUE(rowsBecome("127.0.0.1", 10));
  // 10 datagrams with two rows each give 20 rows.
  EXPECT_TRUE(rowsBecome("127.0.0.2", 20));
  // The hour and minute come from the pinned clock (14:05); mlen and wan come from LEN=60 and
  // WAN=2 of kOneRowLine.
  EXPECT_EQ(rows("127.0.0.1", "where rech='14' and recm='05' and mlen=60 and wan='2'"), 10);
  // Only the S_LEN half of each pair matches, so 10 of the 20 rows.
  EXPECT_EQ(rows("127.0.0.2", "where dir='out' and mlen=80"), 10);
}

// One dual-stack socket: a firewall that sends over IPv6 is named by the one
// text of its address, an IPv4 one by its dotted decimal text as always.
TEST_F(Collector, SendersOfBothFamiliesFillTheirOwnFilesOnOneSocket) {
  if (!testing::hasIpv6Loopback()) GTEST_SKIP() << "this host has no IPv6 loopback address";
  std::filesystem::create_directories(logRoot_ / "::1");
  start();
  ASSERT_TRUE(listeningOn(port_));
  // Exactly one socket serves both address families.
  EXPECT_EQ(testing::udpSocketsOf(collector_->pid()), 1);
  const std::string ipv6Line =
      "ACCEPT SRC=2001:DB8:10:0:0:0:0:25 DST=2a00:1450:4001:80b::200e PROTO=TCP SPT=52000 DPT=443 MARK=0x100000000 "
      "DIR=out WAN=1 LEN=1200 ";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(testing::sendIpv6Datagram(port_, ipv6Line));
    sendDatagram("127.0.0.1", port_, kOneRowLine);
  }
  EXPECT_TRUE(rowsBecome("::1", 3));
  EXPECT_TRUE(rowsBecome("127.0.0.1", 3));
  // The datagram's upper-case, uncompressed source is stored in the lower-case compressed form.
  EXPECT_EQ(rows("::1", "where srcip='2001:db8:10::25' and dstip='2a00:1450:4001:80b::200e' and mlen=1200"), 3);
  EXPECT_EQ(rows("127.0.0.1", "where srcip='192.168.1.10'"), 3);
  stop();
  // No line may say that the socket takes IPv4 senders only.
  EXPECT_EQ(journalLines("IPv4 senders only"), 0) << journal();
}

TEST_F(Collector, RestartInsideAMinuteAddsToItsExistingFile) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  for (int i = 0; i < 3; ++i) sendDatagram("127.0.0.1", port_, kOneRowLine);
  ASSERT_TRUE(rowsBecome("127.0.0.1", 3));
  // Stopped by hand with a shorter wait than the 30 seconds of stop().
  collector_->signal(SIGTERM);
  ASSERT_EQ(collector_->waitForExit(5s), 0);

  // The pinned clock puts the second run in the same minute, so its rows join the same file: 3 + 2
  // = 5.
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
  // The sender without a directory got none created and left no other entry in the log root.
  EXPECT_EQ(entries(logRoot_), (std::set<std::string>{CommitLog::kFolderName, "127.0.0.1"}));
  // The side files of the open database are filtered out by entries.
  EXPECT_EQ(entries(logRoot_ / "127.0.0.1"), std::set<std::string>{kMinuteFile});
}

TEST_F(Collector, ADatagramWithoutAFirewallLineStillCreatesTheMinuteFile) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  sendDatagram("127.0.0.1", port_, "<13>Jun 30 14:05:10 host just a message");
  // 0 rather than -1 shows that the file exists although it holds no row.
  EXPECT_TRUE(rowsBecome("127.0.0.1", 0));
}

TEST_F(Collector, ATwoRowLineWhoseFirstRowIsRejectedStoresNeither) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  sendDatagram("127.0.0.1", port_, "ACCEPT SRC=a MARK=1 R_LEN=12x S_LEN=80 ");
  sendDatagram("127.0.0.1", port_, "ACCEPT SRC=12345678901234567 MARK=1 DIR=in ");
  // The third datagram acts as the sync point; a total of 1 proves the first two stored nothing.
  sendDatagram("127.0.0.1", port_, kOneRowLine);
  ASSERT_TRUE(rowsBecome("127.0.0.1", 1));
  EXPECT_EQ(rows("127.0.0.1", "where srcip='192.168.1.10'"), 1);
}

TEST_F(Collector, ADatagramIsTakenWhole) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  // WAN and LEN sit after a 20000-byte filler, so they reach the row only if the whole datagram is
  // read.
  const std::string line = "ACCEPT SRC=a MARK=1 DIR=in " + std::string(20000, 'x') + " WAN=2 LEN=77 ";
  sendDatagram("127.0.0.1", port_, line);
  ASSERT_TRUE(rowsBecome("127.0.0.1", 1));
  EXPECT_EQ(rows("127.0.0.1", "where wan='2' and mlen=77"), 1);
}

TEST_F(Collector, BadPortSettingsKeepItRunningWithoutListeningUntilContinued) {
  // 0 would have the kernel choose a random port: refused like any other bad value.
  for (const char* bad : {"five-one-four", "0", "70000"}) {
    SCOPED_TRACE(std::string("udpport ") + bad);
    std::filesystem::remove(journalFile_);
    std::filesystem::remove_all(logRoot_ / "127.0.0.1");
    std::filesystem::create_directories(logRoot_ / "127.0.0.1");
    settings_.WriteValue("udpport", bad);
    start();
    // Gives the process time to read the bad setting before the checks.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(collector_->running());
    EXPECT_EQ(testing::udpSocketsOf(collector_->pid()), 0) << "no socket on any port";
    // With no socket this datagram is lost, which the check for -1 below confirms.
    sendDatagram("127.0.0.1", port_, kOneRowLine);

    // The good port is written before SIGUSR2 so that continuing picks it up.
    setPort(port_);
    collector_->signal(SIGUSR1);
    collector_->signal(SIGUSR2);
    ASSERT_TRUE(listeningOn(port_));
    EXPECT_EQ(testing::udpSocketsOf(collector_->pid()), 1);
    EXPECT_EQ(rows("127.0.0.1"), -1) << "nothing was received before";
    sendDatagram("127.0.0.1", port_, kOneRowLine);
    EXPECT_TRUE(rowsBecome("127.0.0.1", 1));
    stop();
    EXPECT_EQ(journalLines(std::string("udpport \"") + bad + "\" is not a port number (1 to 65535)"), 1) << journal();
    // No other line names udpport, so the bad value is reported once and not again on continue.
    EXPECT_EQ(journalLines("udpport"), 1) << journal();
  }
}

TEST_F(Collector, AnOccupiedPortKeepsItRunningWithoutListening) {
  // The port is bound first, so the collector's bind fails.
  auto occupant = std::make_unique<testing::BoundUdpPort>(port_);
  ASSERT_TRUE(occupant->bound());
  start();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(collector_->running());
  // Releasing the port lets the SIGUSR1 and SIGUSR2 pair below listen on it.
  occupant.reset();
  EXPECT_FALSE(testing::udpPortTaken(port_));

  collector_->signal(SIGUSR1);
  collector_->signal(SIGUSR2);
  EXPECT_TRUE(listeningOn(port_));
  EXPECT_EQ(journalLines("cannot listen on UDP port " + std::to_string(port_) + ": Address already in use"), 1)
      << journal();
}

TEST_F(Collector, RaisesItsOpenFileLimitAndSaysOnceWhenItCannotHoldEveryClientsFiles) {
  // 512 files hold 149 firewalls: three each, and 64 for the service.
  for (int i = 1; i <= 148; ++i) std::filesystem::create_directories(logRoot_ / ("10.0.0." + std::to_string(i)));
  // Soft limit 256, hard limit 512; the collector is expected to raise its soft limit to the hard
  // one.
  start("@2004-06-30 14:05:10", {}, {"/usr/bin/prlimit", "--nofile=256:512", "--"});
  ASSERT_TRUE(listeningOn(port_)) << journal();
  std::ifstream limits("/proc/" + std::to_string(collector_->pid()) + "/limits");
  std::string line;
  // Skips lines of /proc/<pid>/limits until the open-file row; the body is empty on purpose.
  while (std::getline(limits, line) && !line.starts_with("Max open files")) {
  }
  EXPECT_THAT(line, ::testing::MatchesRegex("Max open files +512 +512 +files *")) << "raised to the hard limit";
  sendDatagram("127.0.0.1", port_, kOneRowLine);
  EXPECT_TRUE(rowsBecome("127.0.0.1", 1));
  stop();
  EXPECT_EQ(journal(), "") << "149 client directories fit";

  // The 150th directory needs 150 × 3 + 64 = 514 files, more than 512; 149 needed 511.
  std::filesystem::create_directories(logRoot_ / "10.0.0.149");
  start("@2004-06-30 14:05:10", {}, {"/usr/bin/prlimit", "--nofile=256:512", "--"});
  ASSERT_TRUE(listeningOn(port_)) << journal();
  stop();
  EXPECT_EQ(journalLines("the open-file limit is 512, too low for the 150 client directories: about 149 firewalls can "
                         "send at once and the datagrams of more are dropped (the service's unit allows 65536)"),
            1)
      << journal();
  // The limit is reported in that one line only.
  EXPECT_EQ(journalLines("open-file limit"), 1) << journal();
}

TEST_F(Collector, PauseChangePortContinueListensOnTheNewPort) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  collector_->signal(SIGUSR1);
  // Waits until the pause has released the old port before writing the new one.
  ASSERT_TRUE(eventually([&] { return !testing::udpPortTaken(port_); }));
  const std::uint16_t newPort = testing::freeUdpPort();
  setPort(newPort);
  collector_->signal(SIGUSR2);
  ASSERT_TRUE(listeningOn(newPort));
  EXPECT_FALSE(testing::udpPortTaken(port_));
  sendDatagram("127.0.0.1", newPort, kOneRowLine);
  EXPECT_TRUE(rowsBecome("127.0.0.1", 1));
}

// Senders that fall quiet do not keep their files open: at the minute's turn
// by the collector's own clock the last minute's files are closed, indexed and
// their logs folded in, with no datagram of a later minute needed.
TEST_F(Collector, AQuietCollectorClosesAndIndexesTheLastMinutesFilesAtTheMinutesTurn) {
  std::filesystem::create_directories(logRoot_ / "127.0.0.2");
  // Ten seconds before the minute ends, so the minute's turn comes during the test.
  start("@2004-06-30 14:05:50");
  ASSERT_TRUE(listeningOn(port_));
  for (int i = 0; i < 3; ++i) {
    sendDatagram("127.0.0.1", port_, kOneRowLine);
    sendDatagram("127.0.0.2", port_, kOneRowLine);
  }
  ASSERT_TRUE(rowsBecome("127.0.0.1", 3));
  ASSERT_TRUE(rowsBecome("127.0.0.2", 3));
  const auto openMinuteFiles = [&] {
    int open = 0;
    std::error_code error;
    // Counts the process's descriptors whose link target names the minute file; the error code
    // keeps a descriptor that closes during the walk from throwing.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(collector_->pid()) + "/fd", error)) {
      open += std::filesystem::read_symlink(fd.path(), error).string().find(kMinuteFile) != std::string::npos;
    }
    return open;
  };
  const auto indexes = [&](const std::string& client) {
    const testing::FileSnapshot snapshot(logRoot_ / client / kMinuteFile);
    DbConnection connection(snapshot.file());
    DbQuery query(connection);
    query.addSqlLine("Select count(*) as n from sqlite_master where type='index'");
    query.open();
    return query.fieldAsInteger("n");
  };
  EXPECT_GT(openMinuteFiles(), 0) << "the minute in hand keeps its files open";
  EXPECT_TRUE(eventually([&] { return openMinuteFiles() == 0; }, 30s)) << "still open after the minute's turn";
  for (const char* client : {"127.0.0.1", "127.0.0.2"}) {
    // No -wal file left means the log was folded into the database.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(logRoot_ / client / (kMinuteFile + std::string("-wal"))); }))
        << client;
    // Closing the file at the minute's turn is expected to add exactly one index.
    EXPECT_EQ(indexes(client), 1) << client;
    EXPECT_EQ(rows(client), 3) << client;
    // Neither the log nor any other side file remains beside the minute file.
    EXPECT_EQ(entries(logRoot_ / client), (std::set<std::string>{kMinuteFile})) << client;
  }
  stop();
}

// At a minute's turn thousands of finished files wait for their index while
// datagrams keep coming: the indexer runs below the threads that read and
// store them, and only the indexer does.
TEST_F(Collector, OnlyTheIndexerRunsBelowTheServicesPriority) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  sendDatagram("127.0.0.1", port_, kOneRowLine);
  ASSERT_TRUE(rowsBecome("127.0.0.1", 1));
  // The thread whose id equals the pid is the main thread and gives the service's nice value.
  const int serviceNice = testing::threadState(collector_->pid(), collector_->pid()).nice;
  int indexers = 0;
  for (const testing::ThreadState& thread : testing::threadStates(collector_->pid())) {
    if (thread.name == MinuteFileIndexer::kThreadName) {
      ++indexers;
      // Nice values stop at 19, so the step is capped there.
      EXPECT_EQ(thread.nice, std::min(19, serviceNice + MinuteFileIndexer::kNiceStep)) << thread.tid;
    } else {
      EXPECT_EQ(thread.nice, serviceNice) << thread.name << " " << thread.tid;
    }
  }
  // There is exactly one indexer thread.
  EXPECT_EQ(indexers, 1);
  stop();
}

TEST_F(Collector, StopEndsTheProcessCleanly) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  collector_->signal(SIGTERM);
  // SIGTERM must end the process with exit code 0 within 5 seconds.
  EXPECT_EQ(collector_->waitForExit(5s), 0);
}

}  // namespace
}  // namespace qv
