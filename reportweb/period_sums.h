#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/connection.h"
#include "local_time.h"
#include "log_root.h"
#include "report_page.h"
#include "report_period.h"
#include "report_statements.h"

namespace qv {

// A sum of traffic as the reports add it: null until a number is added.
using TrafficSum = std::optional<std::int64_t>;
void addTraffic(TrafficSum& total, const TrafficSum& part);
// A sum's share of a total, such as "12.50%"; "" when either is missing.
std::string shareText(const TrafficSum& sum, const TrafficSum& total);

// A row of a report over a period: its key texts (without the blanks of
// their fixed-width fields) and its sum.
struct PeriodRow {
  std::vector<std::string> key;
  TrafficSum sum;
  bool operator==(const PeriodRow&) const = default;
};

// One client's traffic over a period. Each day is read from its day file, as
// the day pages read it: its report sums, or its rows where it has none. A
// day without a day file counts nothing. Every file is found through the log
// root's layout in the one client directory: `client` must be able to name
// one (clientEntryProblem). The directory is listed once, when the object is
// made.
class ClientPeriod {
 public:
  ClientPeriod(const LogRoot& root, const std::string& client, Period period);

  const Period& period() const { return period_; }
  // The days of the period that have no day file.
  std::vector<Day> missingDays() const;
  // Whether day `day` (its position in the period) has a day file, and its path.
  bool hasDayFile(std::size_t day) const { return dayFiles_.count(stamps_[day]) > 0; }
  std::filesystem::path dayFile(std::size_t day) const { return directory_.dayFile(stamps_[day]); }
  const std::string& dateStampOf(std::size_t day) const { return stamps_[day]; }

  // The statement's sums of each day: `day` is the day's position in the
  // period, days and rows come in no particular order (the day files are
  // read on two threads; `row` is called from one at a time), several rows
  // of one key may come for a day.
  using DayRowVisitor = std::function<void(std::size_t day, std::vector<std::string>& key, TrafficSum sum)>;
  void visit(const PeriodStatement& statement, const StatementParameters& parameters, const DayRowVisitor& row);

  // The statement's sums over the whole period, one row per key, in no
  // particular order.
  std::vector<PeriodRow> totals(const PeriodStatement& statement, const StatementParameters& parameters);
  // The statement's sum for each day of the period (a statement without keys).
  std::vector<TrafficSum> daily(const PeriodStatement& statement, const StatementParameters& parameters);

  // The last write of the client's newest minute file (one not merged yet);
  // nullopt when it has none.
  std::optional<SystemClock::time_point> newestUnmergedLine() const;

 private:
  ClientDirectory directory_;
  Period period_;
  std::vector<Day> days_;
  std::vector<std::string> stamps_;  // "yyyymmdd" of each day
  std::set<std::string> dayFiles_;   // stamps of the day files there
  std::optional<std::filesystem::path> newestMinuteFile_;
};

// Rows ranked as the day reports rank them: the largest sum first (null
// sums last), ties in the order of their key texts.
void rankRows(std::vector<PeriodRow>& rows);

}  // namespace qv
