#include "period_sums.h"

#include <algorithm>
#include <cstdio>

#include "db/query.h"
#include "report_figures.h"
#include "report_sums.h"

namespace qv {
namespace {

TrafficSum trafficOf(const DbValue& value) {
  if (isNull(value)) return std::nullopt;
  return valueAsInteger(value);
}

std::optional<SystemClock::time_point> lastWriteOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return std::chrono::time_point_cast<SystemClock::duration>(std::chrono::file_clock::to_sys(written));
}

std::optional<SystemClock::time_point> later(std::optional<SystemClock::time_point> a,
                                             std::optional<SystemClock::time_point> b) {
  if (!a || !b) return a ? a : b;
  return std::max(*a, *b);
}

// Reads every row of a statement's result into `row`.
void readRows(DbQuery& query, std::size_t day, const PeriodStatement& statement,
              const ClientPeriod::DayRowVisitor& row) {
  std::vector<std::string> key(statement.keys.size());
  for (query.first(); !query.eof(); query.next()) {
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = trimmedBlanks(query.fieldAsText(statement.keys[i]));
    row(day, key, trafficOf(query.fieldValue(statement.sum)));
  }
}

}  // namespace

void addTraffic(TrafficSum& total, const TrafficSum& part) {
  if (part) total = total.value_or(0) + *part;
}

std::string shareText(const TrafficSum& sum, const TrafficSum& total) {
  if (!sum || !total || *total <= 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", 100.0 * static_cast<double>(*sum) / static_cast<double>(*total));
  return text;
}

ClientPeriod::ClientPeriod(const LogRoot& root, const std::string& client, Period period)
    : directory_(root.clientDirectory(client)), period_(period), days_(period.days()) {
  for (const Day& day : days_) stamps_.push_back(dateStamp(day));
  std::string newestMinute;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory_.path(), error)) {
    const std::string name = entry.path().filename().string();
    if (const auto date = dateStampOfDayFileName(name)) {
      dayFiles_.insert(*date);
    } else if (const auto minute = minuteStampOfFileName(name); minute && *minute > newestMinute) {
      newestMinute = *minute;
      newestMinuteFile_ = entry.path();
    }
  }
}

std::vector<Day> ClientPeriod::missingDays() const {
  std::vector<Day> missing;
  for (std::size_t i = 0; i < days_.size(); ++i) {
    if (!dayFiles_.count(stamps_[i])) missing.push_back(days_[i]);
  }
  return missing;
}

void ClientPeriod::visitDayFile(std::size_t day, const PeriodStatement& statement,
                                const StatementParameters& parameters, const DayRowVisitor& row) {
  DbConnection connection(directory_.dayFile(stamps_[day]));
  DbQuery query(connection);
  query.setSql(hasReportSums(connection) ? statement.overDay.overSums : statement.overDay.overRows);
  for (const auto& [name, value] : parameters) query.setParameter(name, value);
  query.open();
  readRows(query, day, statement, row);
}

void ClientPeriod::visit(const PeriodStatement& statement, const StatementParameters& parameters,
                         const DayRowVisitor& row) {
  for (std::size_t day = 0; day < days_.size(); ++day) {
    if (dayFiles_.count(stamps_[day])) visitDayFile(day, statement, parameters, row);
  }
}

std::vector<PeriodRow> ClientPeriod::totals(const PeriodStatement& statement, const StatementParameters& parameters) {
  std::map<std::vector<std::string>, TrafficSum> sums;
  visit(statement, parameters, [&](std::size_t, std::vector<std::string>& key, TrafficSum sum) {
    addTraffic(sums[key], sum);
  });
  std::vector<PeriodRow> rows;
  rows.reserve(sums.size());
  for (auto& [key, sum] : sums) rows.push_back({key, sum});
  return rows;
}

std::vector<TrafficSum> ClientPeriod::daily(const PeriodStatement& statement, const StatementParameters& parameters) {
  std::vector<TrafficSum> days(days_.size());
  visit(statement, parameters, [&](std::size_t day, std::vector<std::string>&, TrafficSum sum) {
    addTraffic(days[day], sum);
  });
  return days;
}

std::optional<SystemClock::time_point> ClientPeriod::newestUnmergedLine() const {
  if (!newestMinuteFile_) return std::nullopt;
  // The collector writes a minute file through its log beside it.
  return later(lastWriteOf(*newestMinuteFile_), lastWriteOf(newestMinuteFile_->string() + "-wal"));
}

void rankRows(std::vector<PeriodRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const PeriodRow& a, const PeriodRow& b) {
    if (a.sum.has_value() != b.sum.has_value()) return a.sum.has_value();
    if (a.sum && *a.sum != *b.sum) return *a.sum > *b.sum;
    return a.key < b.key;
  });
}

}  // namespace qv
