#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_value.h"
#include "db/statement.h"

namespace qv {

// "Insert into <table> Values(<literal>, ...)" whose values are all quoted
// texts ('' for a quote inside) or unsigned decimal integers.
struct LiteralInsert {
  std::string table;
  std::vector<DbValue> values;
};

// Recognises such a statement; anything else (expressions, column lists, a
// second statement, a NUL byte inside a literal) gives nullopt.
std::optional<LiteralInsert> parseLiteralInsert(std::string_view statement);

// Runs literal inserts through one prepared statement per table and value
// count, with the literals bound. Compiling an insert is the costly part of
// running it (every column constraint is compiled anew), and the collector
// runs thousands of inserts that differ only in their values. The result and
// the errors are those of the statement as written.
class LiteralInsertCache {
 public:
  // Executes `insert` on `database` and returns the rows changed.
  std::int64_t execute(sqlite3* database, const LiteralInsert& insert);
  void clear() { statements_.clear(); }

 private:
  std::map<std::pair<std::string, std::size_t>, PreparedStatement> statements_;
};

}  // namespace qv
