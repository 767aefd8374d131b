#pragma once

#include <sqlite3.h>

#include <memory>
#include <string_view>

#include "db/db_value.h"

namespace qv {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using PreparedStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Translates one statement of the system's dialect and prepares it. A text that
// holds more than one statement is refused before anything runs, so a value
// that smuggles in a second statement can never execute it.
PreparedStatement prepareSingleStatement(sqlite3* database, std::string_view statement);

// Binds a value to placeholder `index` (1-based) of a prepared statement.
void bindValue(sqlite3* database, sqlite3_stmt* statement, int index, const DbValue& value);

// Raises DbError with the engine's message for the given result code.
[[noreturn]] void throwEngineError(sqlite3* database, std::string_view context);

}  // namespace qv
