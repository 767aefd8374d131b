#include "period_sums.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "ascii_case.h"
#include "db/db_error.h"
#include "db/query.h"
#include "report_sums.h"
#include "trim.h"

namespace qv {
namespace {

std::string_view textOf(sqlite3_stmt* row, int column) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, column))) : std::string_view();
}

// A sum as the day pages read it (a whole number, null when nothing was added).
TrafficSum trafficOf(sqlite3_stmt* row, int column) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return sqlite3_column_int64(row, column);
    case SQLITE_FLOAT: return valueAsInteger(sqlite3_column_double(row, column));
    default: return valueAsInteger(std::string(textOf(row, column)));
  }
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

// A day file's rows of a statement's result, read off the engine without the
// static cursor's padding: a fixed-width text padded and then trimmed of its
// blanks is the stored text trimmed of them.
struct DayRows {
  std::vector<std::vector<std::string>> keys;
  std::vector<TrafficSum> sums;
};

int columnNamed(sqlite3_stmt* statement, const std::string& name) {
  for (int i = 0, count = sqlite3_column_count(statement); i < count; ++i) {
    if (equalsIgnoringCase(sqlite3_column_name(statement, i), name)) return i;
  }
  throw DbError("field '" + name + "' not found");
}

DayRows readDayFile(const std::filesystem::path& file, const PeriodStatement& statement,
                    const StatementParameters& parameters) {
  DbConnection connection(file);
  DbQuery query(connection);
  query.setSql(hasReportSums(connection) ? statement.overDay.overSums : statement.overDay.overRows);
  for (const auto& [name, value] : parameters) query.setParameter(name, value);
  DayRows rows;
  std::vector<int> keyColumns;
  int sumColumn = -1;
  query.forEachRow([&](sqlite3_stmt* row) {
    if (sumColumn < 0) {
      for (const std::string& key : statement.keys) keyColumns.push_back(columnNamed(row, key));
      sumColumn = columnNamed(row, statement.sum);
    }
    std::vector<std::string>& key = rows.keys.emplace_back();
    key.reserve(keyColumns.size());
    for (const int column : keyColumns) key.emplace_back(trimmedBy(textOf(row, column), [](char c) { return c == ' '; }));
    rows.sums.push_back(trafficOf(row, sumColumn));
  });
  return rows;
}

// Threads that read a period's day files: the request's own and one more, so
// a period takes both cores of a small server but no more than that.
constexpr std::size_t kReadingThreads = 2;

// The hash of a row's key texts, for adding a period's rows up by key.
struct KeyHash {
  std::size_t operator()(const std::vector<std::string>& key) const {
    std::size_t hash = key.size();
    for (const std::string& text : key) hash = hash * 1000003 ^ std::hash<std::string>()(text);
    return hash;
  }
};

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

void ClientPeriod::visit(const PeriodStatement& statement, const StatementParameters& parameters,
                         const DayRowVisitor& row) {
  std::vector<std::size_t> present;
  for (std::size_t day = 0; day < days_.size(); ++day) {
    if (dayFiles_.count(stamps_[day])) present.push_back(day);
  }
  // Days are handed out in order and each thread finishes the day it holds,
  // so every day before a failed one has been read: keeping the earliest
  // failure reports the one a reading in order would have met first.
  std::atomic<std::size_t> next{0};
  std::mutex visiting;
  std::exception_ptr failure;
  std::size_t failedDay = present.size();
  std::atomic<bool> failed{false};
  const auto read = [&] {
    for (std::size_t at; !failed && (at = next++) < present.size();) {
      const std::size_t day = present[at];
      try {
        DayRows rows = readDayFile(directory_.dayFile(stamps_[day]), statement, parameters);
        const std::lock_guard lock(visiting);
        if (failed) return;
        for (std::size_t i = 0; i < rows.sums.size(); ++i) row(day, rows.keys[i], rows.sums[i]);
      } catch (...) {
        const std::lock_guard lock(visiting);
        if (at < failedDay) {
          failedDay = at;
          failure = std::current_exception();
        }
        failed = true;
      }
    }
  };
  std::thread helper;
  if (present.size() > 1 && kReadingThreads > 1) {
    try {
      helper = std::thread(read);
    } catch (const std::system_error&) {
      // No thread to spare: this one reads every day.
    }
  }
  read();
  if (helper.joinable()) helper.join();
  if (failure) std::rethrow_exception(failure);
}

std::vector<PeriodRow> ClientPeriod::totals(const PeriodStatement& statement, const StatementParameters& parameters) {
  std::unordered_map<std::vector<std::string>, TrafficSum, KeyHash> sums;
  visit(statement, parameters, [&](std::size_t, std::vector<std::string>& key, TrafficSum sum) {
    const auto found = sums.find(key);
    if (found != sums.end()) {
      addTraffic(found->second, sum);
    } else {
      sums.emplace(std::move(key), sum);
    }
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
