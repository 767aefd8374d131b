// Merging one minute file into a day file: real SQLite files in a temporary
// client directory.
#include "minute_merge.h"

#include <sys/stat.h>

#include <climits>
#include <functional>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "address_text.h"
#include "db/db_error.h"
#include "db/query.h"
#include "db/statement.h"
#include "local_time.h"
#include "log_files.h"
#include "report_sums.h"
#include "support/narrow_files.h"
#include "support/report_sums_text.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using testing::flowRow;
using testing::readRows;
using testing::TrafficRow;
using testing::writeMinuteFile;

// Each test gets a fresh temporary directory, with a day file created and opened in day_ and a
// minute file path for 14:00 of that same day.
class MinuteMerge : public ::testing::Test {
 protected:
  MinuteMerge() { CreateLogDatabase(dayFile_, LogFileKind::Day, day_); }

  // Every merge in these tests goes into the fixture's own open day connection.
  MinuteMergeOutcome merge(const std::filesystem::path& minuteFile) { return mergeMinuteFile(minuteFile, day_); }

  // dir_ must stay declared first, because the two paths below are built from it in declaration
  // order.
  testing::TempDir dir_;
  std::filesystem::path minuteFile_ = dir_ / "200406301400.ldt";
  std::filesystem::path dayFile_ = dir_ / "20040630.xxx";
  DbConnection day_;
};

// 60+1500+40 = 1600 bytes and 1+2+3 = 6 times give one row for .10. The .11 row and the
// minute-"01" row keep keys of their own, so there are 3 day rows.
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
  // After the merge, only files whose names begin with the day file's name may remain, so the
  // minute file must be gone.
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
  // The padded row and the plain one group apart, because the leading blank and controls differ,
  // but both are stored trimmed to the same key.
  ASSERT_EQ(rows.size(), 2u);
  for (const TrafficRow& row : rows) {
    EXPECT_EQ(row.key, flowRow("192.168.1.10", 0).key);
  }
  // The two rows split the lengths between them: 60 + 40 = 100.
  EXPECT_EQ(rows[0].mlen.value() + rows[1].mlen.value(), 100);
}

// INT_MAX + INT_MAX + 2 = 4294967296 bytes, and INT_MAX + 1 + 1 = 2147483649 times. Both would
// wrap in 32 bits.
TEST_F(MinuteMerge, SumsBeyondThirtyTwoBitsAreKept) {
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", INT_MAX, INT_MAX), flowRow("192.168.1.10", INT_MAX, 1),
                                flowRow("192.168.1.10", 2, 1)});
  merge(minuteFile_);
  EXPECT_EQ(readRows(dayFile_), (std::vector<TrafficRow>{flowRow("192.168.1.10", 4294967296LL, 2147483649LL)}));
}

// An empty minute still counts as Merged, so its file is removed rather than left to be retried.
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

// "inout" cannot fit the day file's three-character dir column. Only that row is dropped and
// counted in rejectedRows, and the minute file is still removed.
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

// The ticket is written into the minute file before the copy, so the restored copy carries the
// ticket the first merge used. The second merge must then report AlreadyMerged, add nothing and
// still remove the file.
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

// writeMinuteFile makes a fresh file without the earlier ticket, so it merges. The day then holds
// two rows for one key, one per merge, not a single sum of 100.
TEST_F(MinuteMerge, ANewMinuteFileOfAnAlreadyMergedNameIsMergedAgain) {
  // A clock set back (or a repeated hour) brings a minute's name back with new rows.
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", 60)});
  merge(minuteFile_);
  writeMinuteFile(minuteFile_, {flowRow("192.168.1.10", 40)});
  EXPECT_EQ(merge(minuteFile_).result, MinuteMergeResult::Merged);
  EXPECT_EQ(readRows(dayFile_), (std::vector<TrafficRow>{flowRow("192.168.1.10", 40), flowRow("192.168.1.10", 60)}));
}

// Each case ends by removing the .bad file, so the next case checks a fresh rename of its own.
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

// Dropping logdbtbl makes the merge throw DbError, and the minute file must survive so that no
// rows are lost.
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

// 3000 rows over 250 addresses give 12 rows of 10 per key, so each minute yields 250 day rows of
// 120. The two merges add their rows side by side, which gives 500 rows.
TEST_F(MinuteMerge, TwoMergesIntoOneDayFileAtOnceWhileAReportReadsIt) {
  constexpr int kRowsPerMinute = 3000;
  std::vector<TrafficRow> rows;
  for (int i = 0; i < kRowsPerMinute; ++i) rows.push_back(flowRow("192.168.1." + std::to_string(i % 250), 10));
  const auto otherMinute = dir_ / "200406301401.ldt";
  writeMinuteFile(minuteFile_, rows);
  writeMinuteFile(otherMinute, rows);

  DbConnection report(dayFile_);
  report.execute("BEGIN");
  // The open read transaction keeps a snapshot while both merges must still commit.
  report.execute("Select count(*) from logdbtbl");  // holds a read snapshot open

  // Each thread merges through a connection of its own onto the same day file.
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
  // Holds the full textual width of an IPv6 address, so the wide minute's row must still fit the
  // day file without rejection.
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

  // The two identical narrow rows merge into one day row with 120 bytes and 2 times.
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
  // The narrow row's 12-character address comes back blank-padded to kAddressTextWidth. The wide
  // one fits exactly, and ordering by mlen puts 120 before 1200.
  EXPECT_EQ(sums.fieldAsText("localip"), "192.168.1.10" + std::string(kAddressTextWidth - 12, ' '));
  EXPECT_EQ(sums.fieldAsInteger("mlen"), 120);
  sums.next();
  EXPECT_EQ(sums.fieldAsText("localip"), widest);
  EXPECT_EQ(sums.fieldAsInteger("mlen"), 1200);
}

// Accepted rows of one minute, in both directions, so that every report sum
// table gets keys; the same flows come back in later minutes.
std::vector<TrafficRow> acceptedMinute(int minute, int rows) {
  std::vector<TrafficRow> minuteRows;
  for (int i = 0; i < rows; ++i) {
    // Even rows run inward and odd rows outward. Every third row (i % 3 == 0) is UDP, and every
    // eleventh has a null mlen, so null lengths get summed too.
    const bool in = i % 2 == 0;
    const std::string local = "192.168.1." + std::to_string(i % 40);
    // The remote address depends on the minute, so later minutes bring some new keys as well as
    // repeated ones.
    const std::string remote = "10.0." + std::to_string(i % 7) + "." + std::to_string((i * 13 + minute) % 200);
    minuteRows.push_back({{"14", twoDigits(minute), "ACCEPT", in ? remote : local, in ? local : remote,
                           i % 3 ? "TCP" : "UDP", in ? "443" : std::to_string(40000 + i), in ? std::to_string(40000 + i) : "443",
                           in ? "in" : "out", std::to_string(1 + i % 2)},
                          i % 11 ? std::optional<std::int64_t>(100 + i + minute) : std::nullopt,
                          1});
  }
  return minuteRows;
}

// A minute file with a page part way through its rows overwritten: the
// engine finds the fault only once the merge has read rows before it.
void writeMinuteFileCorruptPartWay(const std::filesystem::path& file) {
  writeMinuteFile(file, acceptedMinute(3, 3000));
  const auto size = std::filesystem::file_size(file);
  std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
  // Rounds down to a multiple of 4096 about three quarters into the file. For example, 40960 bytes
  // gives 10 × 3 / 4 = 7, an offset of 28672.
  bytes.seekp(static_cast<std::streamoff>(size / 4096 * 3 / 4 * 4096));
  const std::string garbage(4096, '\xa5');
  bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

class SeveralMinuteMerge : public MinuteMerge {
 protected:
  // For example, minute(2) is 200406301402.ldt, in the same client directory as the day file.
  std::filesystem::path minute(int number) const { return dir_ / ("2004063014" + twoDigits(number) + ".ldt"); }

  // What the day file holds after merging `minutes` one by one into a day of its own.
  std::pair<std::vector<TrafficRow>, std::string> mergedOneByOne(const std::vector<std::vector<TrafficRow>>& minutes) {
    // The reference day lives in its own directory. Each minute is rewritten under one name and
    // merged alone, in order.
    testing::TempDir elsewhere;
    DbConnection day;
    CreateLogDatabase(elsewhere / "20040630.xxx", LogFileKind::Day, day);
    for (const auto& rows : minutes) {
      writeMinuteFile(elsewhere / "200406301400.ldt", rows);
      EXPECT_EQ(mergeMinuteFile(elsewhere / "200406301400.ldt", day).result, MinuteMergeResult::Merged);
    }
    return {readRows(elsewhere / "20040630.xxx"), testing::reportSumsOf(elsewhere / "20040630.xxx")};
  }
};

TEST_F(SeveralMinuteMerge, MinutesMergedAtOnceLeaveTheDayAsMergedOneByOneAndOneOddFileCostsTheOthersNothing) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;  // the middle file
    MinuteMergeResult result;
    bool counted;  // its rows are in the day
  };
  const auto good = acceptedMinute(1, 400);
  const auto middle = acceptedMinute(2, 300);
  const auto last = acceptedMinute(4, 500);
  const Case cases[] = {
      {"a minute like the others", [&](const auto& file) { writeMinuteFile(file, middle); },
       MinuteMergeResult::Merged, true},
      {"a minute merged before, left by a crash before its removal",
       [&](const auto& file) {
         writeMinuteFile(file, middle);
         const auto copy = file.string() + ".copy";
         {
           DbConnection minute(file);
           minuteMergeTicket(minute);
         }
         std::filesystem::copy_file(file, copy);
         // The middle rows enter the day here, before the batch, so this case counts them even
         // though the batch itself reports AlreadyMerged.
         ASSERT_EQ(merge(file).result, MinuteMergeResult::Merged);
         std::filesystem::rename(copy, file);
       },
       MinuteMergeResult::AlreadyMerged, true},
      {"no minute file at all", [](const auto&) {}, MinuteMergeResult::Missing, false},
      {"text", [](const auto& file) { std::ofstream(file) << "this is not a database, just some text of a file"; },
       MinuteMergeResult::SetAside, false},
      {"a database that turns out corrupt part way through its rows", writeMinuteFileCorruptPartWay,
       MinuteMergeResult::SetAside, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closing, emptying and recreating the day gives every case the same starting state.
    day_.close();
    for (const std::string& name : dir_.entries()) std::filesystem::remove(dir_ / name);
    CreateLogDatabase(dayFile_, LogFileKind::Day, day_);
    writeMinuteFile(minute(1), good);
    c.make(minute(2));
    writeMinuteFile(minute(4), last);

    // mergeMinuteFiles returns one outcome per file, in the order given.
    const std::vector<MinuteMergeOutcome> outcomes = mergeMinuteFiles({minute(1), minute(2), minute(4)}, day_);

    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].result, MinuteMergeResult::Merged);
    EXPECT_EQ(outcomes[1].result, c.result);
    EXPECT_EQ(outcomes[2].result, MinuteMergeResult::Merged);
    EXPECT_EQ(outcomes[0].dayRows, 400);
    // Only a middle file merged in this call reports day rows. An already-merged, missing or
    // set-aside file reports 0.
    EXPECT_EQ(outcomes[1].dayRows, c.result == MinuteMergeResult::Merged ? 300 : 0);
    EXPECT_EQ(outcomes[2].dayRows, 500);
    // The expected day merges just the minutes whose rows count, in order. Both the rows and the
    // report sums must match it.
    std::vector<std::vector<TrafficRow>> counted{good, last};
    if (c.counted) counted.insert(counted.begin() + 1, middle);
    const auto [rows, sums] = mergedOneByOne(counted);
    EXPECT_EQ(readRows(dayFile_), rows);
    EXPECT_EQ(testing::reportSumsOf(dayFile_), sums);
    for (int number : {1, 2, 4}) EXPECT_FALSE(std::filesystem::exists(minute(number))) << number;
    // Only a set-aside middle file leaves a .bad file behind.
    EXPECT_EQ(std::filesystem::exists(dir_ / "200406301402.ldt.bad"), c.result == MinuteMergeResult::SetAside);
  }
}

TEST_F(SeveralMinuteMerge, TheCorruptMinuteFileFailsOnlyAfterSomeOfItsRowsWereRead) {
  // Else the case above would not show that a file's rows are taken back.
  writeMinuteFileCorruptPartWay(minute(3));
  DbConnection minuteFile(minute(3));
  // Steps the same statement a merge uses to sum a minute file. This checks that rows come back
  // before the fault.
  const PreparedStatement sums = prepareSingleStatement(minuteFile.handle(), kMinuteSumStatement);
  int rows = 0;
  int result;
  while ((result = sqlite3_step(sums.get())) == SQLITE_ROW) ++rows;
  EXPECT_GT(rows, 0);
  // Masking with 0xff reduces an extended SQLite result code to its primary code.
  EXPECT_EQ(result & 0xff, SQLITE_CORRUPT);
}

TEST_F(SeveralMinuteMerge, AHeldFileEndsTheMergeAfterTheMinutesBeforeItAndLeavesTheRestUntouched) {
  writeMinuteFile(minute(1), acceptedMinute(1, 10));
  writeMinuteFile(minute(2), acceptedMinute(2, 10));
  writeMinuteFile(minute(3), acceptedMinute(3, 10));
  // As the collector holds a file it writes.
  DbConnection collector(minute(2));
  // In exclusive locking mode, the lock taken by a write is kept. The delete matches no row, yet
  // it still takes the write lock.
  collector.execute("PRAGMA locking_mode=EXCLUSIVE");
  collector.execute("Delete from logdbtbl where 0");

  const std::vector<MinuteMergeOutcome> outcomes = mergeMinuteFiles({minute(1), minute(2), minute(3)}, day_);

  // The batch stops at the held file, so minute 3 gets no outcome at all.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].result, MinuteMergeResult::Merged);
  EXPECT_EQ(outcomes[1].result, MinuteMergeResult::Held);
  EXPECT_EQ(readRows(dayFile_).size(), 10u);
  EXPECT_FALSE(std::filesystem::exists(minute(1)));
  EXPECT_TRUE(std::filesystem::exists(minute(2)));
  DbConnection untouched(minute(3));
  DbQuery ticket(untouched);
  // Minute 3 has no mergeticket table, which shows the merge never began on it.
  ticket.addSqlLine("Select count(*) as tables from sqlite_master where name = 'mergeticket'");
  ticket.open();
  EXPECT_EQ(ticket.fieldAsInteger("tables"), 0);
}

TEST_F(SeveralMinuteMerge, ADayFileThatFailsAtTheEndCommitsNoneOfTheMinutesAndKeepsEveryFile) {
  writeMinuteFile(minute(1), acceptedMinute(1, 10));
  writeMinuteFile(minute(2), acceptedMinute(2, 10));
  // The report sums are added last, after every minute's rows.
  {
    // Makes later merges keep report sums. The test's name and its comment say these are added
    // after every minute's rows.
    DbTransaction withSums(day_);
    ASSERT_TRUE(mergesKeepReportSums(day_));
    withSums.commit();
  }
  // Without sumlocal the final sums step fails. The whole batch must then roll back, leaving no
  // rows and keeping both minute files.
  day_.execute("Drop TABLE sumlocal");
  EXPECT_THROW(mergeMinuteFiles({minute(1), minute(2)}, day_), DbError);
  EXPECT_TRUE(readRows(dayFile_).empty());
  EXPECT_TRUE(std::filesystem::exists(minute(1)));
  EXPECT_TRUE(std::filesystem::exists(minute(2)));
}

TEST(TrimBlanksAndControls, RemovesEveryCharacterUpToTheBlankOnBothEnds) {
  EXPECT_EQ(trimBlanksAndControls("  TCP  "), "TCP");
  // The explicit length of 9 keeps the leading NUL. All bytes from 0x00 up to the blank are
  // stripped from both ends.
  EXPECT_EQ(trimBlanksAndControls(std::string_view("\0\x01\t in\x1f \n", 9)), "in");
  EXPECT_EQ(trimBlanksAndControls("a b"), "a b");
  EXPECT_EQ(trimBlanksAndControls("   "), "");
  // Bytes above the blank, such as 0x7f and 0xa0, are kept, even at the ends.
  EXPECT_EQ(trimBlanksAndControls("\x7f" "x\xa0"), "\x7f" "x\xa0");
}

}  // namespace
}  // namespace qv
