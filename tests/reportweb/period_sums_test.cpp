// A report over a period equals the day reports of its days added up, each
// day report run by its own day statement over the day file's rows: for day
// files with report sums and without, days without a day file, and periods
// across a month end, a year end and a leap day.
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <random>

#include <gtest/gtest.h>

#include "db/db_error.h"
#include "db/query.h"
#include "log_files.h"
#include "period_sums.h"
#include "report_figures.h"
#include "report_statements.h"
#include "report_sums.h"
#include "report_sums_build.h"
#include "support/temp_dir.h"
#include "support/traffic_rows.h"

namespace qv {
namespace {

using namespace std::chrono;

// The day type is qualified here because inside this function the unqualified name would find the
// function itself.
Day day(int y, unsigned m, unsigned d) { return year{y} / month{m} / std::chrono::day{d}; }

// Small pools, so that groups collide across days and sums tie.
testing::TrafficRow randomRow(std::mt19937& random) {
  // Each pick takes one draw from the generator, so every row depends only on the seed and the
  // number of draws before it.
  auto pick = [&](const std::vector<std::string>& pool) { return pool[random() % pool.size()]; };
  std::vector<std::string> addresses;
  // This makes 34 addresses, 30 under 192.168.1 and 4 under 10.0.0. Both ends of a row draw from
  // the same pool.
  for (int i = 1; i <= 30; ++i) addresses.push_back("192.168.1." + std::to_string(i));
  for (int i = 1; i <= 4; ++i) addresses.push_back("10.0.0." + std::to_string(i));
  // ACCEPT appears twice, so it is drawn about twice as often as DROP. About 1 row in 11 gets null
  // traffic; the others get 1 to 4.
  testing::TrafficRow row{{pick({"00", "08", "13", "23"}), pick({"00", "59"}), pick({"ACCEPT", "ACCEPT", "DROP"}),
                           pick(addresses), pick(addresses), pick({"TCP", "UDP", "47", "ICMP"}),
                           pick({"53", "80", "443", "40000"}), pick({"53", "80", "443", "8080"}), pick({"in", "out", "xx"}),
                           pick({"1", "2"})},
                          random() % 11 == 0 ? std::nullopt : std::optional<std::int64_t>(1 + random() % 4),
                          1};
  // key[3] is the first address picked. About one row in five gets two trailing blanks, and
  // dayReportsAdded trims them so that padded and unpadded addresses land in one group.
  if (random() % 5 == 0) row.key[3] += "  ";  // stored with the blanks of a fixed-width field
  return row;
}

// Day files of the WithSums kind also get buildReportSums run on them, so the period reader is
// checked against both layouts of a day file.
enum class DayFile { WithSums, RowsOnly };

struct Fixture {
  testing::TempDir dir;
  LogRoot root{dir.path().string()};
  std::string client = "10.1.1.1";

  Fixture() {
    std::filesystem::create_directories(root.clientDirectory(client).path());
    // The 14 files straddle the year end (Dec 29, 30; Jan 1, 2), the month end (Jan 28, 29, 31;
    // Feb 1–3) and the leap day (Feb 27, 29; Mar 1). Dec 31, Jan 30 and Feb 28 are left without a
    // file.
    const std::pair<Day, DayFile> files[] = {
        {day(2023, 12, 29), DayFile::WithSums}, {day(2023, 12, 30), DayFile::RowsOnly},
        {day(2024, 1, 1), DayFile::WithSums},   {day(2024, 1, 2), DayFile::WithSums},
        {day(2024, 1, 10), DayFile::WithSums},  {day(2024, 1, 28), DayFile::WithSums},
        {day(2024, 1, 29), DayFile::RowsOnly},  {day(2024, 1, 31), DayFile::WithSums},
        {day(2024, 2, 1), DayFile::WithSums},   {day(2024, 2, 2), DayFile::RowsOnly},
        {day(2024, 2, 3), DayFile::WithSums},   {day(2024, 2, 27), DayFile::WithSums},
        {day(2024, 2, 29), DayFile::RowsOnly},  {day(2024, 3, 1), DayFile::WithSums},
    };
    // The seed rises with each file, so each day gets different rows but the same rows on every
    // run. Each file holds 150 rows.
    unsigned seed = 0;
    for (const auto& [date, kind] : files) {
      std::mt19937 random(++seed);
      std::vector<testing::TrafficRow> rows;
      for (int i = 0; i < 150; ++i) rows.push_back(randomRow(random));
      DbConnection connection;
      CreateLogDatabase(dayFile(date), LogFileKind::Day, connection);
      testing::insertRows(connection, rows);
      if (kind == DayFile::WithSums) buildReportSums(connection);
      // This guards the fixture itself: if building the sums failed to take effect, the two kinds
      // of day file would not both be covered.
      EXPECT_EQ(hasReportSums(connection), kind == DayFile::WithSums);
    }
  }

  // The same path is used to write each file and, in dayReportsAdded, to skip days that have none.
  std::filesystem::path dayFile(Day date) const { return root.clientDirectory(client).dayFile(dateStamp(date)); }
};

// What the test adds up a period's days from: the day statement of a report,
// without its top-20 cut where it ranks (a period lists every row).
struct Report {
  const char* name;
  PeriodStatement (*period)(Direction);
  ReportStatement (*day)(Direction);
  // When this is true, the day statement loses its top-20 cut before its rows are added up.
  bool ranks;
  const char* parameter;  // "", "adip", "ip" or "service"
};

// Nine reports are listed. Only the two per-day reports keep their day statement as it is, since
// those do not rank.
const Report kReports[] = {
    {"WAN links", periodWanLinks, wanRanking, true, ""},
    {"users", periodUsers, userRanking, true, ""},
    {"a user's remote addresses", periodUserRemoteAddresses, userRemoteAddresses, true, "adip"},
    {"a user's services", periodUserPorts, userPorts, true, "adip"},
    {"a user's days", periodUserDays, userHourly, false, "ip"},
    {"services", periodPorts, portRanking, true, ""},
    {"a service's remote addresses", periodPortRemoteAddresses, portRemoteAddresses, true, "service"},
    {"a service's users", periodPortLocalAddresses, portLocalAddresses, true, "service"},
    {"a service's days", periodPortDays, portHourly, false, "service"},
};

std::vector<StatementParameters> parameterSets(const std::string& kind) {
  if (kind.empty()) return {{}};
  if (kind == "service") return {{{"proto", "TCP"}, {"port", "80"}}, {{"proto", "UDP"}, {"port", "53"}}};
  return {{{kind, "192.168.1.3"}}, {{kind, "10.0.0.2"}}, {{kind, "172.16.0.1"}}};
}

// The day statement over the rows of each day file of the period, added up
// by key (a statement without keys: by day).
std::map<std::vector<std::string>, TrafficSum> dayReportsAdded(const Fixture& fixture, const Report& report,
                                                             Direction direction, const Period& period,
                                                             const StatementParameters& parameters) {
  // The period statement is used here only for its key and sum field names; the rows themselves
  // come from the day statement's overRows.
  const PeriodStatement statement = report.period(direction);
  const ReportStatement dayStatement = report.ranks ? withoutRowLimit(report.day(direction)) : report.day(direction);
  std::map<std::vector<std::string>, TrafficSum> sums;
  for (const Day& date : period.days()) {
    // A day without a file adds nothing, which matches the missingDays counted for the range.
    if (!std::filesystem::exists(fixture.dayFile(date))) continue;
    DbConnection connection(fixture.dayFile(date));
    DbQuery query(connection);
    query.setSql(dayStatement.overRows);
    for (const auto& [name, value] : parameters) query.setParameter(name, value);
    query.open();
    for (query.first(); !query.eof(); query.next()) {
      std::vector<std::string> key;
      for (const std::string& field : statement.keys) key.push_back(trimmedBlanks(query.fieldAsText(field)));
      if (statement.keys.empty()) key.push_back(dateText(date));
      TrafficSum& sum = sums[key];
      // A new key starts out empty, and null traffic leaves it that way. Rows of null, 3 and null
      // give 3, while rows of only nulls still create the key, with an empty sum.
      if (!query.fieldIsNull(statement.sum)) sum = sum.value_or(0) + valueAsInteger(query.fieldValue(statement.sum));
    }
  }
  return sums;
}

TEST(PeriodReports, EqualTheDayReportsOfTheirDaysAddedUp) {
  const Fixture fixture;
  // Traced missing-day counts: Jan 28 to Feb 3 is 7 days with 6 files, missing Jan 30. The full
  // range Dec 28 to Mar 2 is 4+31+29+2 = 66 days, and 66 − 14 files leaves 52 days without a file.
  const struct {
    const char* name;
    Period period;
    std::size_t missingDays;
  } ranges[] = {
      {"one day", {day(2024, 1, 10), day(2024, 1, 10)}, 0},
      {"one day without sums", {day(2024, 1, 29), day(2024, 1, 29)}, 0},
      {"a week across a month end", {day(2024, 1, 28), day(2024, 2, 3)}, 1},
      {"a year end", {day(2023, 12, 29), day(2024, 1, 2)}, 1},
      {"a leap day", {day(2024, 2, 27), day(2024, 3, 1)}, 1},
      {"days without a day file only", {day(2024, 1, 3), day(2024, 1, 9)}, 7},
      {"everything", {day(2023, 12, 28), day(2024, 3, 2)}, 66 - 14},
  };
  for (const auto& range : ranges) {
    // One ClientPeriod is built per range and is reused for every report, direction and parameter
    // set.
    ClientPeriod days(fixture.root, fixture.client, range.period);
    EXPECT_EQ(days.missingDays().size(), range.missingDays) << range.name;
    for (const Report& report : kReports) {
      for (Direction direction : {Direction::Download, Direction::Upload}) {
        for (const StatementParameters& parameters : parameterSets(report.parameter)) {
          SCOPED_TRACE(std::string(range.name) + ", " + report.name +
                       (direction == Direction::Download ? ", download" : ", upload") +
                       (parameters.empty() ? "" : ", " + valueAsText(parameters.back().second)));
          const auto expected = dayReportsAdded(fixture, report, direction, range.period, parameters);
          const PeriodStatement statement = report.period(direction);
          std::map<std::vector<std::string>, TrafficSum> got;
          if (statement.keys.empty()) {
            // Statements without keys are read through daily, which gives one entry for each day
            // of the period, including days without a file. The week range therefore yields 7
            // entries.
            const std::vector<TrafficSum> daily = days.daily(statement, parameters);
            ASSERT_EQ(daily.size(), static_cast<std::size_t>(range.period.dayCount()));
            const std::vector<Day> dates = range.period.days();
            for (std::size_t i = 0; i < daily.size(); ++i) {
              // A day report without rows shows no day; one with rows of null traffic shows an empty figure.
              if (expected.count({dateText(dates[i])}) || daily[i]) got[{dateText(dates[i])}] = daily[i];
            }
          } else {
            // Statements with keys are read through totals, one PeriodRow per key across the whole
            // period.
            for (const PeriodRow& row : days.totals(statement, parameters)) got[row.key] = row.sum;
          }
          EXPECT_EQ(got, expected);
        }
      }
    }
  }
}

TEST(PeriodReports, RankTiesByTheirKeysAndNullSumsLast) {
  // The order traced: 7 comes first, then the three 5s by key as text ("…1.1" < "…1.2" < "…1.9"),
  // then 0. The null sums come last, again by key.
  std::vector<PeriodRow> rows = {{{"192.168.1.9"}, 5},  {{"192.168.1.10"}, 7}, {{"10.0.0.1"}, std::nullopt},
                                 {{"192.168.1.2"}, 5},  {{"192.168.1.1"}, 5},  {{"10.0.0.0"}, std::nullopt},
                                 {{"192.168.1.3"}, 0}};
  rankRows(rows);
  std::vector<std::string> order;
  for (const PeriodRow& row : rows) order.push_back(row.key.front());
  EXPECT_EQ(order, (std::vector<std::string>{"192.168.1.10", "192.168.1.1", "192.168.1.2", "192.168.1.9",
                                             "192.168.1.3", "10.0.0.0", "10.0.0.1"}));
}

TEST(PeriodReports, ATiedRankingOverThePeriodKeepsEveryTiedRow) {
  const Fixture fixture;
  ClientPeriod days(fixture.root, fixture.client, {day(2023, 12, 28), day(2024, 3, 2)});
  std::vector<PeriodRow> users = days.totals(periodUsers(Direction::Download), {});
  rankRows(users);
  std::size_t ties = 0;
  for (std::size_t i = 1; i < users.size(); ++i) {
    // Null sums may only follow, never precede, and non-null sums never rise down the list.
    ASSERT_TRUE(!users[i].sum || (users[i - 1].sum && *users[i - 1].sum >= *users[i].sum));
    // Two null sums compare equal, so ties among nulls must also be ordered by key.
    if (users[i].sum == users[i - 1].sum) {
      ++ties;
      EXPECT_LT(users[i - 1].key, users[i].key);
    }
  }
  EXPECT_GT(ties, 0u) << "the fixture should give tied users";
  // The pools hold 34 addresses, so more than 20 users shows the period ranking kept every row.
  EXPECT_GT(users.size(), 20u) << "every user, not the day pages' top 20";
}

TEST(PeriodReports, DayRowsComeOneAtATimeAndADamagedDayFileFailsThePeriod) {
  const Fixture fixture;
  const Period period{day(2023, 12, 28), day(2024, 3, 2)};
  // The counter is raised on entry and lowered on exit. Any value other than 1 after raising it
  // means two visitor calls were running at once.
  std::atomic<int> inside{0};
  std::set<std::size_t> daysSeen;
  bool overlapped = false;
  ClientPeriod(fixture.root, fixture.client, period)
      .visit(periodUsers(Direction::Upload), {}, [&](std::size_t day, std::vector<std::string>&, TrafficSum) {
        overlapped |= ++inside != 1;
        daysSeen.insert(day);
        --inside;
      });
  EXPECT_FALSE(overlapped) << "the visitor is called from one thread at a time";
  // Only days with a file reach the visitor, so the 14 files give 14 distinct day indices.
  EXPECT_EQ(daysSeen.size(), 14u) << "every day file";

  for (const Day& damaged : {day(2024, 1, 10), day(2024, 2, 27)}) {
    // The two files are overwritten with plain text, so they are no longer readable as databases.
    std::ofstream(fixture.root.clientDirectory(fixture.client).dayFile(dateStamp(damaged)), std::ios::trunc)
        << "not a day file";
  }
  // Ten fresh runs are made over the damaged period, and each one must throw DbError rather than
  // give a partial total.
  for (int attempt = 0; attempt < 10; ++attempt) {
    ClientPeriod days(fixture.root, fixture.client, period);
    EXPECT_THROW(days.totals(periodUsers(Direction::Download), {}), DbError);
  }
  // This range ends Jan 9, before the first damaged day (Jan 10), so its files still read.
  ClientPeriod before(fixture.root, fixture.client, {day(2023, 12, 28), day(2024, 1, 9)});
  EXPECT_FALSE(before.totals(periodUsers(Direction::Download), {}).empty()) << "the days before still read";
}

}  // namespace
}  // namespace qv
