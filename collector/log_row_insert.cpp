#include "log_row_insert.h"

#include <charconv>
#include <cstdint>

#include "db/db_error.h"

namespace qv {
namespace {

constexpr int kColumns = 12;

}  // namespace

LogRowInsert::LogRowInsert(DbConnection& connection)
    : database_(connection.handle()),
      statement_(prepareSingleStatement(database_, "Insert into logdbtbl Values(?,?,?,?,?,?,?,?,?,?,?,?)")) {}

void LogRowInsert::insert(const RowValues& row) {
  // The statement of a row with thirteen values names more values than the
  // table has columns.
  if (row.values.size() != kColumns) {
    throw DbError("table logdbtbl has " + std::to_string(kColumns) + " columns but " + std::to_string(row.values.size()) +
                  " values were supplied");
  }
  sqlite3_stmt* statement = statement_.get();
  for (int i = 0; i < kColumns; ++i) {
    const RowValue& value = row.values[static_cast<std::size_t>(i)];
    // A statement text ends at a NUL byte, so a row holding one never forms
    // a valid statement.
    if (value.text.find('\0') != std::string_view::npos) throw DbError("a value holds a NUL byte");
    std::int64_t number = 0;
    const char* end = value.text.data() + value.text.size();
    int result;
    const auto parsed = value.isNumber ? std::from_chars(value.text.data(), end, number) : std::from_chars_result{};
    if (value.isNumber && parsed.ec == std::errc() && parsed.ptr == end) {
      result = sqlite3_bind_int64(statement, i + 1, number);
    } else {
      // Digits beyond the integer range, like any text, are left to the
      // column's type conversion, as the engine treats such a literal.
      // An empty value of an absent key views no storage at all; a null
      // pointer would bind NULL where the statement stores an empty text.
      const char* text = value.text.empty() ? "" : value.text.data();
      result = sqlite3_bind_text(statement, i + 1, text, static_cast<int>(value.text.size()), SQLITE_STATIC);
    }
    if (result != SQLITE_OK) throwEngineError(database_, "binding a row value");
  }
  const int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (result != SQLITE_DONE) throwEngineError(database_, "Insert into logdbtbl");
}

bool isRejectedRow(const DbError& error) {
  const int primary = error.engineCode() & 0xff;
  return error.engineCode() == 0 || primary == SQLITE_CONSTRAINT || primary == SQLITE_ERROR ||
         primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG;
}

std::size_t insertDatagramRows(LogRowInsert& insert, const std::vector<RowValues>& rows) {
  std::size_t stored = 0;
  try {
    for (const RowValues& row : rows) {
      insert.insert(row);
      ++stored;
    }
  } catch (const DbError& error) {
    if (!isRejectedRow(error)) throw;
  }
  return stored;
}

}  // namespace qv
