/*
 * Widens char(n) columns of an existing table by rewriting only its stored CREATE TABLE text.
 * widenFixedTextColumns first builds the new table in a connection held in memory to learn its
 * column shapes. It compares these with the file's through columnShapes and onlyWidens. Then,
 * inside one transaction, it overwrites the table's sqlite_master row with writable_schema on,
 * raises schema_version and reopens the connection. keptDefinition shapes the new text as SQLite
 * stores it, so a table already widened compares equal to storedDefinition and is left alone.
 */
#include "db/widen_columns.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "ascii_case.h"
#include "db/db_error.h"
#include "db/dialect.h"
#include "db/statement.h"

namespace qv {
namespace {

// What the comparison needs of one column, with the NOT NULL and primary-key flags as
// sqlite3_table_column_metadata reports them.
struct ColumnShape {
  std::string name;
  std::string declaredType;
  std::string collation;
  int notNull = 0;
  int primaryKey = 0;
};

std::vector<ColumnShape> columnShapes(sqlite3* database, std::string_view table) {
  const PreparedStatement names =
      prepareSingleStatement(database, "Select name from pragma_table_info(?) order by cid");
  sqlite3_bind_text(names.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  std::vector<ColumnShape> columns;
  int result;
  while ((result = sqlite3_step(names.get())) == SQLITE_ROW) {
    ColumnShape& column = columns.emplace_back();
    column.name = reinterpret_cast<const char*>(sqlite3_column_text(names.get(), 0));
    const char* type = nullptr;
    const char* collation = nullptr;
    int autoIncrement = 0;
    if (sqlite3_table_column_metadata(database, "main", std::string(table).c_str(), column.name.c_str(), &type,
                                      &collation, &column.notNull, &column.primaryKey,
                                      &autoIncrement) != SQLITE_OK) {
      throwEngineError(database, "reading the columns of " + std::string(table));
    }
    column.declaredType = type ? type : "";
    column.collation = collation ? collation : "";
  }
  // The loop also stops on an error; only SQLITE_DONE means every column was read.
  if (result != SQLITE_DONE) throwEngineError(database, "reading the columns of " + std::string(table));
  return columns;
}

// Whether the new shape only widens the old one; `widens` tells whether it
// widens anything at all.
bool onlyWidens(const std::vector<ColumnShape>& before, const std::vector<ColumnShape>& after, bool& widens) {
  widens = false;
  // A column added or dropped is never a widening.
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const ColumnShape& old = before[i];
    const ColumnShape& wide = after[i];
    if (!equalsIgnoringCase(old.name, wide.name) || !equalsIgnoringCase(old.collation, wide.collation) ||
        old.notNull != wide.notNull || old.primaryKey != wide.primaryKey) {
      return false;
    }
    // When both widths are nonzero, old 20 and new 40 sets widens, old 40 and new 20 refuses, and
    // equal widths pass without widening; otherwise the declared types must match ignoring case.
    const std::size_t oldWidth = fixedTextWidth(old.declaredType);
    const std::size_t newWidth = fixedTextWidth(wide.declaredType);
    if (oldWidth > 0 && newWidth > 0) {
      if (newWidth < oldWidth) return false;
      widens = widens || newWidth > oldWidth;
    } else if (!equalsIgnoringCase(old.declaredType, wide.declaredType)) {
      return false;
    }
  }
  return true;
}

// The text SQLite keeps for a CREATE TABLE statement: "CREATE TABLE ", then
// the statement from the table's name to its closing parenthesis. A widened
// table thus keeps the very text of a table created wide.
std::string keptDefinition(std::string_view statement, std::string_view table) {
  // The name is taken at its first occurrence and the text runs to the last ')': "create table
  // Host (name char(40))" for Host gives "CREATE TABLE Host (name char(40))".
  const std::size_t name = statement.find(table);
  const std::size_t close = statement.rfind(')');
  if (name == std::string_view::npos || close == std::string_view::npos || close < name) {
    throw DbError("the new definition does not create the table " + std::string(table));
  }
  return "CREATE TABLE " + std::string(statement.substr(name, close + 1 - name));
}

// The CREATE TABLE text the file keeps for `table`, empty when it has none.
std::string storedDefinition(sqlite3* database, std::string_view table) {
  const PreparedStatement lookup =
      prepareSingleStatement(database, "Select sql from sqlite_master where type = 'table' and name = ?");
  sqlite3_bind_text(lookup.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  const int result = sqlite3_step(lookup.get());
  // No row means the file has no table of that name.
  if (result == SQLITE_DONE) return {};
  if (result != SQLITE_ROW) throwEngineError(database, "reading the definition of " + std::string(table));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(lookup.get(), 0));
  return text ? text : "";
}

// The first column of the first row, as an integer; a statement that yields no row raises.
std::int64_t scalar(sqlite3* database, const char* statement) {
  const PreparedStatement query = prepareSingleStatement(database, statement);
  if (sqlite3_step(query.get()) != SQLITE_ROW) throwEngineError(database, statement);
  return sqlite3_column_int64(query.get(), 0);
}

}  // namespace

bool widenFixedTextColumns(DbConnection& connection, std::string_view table, std::string_view createStatement) {
  const std::string definition = keptDefinition(translateStatement(createStatement), table);
  const std::string stored = storedDefinition(connection.handle(), table);
  // No stored text means no such table; equal text means the table already has the new definition.
  if (stored.empty() || stored == definition) return false;

  // An in-memory connection runs the new statement so its columns can be read without touching the
  // file.
  DbConnection shape(":memory:");
  shape.execute(createStatement);
  const std::vector<ColumnShape> wide = columnShapes(shape.handle(), table);
  // No columns means createStatement did not create a table of this name.
  if (wide.empty()) throw DbError("the new definition does not create the table " + std::string(table));

  sqlite3* database = connection.handle();
  DbTransaction transaction(connection);
  // The file's columns are read inside the same transaction that rewrites them.
  const std::vector<ColumnShape> current = columnShapes(database, table);
  bool widens = false;
  if (!onlyWidens(current, wide, widens)) {
    throw DbError("the table " + std::string(table) + " of " + connection.file().string() +
                  " has columns other than the new definition's, so it cannot be widened");
  }
  // Every column already has its width, though the texts differ in something else.
  if (!widens) return false;

  // Read before the rewrite so the version written afterwards is exactly one higher.
  const std::int64_t schemaVersion = scalar(database, "PRAGMA schema_version");
  connection.execute("PRAGMA writable_schema=ON");
  const PreparedStatement update =
      prepareSingleStatement(database, "Update sqlite_master set sql = ? where type = 'table' and name = ?");
  sqlite3_bind_text(update.get(), 1, definition.data(), static_cast<int>(definition.size()), SQLITE_STATIC);
  sqlite3_bind_text(update.get(), 2, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  const int updated = sqlite3_step(update.get());
  // Turned off before the result is checked, so an update that fails still leaves writable_schema
  // off.
  connection.execute("PRAGMA writable_schema=OFF");
  if (updated != SQLITE_DONE) throwEngineError(database, "changing the definition of " + std::string(table));
  // Other connections see the new version number and read the new definition.
  connection.execute("PRAGMA schema_version=" + std::to_string(schemaVersion + 1));
  transaction.commit();

  // The path is copied out of the connection before the connection is reopened on it.
  const std::filesystem::path file = connection.file();
  connection.open(file);
  return true;
}

}  // namespace qv
