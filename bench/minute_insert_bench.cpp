// Rows per second into a minute file: the collector's way (each line parsed
// into values bound to one prepared insert) against raw prepared SQLite
// inserts of the same rows in 1000-row transactions as the floor.
//
// Then a busy minute's worth of rows into a fresh file: raw prepared inserts
// into a file that keeps its index row by row, against the collector's way of
// appending the rows and adding the index once the file is filled.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/connection.h"
#include "firewall_lines.h"
#include "line_parser.h"
#include "log_files.h"
#include "log_row_insert.h"

namespace {

constexpr std::size_t kBatch = 1000;

const std::vector<std::string>& firewallLines() {
  static const std::vector<std::string> lines = qv::bench::makeFirewallLines(20000);
  return lines;
}

// A fresh minute file in a fresh directory for each benchmark.
class MinuteFile {
 public:
  explicit MinuteFile(qv::LogIndexTiming index = qv::LogIndexTiming::AtCreation) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    qv::CreateLogDatabase(dir_ / "200406301405.ldt", qv::LogFileKind::Minute, connection_, index);
  }
  ~MinuteFile() {
    connection_.close();
    std::filesystem::remove_all(dir_);
  }
  qv::DbConnection& connection() { return connection_; }

 private:
  std::filesystem::path dir_;
  qv::DbConnection connection_;
};

// The rows of the lines as the raw inserts bind them.
struct Row {
  std::string text[10];
  long long length;
};

std::vector<Row> rowsOfLines() {
  qv::DbConnection memory(":memory:");
  memory.execute(qv::createLogTableStatement(qv::LogFileKind::Minute));
  qv::LogRowInsert insert(memory);
  for (const auto& line : firewallLines()) {
    for (const auto& row : qv::BuildRowValues(line, "14", "05")) insert.insert(row);
  }
  std::vector<Row> rows;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(memory.handle(), "SELECT * FROM logdbtbl", -1, &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) {
    Row& row = rows.emplace_back();
    for (int i = 0; i < 10; ++i) row.text[i] = reinterpret_cast<const char*>(sqlite3_column_text(select, i));
    row.length = sqlite3_column_int64(select, 10);
  }
  sqlite3_finalize(select);
  return rows;
}

// Raw prepared inserts of `count` rows, cycling through the rows of the lines, in one transaction.
void insertRawRows(sqlite3* database, sqlite3_stmt* insert, std::size_t& next, std::size_t count) {
  static const std::vector<Row> rows = rowsOfLines();
  sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    const Row& row = rows[next++ % rows.size()];
    for (int c = 0; c < 10; ++c) sqlite3_bind_text(insert, c + 1, row.text[c].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 11, row.length);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
}

sqlite3_stmt* prepareRawInsert(sqlite3* database) {
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(database, "INSERT INTO logdbtbl VALUES(?,?,?,?,?,?,?,?,?,?,?,1)", -1, &insert, nullptr);
  return insert;
}

void BM_RawPreparedInsertsBatched(benchmark::State& state) {
  MinuteFile file;
  sqlite3* database = file.connection().handle();
  sqlite3_stmt* insert = prepareRawInsert(database);
  std::size_t next = 0;
  for (auto _ : state) insertRawRows(database, insert, next, kBatch);
  sqlite3_finalize(insert);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The collector's path: lines parsed into values, bound to one prepared
// insert, in one transaction of at least `count` rows; returns the rows stored.
std::int64_t insertBoundRows(qv::DbConnection& connection, qv::LogRowInsert& insert, std::size_t& next,
                             std::size_t count) {
  const std::vector<std::string>& lines = firewallLines();
  qv::DbTransaction transaction(connection);
  std::size_t rows = 0;
  while (rows < count) {
    for (const auto& row : qv::BuildRowValues(lines[next++ % lines.size()], "14", "05")) {
      insert.insert(row);
      ++rows;
    }
  }
  transaction.commit();
  return static_cast<std::int64_t>(rows);
}

void BM_CollectorBoundRowsBatched(benchmark::State& state) {
  MinuteFile file;
  qv::LogRowInsert insert(file.connection());
  std::size_t next = 0;
  std::int64_t rows = 0;
  for (auto _ : state) rows += insertBoundRows(file.connection(), insert, next, kBatch);
  state.SetItemsProcessed(rows);
}

// A busy minute: 50,000 rows a second for a minute, committed in groups a
// little larger than 100 ms of them bring.
constexpr std::size_t kMinuteRows = 3'000'000;
constexpr std::size_t kGroupRows = 6'500;

void BM_RawPreparedInsertsIndexKeptMinute(benchmark::State& state) {
  std::int64_t rows = 0;
  for (auto _ : state) {
    MinuteFile file;
    sqlite3* database = file.connection().handle();
    sqlite3_stmt* insert = prepareRawInsert(database);
    std::size_t next = 0;
    for (; next < kMinuteRows; insertRawRows(database, insert, next, kGroupRows)) {
    }
    sqlite3_finalize(insert);
    rows += static_cast<std::int64_t>(next);
  }
  state.SetItemsProcessed(rows);
}

void BM_CollectorRowsThenIndexMinute(benchmark::State& state) {
  std::int64_t rows = 0;
  for (auto _ : state) {
    MinuteFile file(qv::LogIndexTiming::WhenFilled);
    qv::LogRowInsert insert(file.connection());
    std::size_t next = 0;
    std::int64_t stored = 0;
    while (stored < static_cast<std::int64_t>(kMinuteRows)) stored += insertBoundRows(file.connection(), insert, next, kGroupRows);
    qv::AddLogIndex(file.connection());
    rows += stored;
  }
  state.SetItemsProcessed(rows);
}

BENCHMARK(BM_CollectorBoundRowsBatched)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPreparedInsertsBatched)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPreparedInsertsIndexKeptMinute)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CollectorRowsThenIndexMinute)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
