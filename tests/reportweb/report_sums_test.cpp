// Every report statement over a day file's report sums gives exactly the
// result of the same report over its rows: sums, order, ties and the top-20
// cut, for day files built by merges (sums kept minute by minute) and for
// rows written before sums existed (sums built from the rows, step by step,
// while merges add rows).
#include <random>

#include <gtest/gtest.h>

#include "db/query.h"
#include "minute_merge.h"
#include "report_statements.h"
#include "report_sums_build.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Small pools and small lengths, so that groups collide and sums tie.
class RandomRows {
 public:
  // A seeded mt19937 makes each seed produce the same rows on every run, so a failing seed can be
  // repeated.
  explicit RandomRows(unsigned seed) : random_(seed) {}

  // With untrimmed set, some rows get a trailing blank on key[3] or on an "in" at key[8]. The
  // reports over sums must still agree with those over rows when such rows exist.
  testing::TrafficRow next(bool untrimmed) {
    // Chooses from a pool by taking the generator's output modulo the pool size.
    auto pick = [&](const std::vector<std::string>& pool) { return pool[random_() % pool.size()]; };
    // Pools repeat entries to weight them (ACCEPT three times in five) and include case variants
    // and unmatched values ("accept", "IN", "xx"). Rows the statements' filters reject must stay
    // out of the sums in the same way.
    const std::vector<std::string> handles = {"ACCEPT", "ACCEPT", "ACCEPT", "DROP", "accept"};
    const std::vector<std::string> dirs = {"in", "out", "in", "out", "IN", "xx"};
    std::vector<std::string> addresses;
    // Thirty-six addresses in all, few enough that groups collide across rows.
    for (int i = 1; i <= 30; ++i) addresses.push_back("192.168.1." + std::to_string(i));
    for (int i = 1; i <= 6; ++i) addresses.push_back("10.0.0." + std::to_string(i));
    const std::vector<std::string> protos = {"TCP", "UDP", "ICMP", "47", "udp", "TCP"};
    const std::vector<std::string> ports = {"53", "80", "443", "0", "8080", "40000", "40001"};
    // The second member is empty about one row in nine (random_() % 9 == 0) and otherwise 1 to 3.
    testing::TrafficRow row{{pick({"08", "09", "10", "23"}), pick({"00", "01"}), pick(handles), pick(addresses),
                             pick(addresses), pick(protos), pick(ports), pick(ports), pick(dirs), pick({"1", "2", "3"})},
                            random_() % 9 == 0 ? std::nullopt : std::optional<std::int64_t>(1 + random_() % 3),
                            1};
    if (untrimmed && random_() % 4 == 0) row.key[3] += " ";  // trailing blanks are not significant
    if (untrimmed && row.key[8] == "in" && random_() % 3 == 0) row.key[8] += " ";
    return row;
  }

 private:
  std::mt19937 random_;
};

// One report under test: how it builds its statement per direction, which result fields to
// compare, and which kind of parameter it binds.
struct Report {
  const char* name;
  ReportStatement (*statement)(Direction);
  std::vector<std::string> fields;
  const char* parameter;  // "", "wan", "adip", "ip" or "service"
};

// Covers every report statement function with the fields that its SELECT names.
const Report kReports[] = {
    {"WAN ranking", wanRanking, {"wan", "inflow"}, ""},
    {"WAN hourly", wanHourly, {"rech", "inflow"}, "wan"},
    {"user ranking", userRanking, {"dstip", "sumflow"}, ""},
    {"user remote addresses", userRemoteAddresses, {"dstip", "sumflow"}, "adip"},
    {"user ports", userPorts, {"proto", "spt", "inflow"}, "adip"},
    {"user hourly", userHourly, {"rech", "flow"}, "ip"},
    {"port ranking", portRanking, {"proto", "spt", "inflow"}, ""},
    {"port remote addresses", portRemoteAddresses, {"dstip", "inflow"}, "service"},
    {"port local addresses", portLocalAddresses, {"dstip", "inflow"}, "service"},
    {"port hourly", portHourly, {"rech", "flow"}, "service"},
};

// Runs one statement with its parameters bound by name and collects the given fields as text, row
// by row. Because the result is an ordered list, overRows and overSums must agree on order and
// tie-breaking, not only on sums.
Rows run(DbConnection& day, const std::vector<std::string>& lines, const std::vector<std::string>& fields,
         const std::vector<std::pair<std::string, std::string>>& parameters) {
  DbQuery query(day);
  query.setSql(lines);
  for (const auto& [name, value] : parameters) query.setParameter(name, value);
  query.open();
  Rows rows;
  for (query.first(); !query.eof(); query.next()) {
    std::vector<std::string> row;
    for (const std::string& field : fields) row.push_back(query.fieldAsText(field));
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::vector<std::pair<std::string, std::string>>> parameterSets(const char* kind) {
  const std::string parameter = kind;
  if (parameter.empty()) return {{}};
  std::vector<std::vector<std::pair<std::string, std::string>>> sets;
  if (parameter == "wan") {
    for (const char* wan : {"1", "2", "3 ", "9"}) sets.push_back({{"wan", wan}});
  } else if (parameter == "service") {
    for (const char* proto : {"TCP", "UDP", "ICMP", "udp"}) {
      for (const char* port : {"53", "80 ", "443", "0", "40000", "7"}) sets.push_back({{"proto", proto}, {"port", port}});
    }
  } else {
    for (int i = 1; i <= 31; i += 3) sets.push_back({{parameter, "192.168.1." + std::to_string(i)}});
    sets.push_back({{parameter, "192.168.1.4       "}});
    sets.push_back({{parameter, "10.0.0.2"}});
  }
  return sets;
}

// For every report, both directions and every parameter set, the rows over sums must equal the
// rows over the day's rows. The first ASSERT stops the check early if the day has no sums to
// query.
void expectSameResults(DbConnection& day) {
  ASSERT_TRUE(hasReportSums(day));
  for (const Report& report : kReports) {
    for (Direction direction : {Direction::Download, Direction::Upload}) {
      const ReportStatement statement = report.statement(direction);
      for (const auto& parameters : parameterSets(report.parameter)) {
        // Names the report, the direction and the last bound value, which is enough to tell the
        // parameter sets apart.
        SCOPED_TRACE(std::string(report.name) + (direction == Direction::Download ? ", download" : ", upload") +
                     (parameters.empty() ? "" : ", " + parameters.back().second));
        const Rows overRows = run(day, statement.overRows, report.fields, parameters);
        EXPECT_EQ(run(day, statement.overSums, report.fields, parameters), overRows);
      }
    }
  }
}

// Per seed: 400 earlier rows, some untrimmed, go in with no sums. Then twelve minutes of 150 rows
// each are merged while the sums are built a few steps at a time, and after the build both merges
// and the reports are checked.
TEST(ReportSums, GiveEveryReportExactlyTheResultOfTheRows) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::TempDir dir;
    RandomRows random(seed);
    const auto dayFile = dir / "20040630.xxx";
    DbConnection day;
    CreateLogDatabase(dayFile, LogFileKind::Day, day);
    // Rows of a day file written before sums were kept, untrimmed among them.
    std::vector<testing::TrafficRow> earlier;
    for (int i = 0; i < 400; ++i) earlier.push_back(random.next(true));
    testing::insertRows(day, earlier);
    // Rows inserted directly, rather than merged, leave the day without sums.
    EXPECT_FALSE(hasReportSums(day));

    // Minutes merged while the sums are being built, a few keys a step: a
    // build half done stays out of the reports' sight.
    ReportSumsBuild build(day, {5, 100});
    // Counts the minutes merged while the build had not yet completed.
    int mergesDuringTheBuild = 0;
    bool complete = false;
    for (int minute = 0; minute < 12; ++minute) {
      std::vector<testing::TrafficRow> rows;
      for (int i = 0; i < 150; ++i) rows.push_back(random.next(false));
      // Minute files 200406301010 through 200406301021, one per loop turn.
      const auto minuteFile = dir / ("2004063010" + std::to_string(10 + minute) + ".ldt");
      testing::writeMinuteFile(minuteFile, rows);
      ASSERT_EQ(mergeMinuteFile(minuteFile, day).result, MinuteMergeResult::Merged);
      // Adds one only when the build was incomplete before this minute's steps, so the merge
      // landed in the middle of the build.
      mergesDuringTheBuild += !complete;
      // At most eight steps per minute, stopping as soon as a step reports completion.
      for (int step = 0; step < 8 && !complete; ++step) complete = build.step().complete;
      // The reports must see the sums exactly when the build is complete, never while it is
      // partial.
      EXPECT_EQ(hasReportSums(day), complete);
    }
    // More than three merges must have landed mid-build; otherwise the test would not exercise
    // merging into a partial build.
    EXPECT_GT(mergesDuringTheBuild, 3);
    // The body is empty because step does the work; the loop just runs any remaining steps to the
    // end.
    while (!build.step().complete) {
    }
    expectSameResults(day);

    // Merges keep them from then on.
    const auto later = dir / "200406301020.ldt";
    // A two-row merge after the build; the sums must still match afterwards.
    testing::writeMinuteFile(later, {random.next(false), random.next(false)});
    ASSERT_EQ(mergeMinuteFile(later, day).result, MinuteMergeResult::Merged);
    expectSameResults(day);
  }
}

// A new day file gets its sums from its first merge, here an empty minute, and four merges of 200
// rows each must keep them equal to the rows.
TEST(ReportSums, AreBuiltOnceAndKeptByEveryMergeIntoAnEmptyDay) {
  testing::TempDir dir;
  RandomRows random(4);
  DbConnection day;
  CreateLogDatabase(dir / "20040630.xxx", LogFileKind::Day, day);
  const auto empty = dir / "200406301000.ldt";
  testing::writeMinuteFile(empty, {});
  ASSERT_EQ(mergeMinuteFile(empty, day).result, MinuteMergeResult::Merged);
  ASSERT_TRUE(hasReportSums(day)) << "an empty minute still gives the day its sums";
  for (int minute = 0; minute < 4; ++minute) {
    std::vector<testing::TrafficRow> rows;
    for (int i = 0; i < 200; ++i) rows.push_back(random.next(false));
    // Minute files 200406301100 through 200406301103.
    const auto minuteFile = dir / ("20040630110" + std::to_string(minute) + ".ldt");
    testing::writeMinuteFile(minuteFile, rows);
    ASSERT_EQ(mergeMinuteFile(minuteFile, day).result, MinuteMergeResult::Merged);
  }
  expectSameResults(day);
}

}  // namespace
}  // namespace qv
