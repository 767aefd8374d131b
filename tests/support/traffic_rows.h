/*
 * Writes and reads the rows of `logdbtbl` in test database files. TrafficRow keeps the counts as
 * optionals, so NULL stays distinct from 0. Its ordering and printing let tests compare sorted row
 * lists and show them on failure. insertRows fills an open connection inside one transaction, and
 * writeMinuteFile creates the file before calling it. readRows returns a file's rows sorted, so
 * insertion order never affects a comparison.
 */
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "db/connection.h"
#include "db/statement.h"
#include "log_files.h"

namespace qv::testing {

// One row of `logdbtbl`: the ten key texts, then mlen and mtimes.
struct TrafficRow {
  std::array<std::string, 10> key;
  std::optional<std::int64_t> mlen;
  std::optional<std::int64_t> mtimes;

  friend bool operator==(const TrafficRow&, const TrafficRow&) = default;
  friend bool operator<(const TrafficRow& a, const TrafficRow& b) {
    // Keys compare text by text first, then mlen, then mtimes. An empty optional sorts before any
    // value.
    return std::tie(a.key, a.mlen, a.mtimes) < std::tie(b.key, b.mlen, b.mtimes);
  }
  friend std::ostream& operator<<(std::ostream& out, const TrafficRow& row) {
    out << "(";
    // Every key is followed by a comma, which also separates the last key from mlen, e.g.
    // ('14','00',…,'2',60,1).
    for (const auto& text : row.key) out << "'" << text << "',";
    return out << (row.mlen ? std::to_string(*row.mlen) : "null") << ","
               << (row.mtimes ? std::to_string(*row.mtimes) : "null") << ")";
  }
};

// A row at 14:00 of one flow; tests vary what they look at.
inline TrafficRow flowRow(std::string srcip, std::int64_t mlen, std::int64_t mtimes = 1, std::string dir = "in",
                          std::string recm = "00") {
  // Positions follow the table's columns: rech, recm, handle, srcip, dstip, proto, spt, dpt, dir,
  // wan.
  return {{"14", std::move(recm), "100000", std::move(srcip), "10.0.0.1", "TCP", "520", "80", std::move(dir), "2"},
          mlen,
          mtimes};
}

inline void insertRows(DbConnection& connection, const std::vector<TrafficRow>& rows) {
  // commit is reached only after every row has stepped, so a throwing insert never commits.
  DbTransaction transaction(connection);
  const PreparedStatement insert =
      prepareSingleStatement(connection.handle(), "Insert into logdbtbl Values(?,?,?,?,?,?,?,?,?,?,?,?)");
  for (const TrafficRow& row : rows) {
    for (int i = 0; i < 10; ++i) bindValue(connection.handle(), insert.get(), i + 1, row.key[i]);
    bindValue(connection.handle(), insert.get(), 11, row.mlen ? DbValue(*row.mlen) : DbValue());
    bindValue(connection.handle(), insert.get(), 12, row.mtimes ? DbValue(*row.mtimes) : DbValue());
    // A single-row insert finishes with SQLITE_DONE. Any other result, such as a constraint or
    // type failure, throws.
    if (sqlite3_step(insert.get()) != SQLITE_DONE) throwEngineError(connection.handle(), "test insert");
    // The reset lets the one prepared statement run again; the next row's bindings replace these.
    sqlite3_reset(insert.get());
  }
  transaction.commit();
}

// A new minute file holding `rows`, closed again.
inline void writeMinuteFile(const std::filesystem::path& file, const std::vector<TrafficRow>& rows) {
  DbConnection connection;
  CreateLogDatabase(file, LogFileKind::Minute, connection);
  insertRows(connection, rows);
}

// Every row of a file's `logdbtbl`, as stored (no padding), sorted.
inline std::vector<TrafficRow> readRows(const std::filesystem::path& file) {
  DbConnection connection(file);
  const PreparedStatement select = prepareSingleStatement(connection.handle(), "Select * from logdbtbl");
  std::vector<TrafficRow> rows;
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    TrafficRow row;
    for (int i = 0; i < 10; ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), i));
      // The byte count keeps texts holding NUL bytes whole. A NULL key reads as "", the same as an
      // empty text.
      row.key[i] = text ? std::string(text, sqlite3_column_bytes(select.get(), i)) : "";
    }
    // The type is checked first because sqlite3_column_int64 returns 0 for NULL, which would hide
    // a missing count.
    if (sqlite3_column_type(select.get(), 10) != SQLITE_NULL) row.mlen = sqlite3_column_int64(select.get(), 10);
    if (sqlite3_column_type(select.get(), 11) != SQLITE_NULL) row.mtimes = sqlite3_column_int64(select.get(), 11);
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace qv::testing
