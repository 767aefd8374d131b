#pragma once

#include "db/connection.h"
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

}  // namespace qv
