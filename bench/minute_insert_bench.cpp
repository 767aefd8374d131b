// Rows per second into a minute file: the parser's statement texts through the
// database layer (autocommit, and in 1000-row transactions), the collector's
// way (each line parsed into values bound to one prepared insert), against raw
// prepared SQLite inserts of the same rows in 1000-row transactions as the floor.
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

const std::vector<std::string>& statementTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (const auto& line : qv::bench::makeFirewallLines(20000)) {
      for (auto& statement : qv::BuildRowStatements(line, "14", "05")) all.push_back(std::move(statement));
    }
    return all;
  }();
  return texts;
}

// A fresh minute file in a fresh directory for each benchmark.
class MinuteFile {
 public:
  MinuteFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    qv::CreateLogDatabase(dir_ / "200406301405.ldt", qv::LogFileKind::Minute, connection_);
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

void BM_LayerTextStatementsAutocommit(benchmark::State& state) {
  MinuteFile file;
  const auto& texts = statementTexts();
  std::size_t next = 0;
  for (auto _ : state) file.connection().execute(texts[next++ % texts.size()]);
  state.SetItemsProcessed(state.iterations());
}

void BM_LayerTextStatementsBatched(benchmark::State& state) {
  MinuteFile file;
  const auto& texts = statementTexts();
  std::size_t next = 0;
  for (auto _ : state) {
    qv::DbTransaction transaction(file.connection());
    for (std::size_t i = 0; i < kBatch; ++i) file.connection().execute(texts[next++ % texts.size()]);
    transaction.commit();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The same rows, as values bound to one prepared statement.
struct Row {
  std::string text[10];
  long long length;
};

std::vector<Row> rowsOfStatements() {
  qv::DbConnection memory(":memory:");
  memory.execute(qv::createLogTableStatement(qv::LogFileKind::Minute));
  for (const auto& text : statementTexts()) memory.execute(text);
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

void BM_RawPreparedInsertsBatched(benchmark::State& state) {
  MinuteFile file;
  static const std::vector<Row> rows = rowsOfStatements();
  sqlite3* database = file.connection().handle();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(database, "INSERT INTO logdbtbl VALUES(?,?,?,?,?,?,?,?,?,?,?,1)", -1, &insert, nullptr);
  std::size_t next = 0;
  for (auto _ : state) {
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < kBatch; ++i) {
      const Row& row = rows[next++ % rows.size()];
      for (int c = 0; c < 10; ++c) sqlite3_bind_text(insert, c + 1, row.text[c].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 11, row.length);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The collector's path: lines parsed into values, bound to one prepared insert.
void BM_CollectorBoundRowsBatched(benchmark::State& state) {
  MinuteFile file;
  static const std::vector<std::string> lines = qv::bench::makeFirewallLines(20000);
  qv::LogRowInsert insert(file.connection());
  std::size_t next = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    qv::DbTransaction transaction(file.connection());
    std::size_t batchRows = 0;
    while (batchRows < kBatch) {
      for (const auto& row : qv::BuildRowValues(lines[next++ % lines.size()], "14", "05")) {
        insert.insert(row);
        ++batchRows;
      }
    }
    transaction.commit();
    rows += static_cast<std::int64_t>(batchRows);
  }
  state.SetItemsProcessed(rows);
}

BENCHMARK(BM_LayerTextStatementsAutocommit)->MinTime(3.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerTextStatementsBatched)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectorBoundRowsBatched)->MinTime(3.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPreparedInsertsBatched)->MinTime(3.0)->Unit(benchmark::kMillisecond);

}  // namespace
