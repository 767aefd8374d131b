// What the collector writes to the journal: one line per cause, never one per
// datagram, and the minute's counts when something went wrong in it.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "collector/collector_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::Collector;
using testing::eventually;
using testing::kOneRowLine;
using testing::sendDatagram;

// Room for the service's own files and the minute files of a few firewalls.
constexpr int kDescriptors = 40;

TEST_F(Collector, AMissingOrFileLogRootIsReportedOnceAndItsDatagramsAreCounted) {
  for (const bool isFile : {false, true}) {
    SCOPED_TRACE(isFile ? "log root is a file" : "log root is missing");
    std::filesystem::remove_all(journalFile_);
    const auto root = dir_ / (isFile ? "root-file" : "no-root");
    if (isFile) std::ofstream(root) << "x";
    settings_.WriteValue("logpath", root.string());
    start();
    ASSERT_TRUE(listeningOn(port_));
    for (int i = 0; i < 5; ++i) sendDatagram("127.0.0.1", port_, kOneRowLine);
    std::this_thread::sleep_for(200ms);
    stop();
    EXPECT_EQ(journalLines("the log root " + root.string() + " is missing or not a directory"), 1) << journal();
    EXPECT_EQ(journalLines("5 datagrams from senders without a client directory"), 1) << journal();
  }
}

TEST_F(Collector, AMinuteFileThatCannotBeCreatedIsReportedOnceRetriedAndCounted) {
  // A directory in the place of the minute file: no file can be made there,
  // for root as for anyone.
  const auto blocker = logRoot_ / "127.0.0.1" / testing::kMinuteFile;
  std::filesystem::create_directories(blocker);
  start();
  ASSERT_TRUE(listeningOn(port_));
  for (int i = 0; i < 200; ++i) {
    sendDatagram("127.0.0.1", port_, kOneRowLine);
    if (i % 20 == 0) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(eventually([&] { return journalLines("cannot write the minute files of client 127.0.0.1") == 1; }))
      << journal();

  std::filesystem::remove(blocker);
  ASSERT_TRUE(eventually([&] {
    sendDatagram("127.0.0.1", port_, kOneRowLine);
    return rows("127.0.0.1") > 0;
  })) << "stores again without a restart";
  stop();
  EXPECT_EQ(journalLines("cannot write the minute files of client 127.0.0.1"), 1) << journal();
  EXPECT_EQ(journalLines("the minute files of client 127.0.0.1 can be written again"), 1) << journal();
  EXPECT_EQ(journalLines("datagrams dropped without a minute file"), 1) << journal();
  EXPECT_EQ(journalLines(" 0 datagrams dropped without a minute file"), 0) << journal();
}

// A cause that hits every client at once (here: no file descriptor left) is
// one journal line for the process, naming how many clients it hit when it
// ends, not a line for each client.
TEST_F(Collector, RunningOutOfFileDescriptorsIsOneJournalLineForAllClientsItHits) {
#ifdef __SANITIZE_ADDRESS__
  // UBSan checks a dynamic type by reading its memory through a pipe, which a
  // process without a free descriptor cannot make: every such check fails
  // there. The full-disk test takes the same path in this build.
  GTEST_SKIP() << "the sanitizers need free descriptors of their own";
#endif
  std::vector<std::string> clients;
  for (int i = 2; i < 32; ++i) {
    clients.push_back("127.0.0." + std::to_string(i));
    std::filesystem::create_directories(logRoot_ / clients.back());
  }
  // Two seconds before a minute ends: when it ends, its files are closed
  // while the cause is still open (the new minute's first file may meet it
  // again before they are), so the test sees one episode.
  const std::string limit = "--nofile=" + std::to_string(kDescriptors) + ":" + std::to_string(kDescriptors);
  start("@2004-06-30 14:05:58", {}, {"/usr/bin/prlimit", limit, "--"});
  ASSERT_TRUE(listeningOn(port_)) << journal();
  for (int round = 0; round < 5; ++round) {
    for (const std::string& client : clients) sendDatagram(client, port_, kOneRowLine);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(eventually([&] { return journalLines("too many open files") == 1; })) << journal();
  // One firewall goes on sending into the next minutes, when the burst's files are closed.
  ASSERT_TRUE(eventually(
      [&] {
        sendDatagram(clients.front(), port_, kOneRowLine);
        std::this_thread::sleep_for(100ms);
        return journalLines("can be written again (too many open files)") == 1;
      },
      40s))
      << journal();
  stop();
  EXPECT_EQ(journalLines("cannot write minute files in " + logRoot_.string() +
                         ": too many open files (first for client 127.0.0."),
            1)
      << journal();
  EXPECT_EQ(journalLines("too many open files"), 2) << journal();
  EXPECT_EQ(journalLines("cannot write the minute files of client"), 0) << journal();
  EXPECT_EQ(journalLines("the minute files of client"), 0) << journal();
  EXPECT_THAT(journal(), ::testing::ContainsRegex("minute files in " + logRoot_.string() +
                                                   " can be written again \\(too many open files\\); it hit [0-9]+ clients?\n"));
}

TEST_F(Collector, AQuietMinuteWritesNothing) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  for (int i = 0; i < 5; ++i) sendDatagram("127.0.0.1", port_, kOneRowLine);
  sendDatagram("127.0.0.1", port_, "<13>Jun 30 14:05:10 host not a firewall line");
  ASSERT_TRUE(rowsBecome("127.0.0.1", 5));
  stop();
  EXPECT_EQ(journal(), "") << "lines that are no firewall line are no error";
}

}  // namespace
}  // namespace qv
