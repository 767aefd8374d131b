// Merging one minute file into a day file: real SQLite files in a temporary
// client directory.
#include "minute_merge.h"

#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "address_text.h"
#include "db/db_error.h"
#include "db/query.h"
#include "log_files.h"
#include "support/narrow_files.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using testing::flowRow;
using testing::readRows;
using testing::TrafficRow;
using testing::writeMinuteFile;

class MinuteMerge : public ::testing::Test {
 protected:
  MinuteMerge() { CreateLogDatabase(dayFile_, LogFileKind::Day, day_); }

  MinuteMergeOutcome merge(const std::filesystem::path& minuteFile) { return mergeMinuteFile(minuteFile, day_); }

  testing::TempDir dir_;
  std::filesystem::path minuteFile_ = dir_ / "200406301400.ldt";
  std::filesystem::path dayFile_ = dir_ / "20040630.xxx";
  DbConnection day_;
};

TEST_F(MinuteMerge, RowsThatDifferOnlyInTheirCountsBecomeOneDayRowWithTheSums) {
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", 60, 1), flowRow("192.168.1.10", 1500, 2),
                                flowRow("192.168.1.10", 40, 3), flowRow("192.168.1.11", 100, 1),
                                // Same flow one minute later: a key of its own.
                                flowRow("192.168.1.10", 7, 1, "in", "01")});
  const MinuteMergeOutcome outcome = merge(minuteFile_);

  EXPECT_EQ(outcome.result, MinuteMergeResult::Merged);
  EXPECT_EQ(outcome.dayRows, 3);
  EXPECT_EQ(outcome.rejectedRows, 0);
  EXPECT_EQ(readRows(dayFile_), (std::vector<TrafficRow>{flowRow("192.168.1.10", 1600, 6),
                                                         flowRow("192.168.1.11", 100, 1),
                                                         flowRow("192.168.1.10", 7, 1, "in", "01")}));
  for (const std::string& name : dir_.entries()) {
    EXPECT_TRUE(name.starts_with("20040630.xxx")) << name << " is left of the minute file";
  }
}

TEST_F(MinuteMerge, KeyTextsAreStoredWithoutSurroundingBlanksAndControls) {
  TrafficRow padded = flowRow("192.168.1.10", 60);
  padded.key[3] = "192.168.1.10    ";
  padded.key[5] = "\tTCP\r";
  padded.key[8] = " in";
  TrafficRow plain = flowRow("192.168.1.10", 40);
  writeMinuteFile(minuteFile_, {padded, plain});
  merge(minuteFile_);

  // Trailing blanks do not count in grouping; leading ones and controls form
  // a key of their own, which is trimmed to the same text on the way in.
  const auto rows = readRows(dayFile_);
  ASSERT_EQ(rows.size(), 2u);
  for (const TrafficRow& row : rows) {
    EXPECT_EQ(row.key, flowRow("192.168.1.10", 0).key);
  }
  EXPECT_EQ(rows[0].mlen.value() + rows[1].mlen.value(), 100);
}

TEST_F(MinuteMerge, SumsBeyondThirtyTwoBitsAreKept) {
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", INT_MAX, INT_MAX), flowRow("192.168.1.10", INT_MAX, 1),
                                flowRow("192.168.1.10", 2, 1)});
  merge(minuteFile_);
  EXPECT_EQ(readRows(dayFile_), (std::vector<TrafficRow>{flowRow("192.168.1.10", 4294967296LL, 2147483649LL)}));
}

TEST_F(MinuteMerge, AMinuteWithoutRowsAddsNothingAndIsRemoved) {
  writeMinuteFile(minuteFile_, {});
  const MinuteMergeOutcome outcome = merge(minuteFile_);
  EXPECT_EQ(outcome.result, MinuteMergeResult::Merged);
  EXPECT_TRUE(readRows(dayFile_).empty());
  EXPECT_FALSE(std::filesystem::exists(minuteFile_));
}

TEST_F(MinuteMerge, AMissingMinuteFileIsNoError) {
  EXPECT_EQ(merge(minuteFile_).result, MinuteMergeResult::Missing);
  EXPECT_TRUE(readRows(dayFile_).empty());
}

TEST_F(MinuteMerge, ARowTooWideForTheDayFileIsLeftOutAndCountedWithoutCostingTheOthers) {
  // `dir` takes five characters in a minute file and three in a day file.
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", 60), flowRow("192.168.1.11", 70, 1, "inout"),
                                flowRow("192.168.1.12", 80, 1, "out")});
  const MinuteMergeOutcome outcome = merge(minuteFile_);

  EXPECT_EQ(outcome.result, MinuteMergeResult::Merged);
  EXPECT_EQ(outcome.dayRows, 2);
  EXPECT_EQ(outcome.rejectedRows, 1);
  EXPECT_EQ(readRows(dayFile_),
            (std::vector<TrafficRow>{flowRow("192.168.1.10", 60), flowRow("192.168.1.12", 80, 1, "out")}));
  EXPECT_FALSE(std::filesystem::exists(minuteFile_));
}

TEST_F(MinuteMerge, AMinuteCommittedButNotRemovedIsNeverCountedTwice) {
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", 60), flowRow("192.168.1.10", 40)});
  // The state a crash between the day file's commit and the removal leaves:
  // the minute file as it was when the merge read it.
  {
    DbConnection minute(minuteFile_);
    minuteMergeTicket(minute);
  }
  const auto copy = dir_ / "copy";
  std::filesystem::copy_file(minuteFile_, copy);
  ASSERT_EQ(merge(minuteFile_).result, MinuteMergeResult::Merged);
  std::filesystem::copy_file(copy, minuteFile_);

  EXPECT_EQ(merge(minuteFile_).result, MinuteMergeResult::AlreadyMerged);
  EXPECT_EQ(readRows(dayFile_), (std::vector<TrafficRow>{flowRow("192.168.1.10", 100, 2)}));
  EXPECT_FALSE(std::filesystem::exists(minuteFile_));
}

TEST_F(MinuteMerge, ANewMinuteFileOfAnAlreadyMergedNameIsMergedAgain) {
  // A clock set back (or a repeated hour) brings a minute's name back with new rows.
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", 60)});
  merge(minuteFile_);
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", 40)});
  EXPECT_EQ(merge(minuteFile_).result, MinuteMergeResult::Merged);
  EXPECT_EQ(readRows(dayFile_), (std::vector<TrafficRow>{flowRow("192.168.1.10", 40), flowRow("192.168.1.10", 60)}));
}

TEST_F(MinuteMerge, AFileThatIsNoMinuteFileIsSetAsideOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"text", [](const auto& file) { std::ofstream(file) << "this is not a database, just some text of a file"; }},
      {"database without the traffic table",
       [](const auto& file) {
         createDatabaseFile(file);
         DbConnection(file).execute("Create TABLE other (x integer)");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(minuteFile_);
    const MinuteMergeOutcome outcome = merge(minuteFile_);
    EXPECT_EQ(outcome.result, MinuteMergeResult::SetAside);
    EXPECT_FALSE(outcome.problem.empty());
    EXPECT_FALSE(std::filesystem::exists(minuteFile_));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "200406301400.ldt.bad"));
    EXPECT_TRUE(readRows(dayFile_).empty());
    std::filesystem::remove(dir_ / "200406301400.ldt.bad");
  }
}

TEST_F(MinuteMerge, ADayFileThatFailsCommitsNothingAndKeepsTheMinuteFile) {
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", 60)});
  day_.execute("Drop TABLE logdbtbl");
  EXPECT_THROW(merge(minuteFile_), DbError);
  EXPECT_TRUE(std::filesystem::exists(minuteFile_));

  // Once the day file is sound again the same minute merges, once.
  day_.execute(createLogTableStatement(LogFileKind::Day));
  EXPECT_EQ(merge(minuteFile_).result, MinuteMergeResult::Merged);
  EXPECT_EQ(readRows(dayFile_), (std::vector<TrafficRow>{flowRow("192.168.1.10", 60)}));
}

TEST_F(MinuteMerge, TwoMergesIntoOneDayFileAtOnceWhileAReportReadsIt) {
  constexpr int kRowsPerMinute = 3000;
  std::vector<TrafficRow> rows;
  for (int i = 0; i < kRowsPerMinute; ++i) rows.push_back(flowRow("192.168.1." + std::to_string(i % 250), 10));
  const auto otherMinute = dir_ / "200406301401.ldt";
  writeMinuteFile(minuteFile_, rows);
  writeMinuteFile(otherMinute, rows);

  DbConnection report(dayFile_);
  report.execute("BEGIN");
  report.execute("Select count(*) from logdbtbl");  // holds a read snapshot open

  DbConnection otherDay(dayFile_);
  MinuteMergeOutcome first, second;
  std::thread a([&] { first = mergeMinuteFile(minuteFile_, day_); });
  std::thread b([&] { second = mergeMinuteFile(otherMinute, otherDay); });
  a.join();
  b.join();
  report.execute("COMMIT");

  EXPECT_EQ(first.result, MinuteMergeResult::Merged);
  EXPECT_EQ(second.result, MinuteMergeResult::Merged);
  const auto merged = readRows(dayFile_);
  ASSERT_EQ(merged.size(), 500u);
  for (const TrafficRow& row : merged) EXPECT_EQ(row.mlen, 10 * kRowsPerMinute / 250);
}

// The minute of the upgrade leaves a minute file with the narrow address
// columns; the next one has the wide ones. Both go into one day, and the
// report sums take the wide addresses as the rows do.
TEST_F(MinuteMerge, ANarrowMinuteFileOfBeforeAndAWideOneOfAfterMergeIntoOneDay) {
  const std::string widest = "2a00:1450:4001:c80b:1234:5678:9abc:200e";
  TrafficRow accepted = flowRow("192.168.1.10", 60, 1, "out");
  accepted.key[2] = "ACCEPT";
  TrafficRow wide = accepted;
  wide.key[3] = widest;
  wide.mlen = 1200;
  wide.key[1] = "01";
  testing::writeNarrowMinuteFile(minuteFile_, {accepted, accepted});
  const auto wideMinute = dir_ / "200406301401.ldt";
  writeMinuteFile(wideMinute, {wide, flowRow("2001:db8::1", 5, 1, "in", "01")});

  EXPECT_EQ(merge(minuteFile_).dayRows, 1);
  const MinuteMergeOutcome outcome = merge(wideMinute);
  EXPECT_EQ(outcome.dayRows, 2);
  EXPECT_EQ(outcome.rejectedRows, 0);
  TrafficRow twice = accepted;
  twice.mlen = 120;
  twice.mtimes = 2;
  EXPECT_EQ(readRows(dayFile_),
            (std::vector<TrafficRow>{twice, flowRow("2001:db8::1", 5, 1, "in", "01"), wide}));

  DbQuery sums(day_);
  sums.addSqlLine("Select localip, mlen from sumlocalremote where dir = 'out' order by mlen");
  sums.open();
  EXPECT_EQ(sums.fieldAsText("localip"), "192.168.1.10" + std::string(kAddressTextWidth - 12, ' '));
  EXPECT_EQ(sums.fieldAsInteger("mlen"), 120);
  sums.next();
  EXPECT_EQ(sums.fieldAsText("localip"), widest);
  EXPECT_EQ(sums.fieldAsInteger("mlen"), 1200);
}

TEST(TrimBlanksAndControls, RemovesEveryCharacterUpToTheBlankOnBothEnds) {
  EXPECT_EQ(trimBlanksAndControls("  TCP  "), "TCP");
  EXPECT_EQ(trimBlanksAndControls(std::string_view("\0\x01\t in\x1f \n", 9)), "in");
  EXPECT_EQ(trimBlanksAndControls("a b"), "a b");
  EXPECT_EQ(trimBlanksAndControls("   "), "");
  EXPECT_EQ(trimBlanksAndControls("\x7f" "x\xa0"), "\x7f" "x\xa0");
}

}  // namespace
}  // namespace qv
