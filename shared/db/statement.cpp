/*
 * Gathers the SQLite calls the database layer repeats: turning an engine failure into DbError,
 * binding one DbValue by whichever alternative it holds, and preparing exactly one translated
 * statement. Both prepareSingleStatement and bindValue report failures through throwEngineError,
 * so each error they raise carries the engine's message and extended code.
 */
#include "db/statement.h"

#include <string>

#include "db/db_error.h"
#include "db/dialect.h"

namespace qv {

void throwEngineError(sqlite3* database, std::string_view context) {
  // With no handle there is no connection to ask, so the message and code fall back to out of
  // memory and the system errno to 0.
  std::string message = database ? sqlite3_errmsg(database) : "out of memory";
  if (!context.empty()) message += " (" + std::string(context) + ")";
  throw DbError(message, database ? sqlite3_extended_errcode(database) : SQLITE_NOMEM,
                database ? sqlite3_system_errno(database) : 0);
}

void bindValue(sqlite3* database, sqlite3_stmt* statement, int index, const DbValue& value) {
  int result = SQLITE_OK;
  if (const auto* text = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before the
    // statement runs.
    result = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    result = sqlite3_bind_int64(statement, index, *integer);
  } else if (const auto* real = std::get_if<double>(&value)) {
    result = sqlite3_bind_double(statement, index, *real);
  } else {
    // Any alternative other than text, integer and real binds as SQL NULL.
    result = sqlite3_bind_null(statement, index);
  }
  if (result != SQLITE_OK) throwEngineError(database, "binding a parameter");
}

PreparedStatement prepareSingleStatement(sqlite3* database, std::string_view statement) {
  const std::string sql = translateStatement(statement);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) {
    throwEngineError(database, statement);
  }
  PreparedStatement prepared(raw);
  // SQLite prepares text holding only blanks or comments without error but gives a null statement.
  if (!prepared) throw DbError("empty statement");
  // Only blanks and semicolons may follow the first statement: for "select 1; select 2" the tail
  // is " select 2", and its 's' is refused.
  for (const char* end = sql.data() + sql.size(); tail < end; ++tail) {
    if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
      throw DbError("only one statement may be executed at a time");
    }
  }
  return prepared;
}

}  // namespace qv
