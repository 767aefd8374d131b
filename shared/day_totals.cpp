#include "day_totals.h"

#include <mutex>

#include "db/db_error.h"
#include "db/query.h"
#include "db/statement.h"
#include "log_root.h"
#include "report_statements.h"
#include "report_sums.h"

namespace qv {
namespace {

constexpr std::string_view kCreateTotals =
    "CREATE TABLE IF NOT EXISTS daytotals (client text NOT NULL, day text NOT NULL, download integer, "
    "upload integer, newestminute text NOT NULL, PRIMARY KEY (client, day))";
constexpr std::string_view kCreateDirty =
    "CREATE TABLE IF NOT EXISTS dirtydays (client text NOT NULL, day text NOT NULL, PRIMARY KEY (client, day))";

std::optional<std::int64_t> directionTotal(DbConnection& day, bool overSums, Direction direction) {
  const PeriodStatement statement = periodWanLinks(direction);
  DbQuery query(day);
  query.setSql(overSums ? statement.overDay.overSums : statement.overDay.overRows);
  query.open();
  std::optional<std::int64_t> total;
  for (query.first(); !query.eof(); query.next()) {
    const DbValue sum = query.fieldValue(statement.sum);
    if (!isNull(sum)) total = total.value_or(0) + valueAsInteger(sum);
  }
  return total;
}

std::string newestMergedMinute(DbConnection& day) {
  DbQuery tables(day);
  tables.setSql({"Select name from sqlite_master where type = 'table' and name = 'mergedminutes'"});
  tables.open();
  if (tables.eof()) return "";
  DbQuery newest(day);
  newest.setSql({"Select max(minutefile) as newest from mergedminutes"});
  newest.open();
  return newest.eof() ? "" : newest.fieldAsText("newest");
}

// The store's statements are prepared once per connection: merge turns keep
// theirs open and run the same few at every minute.
void run(DbConnection& store, std::string_view statement, const std::vector<DbValue>& values) {
  const ReusedStatement prepared = store.reused(statement);
  for (std::size_t i = 0; i < values.size(); ++i) {
    bindValue(store.handle(), prepared.get(), static_cast<int>(i + 1), values[i]);
  }
  if (sqlite3_step(prepared.get()) != SQLITE_DONE) throwEngineError(store.handle(), statement);
}

DbValue valueOf(const std::optional<std::int64_t>& sum) { return sum ? DbValue(*sum) : DbValue(); }

std::optional<std::int64_t> sumOf(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(row, column);
}

std::string textOf(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return text ? text : "";
}

// Walks every row of a query; `row` reads the current one.
template <typename Row>
void eachRow(DbConnection& store, std::string_view statement, const std::vector<DbValue>& values, Row row) {
  const ReusedStatement prepared = store.reused(statement);
  for (std::size_t i = 0; i < values.size(); ++i) {
    bindValue(store.handle(), prepared.get(), static_cast<int>(i + 1), values[i]);
  }
  int result;
  while ((result = sqlite3_step(prepared.get())) == SQLITE_ROW) row(prepared.get());
  if (result != SQLITE_DONE) throwEngineError(store.handle(), statement);
}

bool notADatabase(const DbError& error) {
  const int primary = error.engineCode() & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

DayTotals dayTotalsOf(DbConnection& day) {
  // One read transaction: both directions and the newest minute of one state
  // of the file. It takes no write lock, so a report server that reads a day
  // file never holds up the merge into it, and needs no right to write it;
  // the merger, the day file's only writer, reads what it has committed.
  DbTransaction reading(day, DbConnection::Kind::Reading);
  const bool overSums = hasReportSums(day);
  DayTotals totals{directionTotal(day, overSums, Direction::Download), directionTotal(day, overSums, Direction::Upload),
                   newestMergedMinute(day)};
  reading.commit();
  return totals;
}

std::optional<DayFileKey> keyOfDayFile(const std::filesystem::path& dayFile) {
  const auto date = dateStampOfDayFileName(dayFile.filename().string());
  const std::string client = dayFile.parent_path().filename().string();
  if (!date || client.empty()) return std::nullopt;
  return DayFileKey{client, *date};
}

std::filesystem::path dayTotalsFileOf(const std::filesystem::path& dayFile) {
  return dayFile.parent_path().parent_path() / "daytotals.xxx";
}

DayTotalsStore::DayTotalsStore(const std::filesystem::path& file) : connection_(file) {}

DayTotalsStore DayTotalsStore::openForWriting(const std::filesystem::path& file) {
  // The merge workers open it side by side: one at a time, so that no worker
  // sets aside a store another has just made.
  static std::mutex opening;
  std::lock_guard lock(opening);
  DayTotalsStore store;
  for (int attempt = 0;; ++attempt) {
    try {
      std::error_code error;
      // An empty file (a crash right after its making) is an empty database.
      if (!std::filesystem::exists(file, error)) createDatabaseFile(file);
      store.connection_.open(file);
      // A store made with a rollback journal, whose every commit waited for the disk, switches once.
      store.connection_.execute("PRAGMA journal_mode=WAL");
      // Each merge job's turn ends with a close, which must not wait for the disk.
      store.connection_.keepLogAtClose();
      DbTransaction transaction(store.connection_);
      store.connection_.execute(kCreateTotals);
      store.connection_.execute(kCreateDirty);
      transaction.commit();
      return store;
    } catch (const DbError& error) {
      store.connection_.close();
      if (attempt > 0 || !notADatabase(error)) throw;
      setAsideDatabaseFile(file, ".bad");
    }
  }
}

void DayTotalsStore::markDirty(const DayFileKey& day) {
  run(connection_, "Insert or ignore into dirtydays Values(?, ?)", {day.client, day.date});
}

void DayTotalsStore::removeRowAndMark(const DayFileKey& day) {
  run(connection_, "Delete from daytotals where client = ? and day = ?", {day.client, day.date});
  run(connection_, "Delete from dirtydays where client = ? and day = ?", {day.client, day.date});
}

void DayTotalsStore::replaceRow(const DayFileKey& day, bool kept, const DayTotals& totals) {
  if (kept) {
    run(connection_, "Insert or replace into daytotals Values(?, ?, ?, ?, ?)",
        {day.client, day.date, valueOf(totals.download), valueOf(totals.upload), totals.newestMinuteFile});
    run(connection_, "Delete from dirtydays where client = ? and day = ?", {day.client, day.date});
  } else {
    removeRowAndMark(day);
  }
}

void DayTotalsStore::refresh(const DayFileKey& day, DbConnection& dayFile) {
  // Read before the store is locked, so that the other merge jobs wait for one short write only.
  const bool kept = hasReportSums(dayFile);
  const DayTotals totals = kept ? dayTotalsOf(dayFile) : DayTotals{};
  DbTransaction transaction(connection_);
  replaceRow(day, kept, totals);
  transaction.commit();
}

bool DayTotalsStore::refreshUnlessMarked(const DayFileKey& day, DbConnection& dayFile) {
  // The day file is read with the store locked: a merge marks its day before
  // it writes the day file and clears the mark only with its own refresh, so
  // an unmarked day is read with no merge into it under way, and none can
  // begin until the row is written. A merge waits for one day file's read.
  DbTransaction transaction(connection_);
  bool marked = false;
  eachRow(connection_, "Select 1 from dirtydays where client = ? and day = ?", {day.client, day.date},
          [&](sqlite3_stmt*) { marked = true; });
  if (marked) return false;
  const bool kept = hasReportSums(dayFile);
  replaceRow(day, kept, kept ? dayTotalsOf(dayFile) : DayTotals{});
  transaction.commit();
  return true;
}

void DayTotalsStore::forget(const DayFileKey& day) {
  DbTransaction transaction(connection_);
  removeRowAndMark(day);
  transaction.commit();
}

void DayTotalsStore::fillIn(const std::vector<std::pair<DayFileKey, DayTotals>>& days) {
  DbTransaction transaction(connection_);
  for (const auto& [day, totals] : days) {
    run(connection_, "Insert or ignore into daytotals Values(?, ?, ?, ?, ?)",
        {day.client, day.date, valueOf(totals.download), valueOf(totals.upload), totals.newestMinuteFile});
  }
  transaction.commit();
}

std::vector<DayFileKey> DayTotalsStore::dirtyDays() {
  std::vector<DayFileKey> days;
  eachRow(connection_, "Select client, day from dirtydays order by day desc, client", {},
          [&](sqlite3_stmt* row) { days.push_back({textOf(row, 0), textOf(row, 1)}); });
  return days;
}

std::set<DayFileKey> DayTotalsStore::daysWithTotals() {
  std::set<DayFileKey> days;
  eachRow(connection_, "Select client, day from daytotals", {},
          [&](sqlite3_stmt* row) { days.insert({textOf(row, 0), textOf(row, 1)}); });
  return days;
}

std::map<std::string, std::map<std::string, DayTotals>> DayTotalsStore::totalsBetween(const std::string& firstDate,
                                                                                      const std::string& lastDate) {
  std::map<std::string, std::map<std::string, DayTotals>> totals;
  eachRow(connection_,
          "Select client, day, download, upload, newestminute from daytotals where day between ? and ?",
          {firstDate, lastDate}, [&](sqlite3_stmt* row) {
            totals[textOf(row, 0)][textOf(row, 1)] = {sumOf(row, 2), sumOf(row, 3), textOf(row, 4)};
          });
  return totals;
}

void closeDayTotalsLog(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return;
  // A connection that has read the log is the one that, closing last, writes
  // it into the store and removes it with its index.
  DbConnection store(file);
  store.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace qv
