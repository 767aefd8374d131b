// The start's replay of the commit log, in process: each reason a logged row
// is not stored gets its own journal line, and a segment is kept for the next
// start while it holds rows some file may still lack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "client_minute_files.h"
#include "collector/collector_fixture.h"
#include "log_files.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::rowsInMinuteFile;
using testing::TempDir;
using testing::kMinuteFile;
using testing::kOneRowLine;

constexpr int kRowsEach = 10;

std::set<std::string> entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Makes `file` immutable (no one may remove it) or not again; false where
// the file system or the rights do not allow it.
bool setImmutable(const std::filesystem::path& file, bool immutable) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  int flags = 0;
  bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(descriptor);
  return done;
}

class CommitLogReplayAtStart : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* client : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
      std::filesystem::create_directories(logRoot_ / client);
    }
    files_.setLogRoot(logRoot_.string());
  }
  void TearDown() override { files_.closeAll(); }

  // Writes segment `number` with kRowsEach one-row datagrams of each client
  // in the minute 14:05, as a collector killed in it leaves it.
  void writeSegment(std::int32_t number, const std::vector<std::uint8_t>& clients) {
    CommitLog log;
    log.continueAfter({number - 1, {}}, true);
    ASSERT_EQ(log.startNext(folder_).beginFailure, "");
    for (const std::uint8_t client : clients) {
      for (int row = 0; row < kRowsEach; ++row) log.add(ipv4MappedSender({127, 0, 0, client}), arrival_, kOneRowLine);
    }
    ASSERT_EQ(log.writeGroup(), "");
    log.close();
  }
  std::filesystem::path minuteFile(const char* client) const { return logRoot_ / client / kMinuteFile; }
  void createMinuteFile(const char* client) {
    DbConnection connection;
    CreateLogDatabase(minuteFile(client), LogFileKind::Minute, connection);
  }
  std::vector<std::string> recover() {
    journal_.clear();
    for (const std::string& line : replayJournalLines(files_.recover(restart_))) journal_.push_back(line);
    return journal_;
  }

  TempDir dir_;
  std::filesystem::path logRoot_ = dir_ / "log";
  std::filesystem::path folder_ = CommitLog::folderOf(logRoot_);
  std::vector<std::string> journal_;
  CollectorCounters counters_;
  MinuteFileIndexer indexer_{[this](const std::string& line) { journal_.push_back(line); }};
  ClientMinuteFiles files_{counters_, [this](const std::string& line) { journal_.push_back(line); }, indexer_};
  LocalDateTime arrival_{2004, 6, 30, 14, 5, 10};
  // Late enough that the merger may have taken the minute of a file gone.
  SystemClock::time_point restart_ = fromLocalDateTime({2004, 6, 30, 14, 7, 40});
};

TEST_F(CommitLogReplayAtStart, SaysEachCauseApartAndKeepsTheSegmentsWhoseRowsItCouldNotStoreForTheNextStart) {
  // 127.0.0.1's file is there; 127.0.0.2's is gone after the merger's turn;
  // 127.0.0.3's is no database; segment 6 is a folder, which cannot be read.
  writeSegment(5, {1, 2, 3});
  createMinuteFile("127.0.0.1");
  std::ofstream(minuteFile("127.0.0.3")) << "not a database";
  std::filesystem::create_directory(folder_ / "6.seg");

  const std::vector<std::string> lines = recover();
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "stored 10 rows in 1 minute files from the commit log an unclean stop left");
  EXPECT_EQ(lines[1],
            "gave up 10 rows of 1 minute files from the commit log an unclean stop left: their files are gone and the "
            "merger may already have taken their minutes, so storing them again could count them twice");
  EXPECT_EQ(lines[2].rfind("cannot store 10 rows of 1 minute files from the commit log an unclean stop left: their "
                           "files cannot be written (",
                           0),
            0u)
      << lines[2];
  EXPECT_NE(lines[2].find("); their segments stay and the next start tries them again"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "cannot read the commit log segment " + (folder_ / "6.seg").string() +
                          " an unclean stop left (Is a directory); it stays and the next start tries it again");
  EXPECT_EQ(rowsInMinuteFile(minuteFile("127.0.0.1")), kRowsEach);
  EXPECT_FALSE(std::filesystem::exists(minuteFile("127.0.0.2")));
  EXPECT_EQ(entries(folder_), (std::set<std::string>{"5.seg", "6.seg", "7.seg"}))
      << "the two segments holding rows not stored stay beside the new one";
  files_.closeAll();

  // Both causes mended: the next start stores the rows it could not, and
  // none of those it stored before.
  std::filesystem::remove(minuteFile("127.0.0.3"));
  createMinuteFile("127.0.0.3");
  std::filesystem::remove(folder_ / "6.seg");
  writeSegment(6, {1});
  const std::vector<std::string> again = recover();
  EXPECT_EQ(rowsInMinuteFile(minuteFile("127.0.0.1")), 2 * kRowsEach) << "segment 5's rows once, segment 6's once";
  EXPECT_EQ(rowsInMinuteFile(minuteFile("127.0.0.3")), kRowsEach);
  ASSERT_EQ(again.size(), 2u) << ::testing::PrintToString(again);
  EXPECT_EQ(again[0], "stored 20 rows in 2 minute files from the commit log an unclean stop left");
  EXPECT_EQ(again[1].rfind("gave up 10 rows of 1 minute files", 0), 0u) << again[1];
  EXPECT_EQ(entries(folder_), std::set<std::string>{"9.seg"}) << "nothing is kept once every row is stored";
}

// A finished segment that cannot be removed holds nothing a file lacks: the
// journal says so once, and once again when a later one can be removed.
TEST_F(CommitLogReplayAtStart, AFinishedSegmentThatCannotBeRemovedIsSaidOnceUntilOneCanBe) {
  writeSegment(5, {1});
  createMinuteFile("127.0.0.1");
  if (!setImmutable(folder_ / "5.seg", true)) GTEST_SKIP() << "cannot make a file immutable here: skipped";
  const std::vector<std::string> lines = recover();
  setImmutable(folder_ / "5.seg", false);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "cannot remove a finished segment of the commit log in " + folder_.string() +
                          ": Operation not permitted; its rows are all in their minute files, but it takes disk space "
                          "until a start removes it");
  EXPECT_EQ(lines[1], "stored 10 rows in 1 minute files from the commit log an unclean stop left");
  EXPECT_EQ(entries(folder_), (std::set<std::string>{"5.seg", "6.seg"}));

  journal_.clear();
  files_.closeAll();
  EXPECT_EQ(journal_, std::vector<std::string>{"the commit log in " + folder_.string() + " can be cleared again"});
  EXPECT_EQ(entries(folder_), (std::set<std::string>{"5.seg", "7.seg"})) << "the start after removes segment 5";
}

}  // namespace
}  // namespace qv
