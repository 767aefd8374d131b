// The collector under a steady stream: a minute boundary crossed under load,
// a kill -9 in the middle of it, and a full disk.
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "collector/collector_fixture.h"
#include "log_files.h"
#include "minute_merge.h"
#include "process_wide_failures.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::Collector;
using testing::eventually;
using testing::sendDatagram;

// A one-row line that carries its sequence number as its length.
std::string numberedLine(int sequence) {
  return "ACCEPT SRC=192.168.1.10 DST=10.0.0.1 PROTO=TCP SPT=520 DPT=80 MARK=0x100000000 DIR=in LEN=" +
         std::to_string(sequence) + " ";
}

// Sends numbered lines, about 5000 a second, until `enough` holds (checked
// every 50 lines) or `limit` lines are sent; returns the count sent.
template <typename Enough>
int sendNumbered(std::uint16_t port, int first, int limit, Enough enough) {
  int sequence = first;
  for (; sequence < first + limit; ++sequence) {
    sendDatagram("127.0.0.1", port, numberedLine(sequence));
    if (sequence % 50 == 49) {
      std::this_thread::sleep_for(10ms);
      if (enough()) {
        ++sequence;
        break;
      }
    }
  }
  return sequence - first;
}

std::string scalarText(const std::filesystem::path& file, const std::string& select) {
  const testing::FileSnapshot snapshot(file);
  DbConnection connection(snapshot.file());
  DbQuery query(connection);
  query.addSqlLine(select);
  query.open();
  return query.fieldAsText("v");
}

bool indexed(const std::filesystem::path& file) {
  return scalarText(file, "Select count(*) as v from sqlite_master where name = 'logdbtblINDEX1'") == "1";
}

TEST_F(Collector, AMinuteBoundaryUnderLoadLeavesEveryRowInItsArrivalMinute) {
  const std::string before = "200406301405.ldt", after = "200406301406.ldt";
  start("@2004-06-30 14:05:57");
  ASSERT_TRUE(listeningOn(port_));
  const auto client = logRoot_ / "127.0.0.1";
  sendDatagram("127.0.0.9", port_, "a sender without a client directory");
  int sent = sendNumbered(port_, 0, 100000, [&] { return std::filesystem::exists(client / after); });
  sent += sendNumbered(port_, sent, 1000, [] { return false; });
  ASSERT_TRUE(std::filesystem::exists(client / before)) << "the stream began before the boundary";
  ASSERT_TRUE(eventually([&] { return rows("127.0.0.1", "", before) + rows("127.0.0.1", "", after) == sent; }, 30s))
      << "every line is stored: " << sent << " sent, " << rows("127.0.0.1", "", before) << " + "
      << rows("127.0.0.1", "", after) << " stored; " << journal();
  EXPECT_EQ(rows("127.0.0.1", "where recm <> '05'", before), 0);
  EXPECT_EQ(rows("127.0.0.1", "where recm <> '06'", after), 0);
  // Lines arrive in the order sent, so the boundary splits the sequence once.
  EXPECT_LT(std::stoll(scalarText(client / before, "Select max(mlen) as v from logdbtbl")),
            std::stoll(scalarText(client / after, "Select min(mlen) as v from logdbtbl")));
  // A finished minute gets its index while the next one is still appended to.
  EXPECT_TRUE(eventually([&] { return indexed(client / before); }, 10s));
  EXPECT_FALSE(indexed(client / after));
  stop();
  EXPECT_FALSE(indexed(client / after)) << "a stop leaves the minute in hand without its index";
  EXPECT_EQ(rows("127.0.0.1", "", before) + rows("127.0.0.1", "", after), sent) << "and every row in its log";
  EXPECT_EQ(journalLines("minute 200406301405: "), 1) << "the counts of a minute with an error, once: " << journal();
}

// A disk that makes every sync wait, and a kill soon after a minute began:
// the rows of the new minute went into the commit log like any others, so
// once the next start has stored them the kill has taken along only what
// arrived in the last moment, never the whole minute so far.
TEST_F(Collector, AKillRightAfterAMinuteBoundaryOnASlowDiskLosesOnlyTheLastMoment) {
  using Clock = std::chrono::steady_clock;
  const std::string before = "200406301405.ldt", after = "200406301406.ldt";
  start("@2004-06-30 14:05:58", {{"LD_PRELOAD", QV_SLOW_DISK_SYNC_PATH}, {"QV_SLOW_SYNC_MS", "400"}});
  ASSERT_TRUE(listeningOn(port_));
  const auto client = logRoot_ / "127.0.0.1";
  std::vector<Clock::time_point> sentAt;
  std::optional<Clock::time_point> boundarySeen;
  while (!boundarySeen || Clock::now() - *boundarySeen < 700ms) {
    ASSERT_LT(sentAt.size(), 100000u) << "the minute file of 14:06 never appeared";
    sendDatagram("127.0.0.1", port_, numberedLine(static_cast<int>(sentAt.size())));
    sentAt.push_back(Clock::now());
    if (sentAt.size() % 50 == 0) {
      std::this_thread::sleep_for(10ms);
      if (!boundarySeen && std::filesystem::exists(client / after)) boundarySeen = Clock::now();
    }
  }
  collector_->signal(SIGKILL);
  const auto killedAt = Clock::now();
  collector_->waitForExit(5s);
  start("@2004-06-30 14:06:05");
  ASSERT_TRUE(listeningOn(port_)) << journal();
  stop();

  // Everything sent a good while before the kill: far more than the commit
  // delay, far less than the time the disk takes for a single sync.
  const auto committed = static_cast<std::int64_t>(
      std::upper_bound(sentAt.begin(), sentAt.end(), killedAt - 300ms) - sentAt.begin());
  const std::int64_t inBefore = rows("127.0.0.1", "", before), inAfter = rows("127.0.0.1", "", after);
  EXPECT_GE(inBefore + inAfter, committed) << inBefore << " + " << inAfter << " rows stored of " << sentAt.size()
                                           << " lines sent; " << journal();
  EXPECT_GT(inAfter, 0) << "the rows of the new minute so far were committed";
  const std::string linesBefore = std::to_string(inBefore);
  EXPECT_EQ(scalarText(client / after, "Select (min(mlen) - " + linesBefore + ") || ' ' || (max(mlen) + 1 - count(*) - " +
                                           linesBefore + ") as v from logdbtbl"),
            "0 0")
      << "the new minute holds the lines right after the old one's, without a gap";
}

// What a collector killed while it created a minute file left behind.
TEST_F(Collector, RemovesTheFilesItsKilledPredecessorWasCreatingAtStart) {
  const pid_t predecessor = fork();
  if (predecessor == 0) _exit(0);
  waitpid(predecessor, nullptr, 0);
  const auto client = logRoot_ / "127.0.0.1";
  const std::string building = ".200406301404.ldt.new-" + std::to_string(predecessor) + "-7";
  for (const char* side : {"", "-journal", "-wal", "-shm"}) std::ofstream(client / (building + side)) << "x";
  const std::string anotherCreators = ".200406301404.ldt.new-" + std::to_string(getpid()) + "-0";
  std::ofstream(client / anotherCreators) << "x";
  start();
  ASSERT_TRUE(listeningOn(port_));
  sendDatagram("127.0.0.1", port_, testing::kOneRowLine);
  ASSERT_TRUE(rowsBecome("127.0.0.1", 1));
  stop();
  EXPECT_EQ(entries(client), (std::set<std::string>{anotherCreators, testing::kMinuteFile}));
}

TEST_F(Collector, KillNineUnderLoadKeepsASoundFileAndTheNextStartStoresWhatTheLogHeld) {
  start();
  ASSERT_TRUE(listeningOn(port_));
  const int committed = sendNumbered(port_, 0, 1000, [] { return false; });
  ASSERT_TRUE(rowsBecome("127.0.0.1", committed)) << "rows are committed while the stream goes on";
  const int more = sendNumbered(port_, committed, 3000, [] { return false; });
  collector_->signal(SIGKILL);
  collector_->waitForExit(5s);

  const auto file = logRoot_ / "127.0.0.1" / testing::kMinuteFile;
  EXPECT_EQ(scalarText(file, "Select integrity_check as v from pragma_integrity_check"), "ok");
  const auto stored = rows("127.0.0.1");
  EXPECT_GE(stored, committed);
  EXPECT_LE(stored, committed + more);
  // What was stored is a prefix of the stream: nothing in the middle is missing.
  EXPECT_EQ(scalarText(file, "Select max(mlen) + 1 - count(*) as v from logdbtbl"), "0");

  // A copy is what the merger finds if the collector stays down: the file has
  // no index yet and sums all the same.
  const auto copy = dir_ / "200406301405.ldt";
  std::filesystem::copy_file(file, copy);
  if (std::filesystem::exists(file.string() + "-wal")) std::filesystem::copy_file(file.string() + "-wal", copy.string() + "-wal");
  EXPECT_FALSE(indexed(copy));
  DbConnection day;
  CreateLogDatabase(dir_ / "20040630.xxx", LogFileKind::Day, day);
  ASSERT_EQ(mergeMinuteFile(copy, day).result, MinuteMergeResult::Merged);
  EXPECT_EQ(scalarText(dir_ / "20040630.xxx", "Select sum(mlen) || ' ' || sum(mtimes) as v from logdbtbl"),
            std::to_string((stored - 1) * stored / 2) + " " + std::to_string(stored));

  // The next start stores what the log held before it listens, each row once.
  start();
  ASSERT_TRUE(listeningOn(port_)) << journal();
  const auto replayed = rows("127.0.0.1");
  EXPECT_GT(replayed, stored) << journal();
  EXPECT_LE(replayed, committed + more);
  EXPECT_EQ(scalarText(file, "Select (count(*) - count(distinct mlen)) || ' ' || (max(mlen) + 1 - count(*)) as v "
                             "from logdbtbl"),
            "0 0")
      << "every row once, a prefix of the stream";
  EXPECT_EQ(journalLines("minute files from the commit log an unclean stop left"), 1) << journal();
  sendDatagram("127.0.0.1", port_, numberedLine(100000));
  EXPECT_TRUE(rowsBecome("127.0.0.1", replayed + 1)) << "the file left behind takes rows again";
  stop();
  EXPECT_EQ(rows("127.0.0.1"), replayed + 1);
}

// A stop with many clients sending waits for the disk once, not once per
// file: it leaves each client's file of the minute in hand without its index,
// with every row in its log. The merger sums such a file, and a collector
// started again in the same minute goes on in it and indexes it once the
// minute has passed.
TEST_F(Collector, AStopLeavesEveryClientsRowsInItsLogForTheMergerAndTheNextStartIndexesTheFile) {
  constexpr int kClients = 40, kLinesEach = 25;
  auto address = [](int client) { return "127.0.0." + std::to_string(client); };
  for (int client = 2; client <= kClients; ++client) std::filesystem::create_directories(logRoot_ / address(client));
  start("@2004-06-30 14:05:50");
  ASSERT_TRUE(listeningOn(port_));
  for (int line = 0; line < kLinesEach; ++line) {
    for (int client = 1; client <= kClients; ++client) sendDatagram(address(client), port_, numberedLine(line));
  }
  ASSERT_TRUE(eventually([&] { return rows(address(kClients)) == kLinesEach; }, 10s)) << journal();
  stop();
  EXPECT_EQ(journal(), "");
  for (int client = 1; client <= kClients; ++client) {
    // Looked at first: a reader closing the file last folds the log in.
    const auto file = logRoot_ / address(client) / testing::kMinuteFile;
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal")) << file;
    EXPECT_EQ(rows(address(client)), kLinesEach) << file;
    EXPECT_FALSE(indexed(file)) << file;
  }

  const auto merged = logRoot_ / address(kClients) / testing::kMinuteFile;
  DbConnection day;
  CreateLogDatabase(dir_ / "20040630.xxx", LogFileKind::Day, day);
  ASSERT_EQ(mergeMinuteFile(merged, day).result, MinuteMergeResult::Merged);
  EXPECT_EQ(scalarText(dir_ / "20040630.xxx", "Select sum(mlen) || ' ' || sum(mtimes) as v from logdbtbl"),
            std::to_string((kLinesEach - 1) * kLinesEach / 2) + " " + std::to_string(kLinesEach));
  EXPECT_FALSE(std::filesystem::exists(merged)) << "the merged file is removed";

  start("@2004-06-30 14:05:58");
  ASSERT_TRUE(listeningOn(port_)) << journal();
  sendDatagram(address(1), port_, numberedLine(kLinesEach));
  ASSERT_TRUE(rowsBecome(address(1), kLinesEach + 1)) << "the file left behind takes rows again";
  const auto file = logRoot_ / address(1) / testing::kMinuteFile;
  // A datagram of the next minute, from any client, closes the passed minute's file.
  ASSERT_TRUE(eventually([&] {
    sendDatagram(address(2), port_, numberedLine(0));
    return indexed(file);
  }, 15s)) << journal();
  EXPECT_EQ(rows(address(1)), kLinesEach + 1);
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal")) << "the index comes with the log folded in";
  stop();
}

// Whether the client's minute file holds each line of a numbered stream once,
// without a gap: "<rows> <rows twice> <lines missing before the last>".
std::string onceEach(const std::filesystem::path& file) {
  return scalarText(file, "Select count(*) || ' ' || (count(*) - count(distinct mlen)) || ' ' || "
                          "coalesce(max(mlen) + 1 - count(distinct mlen), 0) as v from logdbtbl");
}

// Starts the collector with the crash shim set to end it after a given file
// operation.
class CollectorCrashes : public Collector {
 protected:
  // Waits until it crashed or listens; returns whether it listens.
  bool startCrashingAfter(int operation) {
    start("@2004-06-30 14:05:10",
          {{"LD_PRELOAD", QV_CRASH_SHIM_PATH}, {"QV_CRASH_AFTER_FILE_OPERATION", std::to_string(operation)}});
    eventually([&] { return !collector_->running() || testing::udpPortTaken(port_); }, 10s);
    return collector_->running();
  }
  // A start without the shim and a stop: whatever the crash left is stored.
  void recover() {
    start();
    ASSERT_TRUE(listeningOn(port_)) << journal();
    stop();
  }
  void replaceLogRootWith(const std::filesystem::path& copy) {
    std::filesystem::remove_all(logRoot_);
    std::filesystem::copy(copy, logRoot_, std::filesystem::copy_options::recursive);
  }
};

// A crash at every file operation of a start that replays the commit log
// (rows stored in an existing file and in one created again, files marked
// with the segment, the next segment begun and the old one removed): the
// start after it stores each row the log held exactly once.
TEST_F(CollectorCrashes, AtAnyStepOfTheReplayTheNextStartStillStoresEachLoggedRowOnce) {
  constexpr int kLines = 300;
  const std::string other = "127.0.0.2";
  std::filesystem::create_directories(logRoot_ / other);
  start();
  ASSERT_TRUE(listeningOn(port_));
  for (int line = 0; line < kLines; ++line) {
    sendDatagram("127.0.0.1", port_, numberedLine(line));
    sendDatagram(other, port_, numberedLine(line));
  }
  // Far longer than a commit group, far shorter than a batch of the files.
  std::this_thread::sleep_for(500ms);
  collector_->signal(SIGKILL);
  collector_->waitForExit(5s);
  // Gone before its minute's turn at the merger: the replay creates it again.
  std::filesystem::remove(logRoot_ / other / testing::kMinuteFile);
  const auto crashed = dir_ / "crashed";
  std::filesystem::copy(logRoot_, crashed, std::filesystem::copy_options::recursive);

  const std::string expected = std::to_string(kLines) + " 0 0";
  bool startedWhole = false;
  for (int operation = 1; operation <= 400 && !startedWhole; ++operation) {
    replaceLogRootWith(crashed);
    startedWhole = startCrashingAfter(operation);
    if (startedWhole) {
      collector_->signal(SIGTERM);
      collector_->waitForExit(30s);
    }
    recover();
    ASSERT_EQ(onceEach(logRoot_ / "127.0.0.1" / testing::kMinuteFile), expected)
        << "crash after file operation " << operation << "; " << journal();
    ASSERT_EQ(onceEach(logRoot_ / other / testing::kMinuteFile), expected)
        << "crash after file operation " << operation << "; " << journal();
  }
  EXPECT_TRUE(startedWhole) << "some crash point came after the replay";
}

// A crash at file operations while three clients stream in (the log's group
// writes, the files' batched commits, the next segment begun and the old one
// removed): the next start stores each logged row once, and what is lost is
// only the end of each client's stream.
TEST_F(CollectorCrashes, WhileStoringTheNextStartLeavesEachRowOnceAndNoGap) {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::string> clients = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
  // The points spread over the first three seconds of the stream, across
  // the first batch of the files (MinuteFileBatches); most operations are the
  // queue's wake-ups.
  for (int operation = 500; operation <= 6500; operation += 500) {
    std::filesystem::remove_all(logRoot_);
    for (const auto& client : clients) std::filesystem::create_directories(logRoot_ / client);
    if (!startCrashingAfter(operation)) {
      recover();
      continue;
    }
    const auto until = Clock::now() + 3s;
    for (int line = 0; collector_->running() && Clock::now() < until && line < 30000; ++line) {
      for (const auto& client : clients) sendDatagram(client, port_, numberedLine(line));
      if (line % 20 == 19) std::this_thread::sleep_for(10ms);
    }
    collector_->signal(SIGKILL);
    collector_->waitForExit(5s);
    recover();
    for (const auto& client : clients) {
      const auto file = logRoot_ / client / testing::kMinuteFile;
      if (!std::filesystem::exists(file)) continue;
      const std::string counts = onceEach(file);
      EXPECT_THAT(counts, ::testing::EndsWith(" 0 0")) << client << " after crash point " << operation << "; " << journal();
    }
  }
}

// A minute file gone after a crash: created again while the merger cannot
// have taken its minute, given up (and said once) once it may have, since
// the merger removes a file it has merged and the rows would count twice.
TEST_F(Collector, AMissingMinuteFileIsCreatedAgainOnlyBeforeTheMergerMayHaveTakenItsMinute) {
  struct Case {
    const char* restartAt;
    bool createdAgain;
  };
  for (const Case& c : {Case{"@2004-06-30 14:06:30", true}, Case{"@2004-06-30 14:07:30", false}}) {
    std::filesystem::remove_all(logRoot_);
    std::filesystem::create_directories(logRoot_ / "127.0.0.1");
    std::filesystem::create_directories(logRoot_ / "127.0.0.2");
    std::filesystem::remove(journalFile_);
    start();
    ASSERT_TRUE(listeningOn(port_));
    for (int line = 0; line < 50; ++line) {
      sendDatagram("127.0.0.1", port_, numberedLine(line));
      sendDatagram("127.0.0.2", port_, numberedLine(line));
    }
    std::this_thread::sleep_for(500ms);
    collector_->signal(SIGKILL);
    collector_->waitForExit(5s);
    std::filesystem::remove(logRoot_ / "127.0.0.2" / testing::kMinuteFile);

    start(c.restartAt);
    ASSERT_TRUE(listeningOn(port_)) << journal();
    stop();
    EXPECT_EQ(rows("127.0.0.1"), 50) << c.restartAt << ": a file still there takes its rows at any time";
    EXPECT_EQ(rows("127.0.0.2"), c.createdAgain ? 50 : -1) << c.restartAt << "; " << journal();
    EXPECT_EQ(journalLines("gave up 50 rows of 1 minute files from the commit log"), c.createdAgain ? 0 : 1)
        << c.restartAt << "; " << journal();
  }
}

// A log root on a small tmpfs, filled up. Needs the right to mount.
class CollectorOnAFullDisk : public Collector {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(logRoot_);
    if (::mount("tmpfs", logRoot_.c_str(), "tmpfs", 0, "size=4m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): the full-disk test is skipped";
    }
    mounted_ = true;
    Collector::SetUp();
  }
  void TearDown() override {
    collector_.reset();
    if (mounted_) ::umount2(logRoot_.c_str(), MNT_DETACH);
    Collector::TearDown();
  }
  // Fills the file system to the last byte.
  void fill() {
    std::ofstream filler(logRoot_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();
  }
  bool mounted_ = false;
};

// A full disk fails every client at once: one journal line for the disk,
// not one per client, and one when it is over, naming how many it hit.
TEST_F(CollectorOnAFullDisk, ReportsOnceBacksOffAndStoresAgainWhenSpaceIsFreed) {
  std::filesystem::create_directories(logRoot_ / "127.0.0.2");
  fill();
  start();
  ASSERT_TRUE(listeningOn(port_));
  sendNumbered(port_, 0, 500, [] { return false; });
  for (int i = 0; i < 5; ++i) sendDatagram("127.0.0.2", port_, numberedLine(i));
  const std::string full = "cannot write minute files in " + logRoot_.string() + ": the disk is full (first for client ";
  ASSERT_TRUE(eventually([&] { return journalLines(full) == 1; })) << journal();
  // The line comes with the first failure; the second client's datagrams
  // still wait behind the first one's in the collector's queue, and must meet
  // the full disk too before it is freed.
  std::this_thread::sleep_for(2s);

  std::filesystem::remove(logRoot_ / "filler");
  ASSERT_TRUE(eventually([&] {
    sendDatagram("127.0.0.1", port_, numberedLine(1));
    return rows("127.0.0.1") > 0;
  })) << "stores again without a restart";
  const std::string over = "minute files in " + logRoot_.string() + " can be written again (the disk is full); it hit 2 clients";
  EXPECT_TRUE(eventually(
      [&] {
        sendDatagram("127.0.0.1", port_, numberedLine(2));
        return journalLines(over) == 1;
      },
      ProcessWideFailures::kQuietTime + 10s))
      << journal();
  stop();
  EXPECT_EQ(journalLines(full), 1) << journal();
  EXPECT_EQ(journalLines("the disk is full"), 2) << journal();
  EXPECT_EQ(journalLines("minute files of client"), 0) << journal();
}

}  // namespace
}  // namespace qv
