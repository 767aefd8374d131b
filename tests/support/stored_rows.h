#pragma once

// The two ways a line's rows reach a minute table: executing the statement
// texts of BuildRowStatements, and binding BuildRowValues to the collector's
// prepared insert. Both stop at the first row the database rejects.
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/db_error.h"
#include "line_parser.h"
#include "log_files.h"
#include "log_row_insert.h"
#include "support/row_statements.h"

namespace qv::testing {

// A connection to a fresh in-memory minute table.
inline DbConnection memoryMinuteTable() {
  DbConnection connection(":memory:");
  connection.execute(createLogTableStatement(LogFileKind::Minute));
  connection.execute(createLogIndexStatement());
  return connection;
}

// Returns the number of rows stored.
inline int storeByStatements(DbConnection& connection, std::string_view line) {
  int stored = 0;
  try {
    for (const auto& statement : BuildRowStatements(line, "14", "05")) {
      connection.execute(statement);
      ++stored;
    }
  } catch (const DbError&) {
  }
  return stored;
}

inline int storeByBinding(DbConnection& connection, std::string_view line) {
  LogRowInsert insert(connection);
  int stored = 0;
  try {
    for (const auto& row : BuildRowValues(line, "14", "05")) {
      insert.insert(row);
      ++stored;
    }
  } catch (const DbError&) {
  }
  return stored;
}

// Every row of logdbtbl in insertion order, each value with its type
// (quote() writes texts quoted, integers bare, reals with a point, blobs as X'..').
inline std::string storedRows(DbConnection& connection) {
  std::string rows;
  auto append = [](void* out, int columns, char** values, char**) {
    auto& text = *static_cast<std::string*>(out);
    for (int i = 0; i < columns; ++i) text += std::string(values[i] ? values[i] : "NULL") + (i + 1 < columns ? "|" : "\n");
    return 0;
  };
  sqlite3_exec(connection.handle(),
               "SELECT quote(rech), quote(recm), quote(handle), quote(srcip), quote(dstip), quote(proto), quote(spt), "
               "quote(dpt), quote(dir), quote(wan), quote(mlen), quote(mtimes) FROM logdbtbl ORDER BY rowid",
               append, &rows, nullptr);
  return rows;
}

}  // namespace qv::testing
