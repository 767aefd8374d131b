#pragma once

#include <cstddef>
#include <vector>

#include "db/connection.h"
#include "db/db_error.h"
#include "db/statement.h"
#include "line_parser.h"

namespace qv {

// One prepared insert into logdbtbl on a connection, with a row's values
// bound instead of compiled from a statement text. A row is stored exactly as
// executing its statement text would store it: the same values and types,
// and the same rows rejected.
class LogRowInsert {
 public:
  explicit LogRowInsert(DbConnection& connection);

  // Stores one row; raises DbError when the database rejects it.
  void insert(const RowValues& row);

 private:
  sqlite3* database_;
  PreparedStatement statement_;
};

// Whether the database refused the row itself (a value too long for its
// column, a length that is no number, thirteen values), as opposed to the
// file failing (disk full, no permission, a broken or busy file).
bool isRejectedRow(const DbError& error);

// Stores the rows of one datagram; the first row the database rejects ends
// the datagram, and the rows before it stay. Returns how many were stored;
// raises DbError when the file fails.
std::size_t insertDatagramRows(LogRowInsert& insert, const std::vector<RowValues>& rows);

}  // namespace qv
