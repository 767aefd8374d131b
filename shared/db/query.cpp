/*
 * Runs one statement, held as lines, on a connection and keeps its whole result in memory for a
 * cursor to move over. open binds named parameters, steps every row into rows_ with fixed-width
 * text padded to its declared width, and moves to the first row; close drops the result. Each
 * cursor move clears the calculated fields and calls the calculation callback, which can fill them
 * for the new row through setCalculatedField. Field lookup searches result columns
 * case-insensitively first, then calculated fields.
 */
#include "db/query.h"

#include <algorithm>

#include "ascii_case.h"
#include "db/db_error.h"
#include "db/dialect.h"
#include "db/statement.h"
#include "db/text_width.h"

namespace qv {
namespace {

DbValue columnValue(sqlite3_stmt* statement, int column, std::size_t fixedWidth) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return std::int64_t{sqlite3_column_int64(statement, column)};
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
      return std::monostate{};
    default: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
      // Shorter text is padded with blanks up to the column's width, counted by textWidth: "ab"
      // from char(5) reads "ab   ".
      if (const std::size_t width = textWidth(text); width < fixedWidth) text.append(fixedWidth - width, ' ');
      return text;
    }
  }
}

}  // namespace

void DbQuery::setSqlLine(std::size_t index, std::string line) {
  if (index >= lines_.size()) throw DbError("the statement has no line " + std::to_string(index + 1));
  lines_[index] = std::move(line);
}

std::string DbQuery::sqlText() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

void DbQuery::setParameter(std::string_view name, DbValue value) {
  // The leading ":" is optional and the name is lowered, so ":Host" and "host" set the same
  // parameter, matching the lookup in preparedWithParameters.
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  parameters_[lowerAscii(name)] = std::move(value);
}

void DbQuery::addCalculatedField(std::string name, std::size_t textWidth) {
  calculatedFields_.push_back({std::move(name), textWidth});
}

void DbQuery::setCalculatedField(std::string_view name, DbValue value) {
  const std::size_t index = findCalculatedField(name);
  const std::size_t width = calculatedFields_[index].textWidth;
  // Text is cut to the field's declared width; a width of 0 means no cut.
  if (auto* text = std::get_if<std::string>(&value); text && width > 0) *text = leadingCharacters(*text, width);
  // calculatedValues_ is sized only by close and cursor moves, so at() throws for a field added
  // since then.
  calculatedValues_.at(index) = std::move(value);
}

void DbQuery::open() {
  // A second open does nothing; to run the statement again, close first.
  if (open_) return;
  if (!connection_) throw DbError("the query has no connection");
  // The result is read before open_ is set, so a failing statement leaves the query closed.
  readResult();
  open_ = true;
  first();
}

void DbQuery::close() {
  open_ = false;
  columnNames_.clear();
  rows_.clear();
  calculatedValues_.assign(calculatedFields_.size(), DbValue{});
  current_ = 0;
  eof_ = bof_ = true;
}

PreparedStatement DbQuery::preparedWithParameters() const {
  if (!connection_) throw DbError("the query has no connection");
  sqlite3* database = connection_->handle();
  PreparedStatement statement = prepareSingleStatement(database, sqlText());
  sqlite3_stmt* raw = statement.get();
  for (int i = 1, count = sqlite3_bind_parameter_count(raw); i <= count; ++i) {
    const char* placeholder = sqlite3_bind_parameter_name(raw, i);
    // The engine reports a name with its prefix character, which is dropped; an anonymous "?" has
    // no name and looks up "".
    const std::string name = lowerAscii(placeholder ? placeholder + 1 : "");
    const auto found = parameters_.find(name);
    // Every placeholder needs a value, and a missing one throws before anything runs.
    if (found == parameters_.end()) throw DbError("parameter '" + name + "' has no value");
    bindValue(database, raw, i, found->second);
  }
  return statement;
}

void DbQuery::forEachRow(const std::function<void(sqlite3_stmt*)>& row) {
  const PreparedStatement statement = preparedWithParameters();
  int result;
  while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) row(statement.get());
  if (result != SQLITE_DONE) throwEngineError(connection_->handle(), sqlText());
}

void DbQuery::readResult() {
  sqlite3* database = connection_->handle();
  const PreparedStatement statement = preparedWithParameters();
  sqlite3_stmt* raw = statement.get();

  const int columns = sqlite3_column_count(raw);
  std::vector<std::string> names;
  std::vector<std::size_t> widths;
  for (int i = 0; i < columns; ++i) {
    names.emplace_back(sqlite3_column_name(raw, i));
    // Only columns taken straight from a table carry a declared type; expressions get none and are
    // not padded.
    const char* declared = sqlite3_column_decltype(raw, i);
    widths.push_back(declared ? fixedTextWidth(declared) : 0);
  }

  std::vector<std::vector<DbValue>> rows;
  int result;
  while ((result = sqlite3_step(raw)) == SQLITE_ROW) {
    std::vector<DbValue>& row = rows.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) row.push_back(columnValue(raw, i, widths[static_cast<std::size_t>(i)]));
  }
  if (result != SQLITE_DONE) throwEngineError(database, sqlText());

  // Names and rows are replaced only after every row has been read, so an engine error leaves the
  // previous result in place.
  columnNames_ = std::move(names);
  rows_ = std::move(rows);
}

void DbQuery::moveTo(std::size_t row) {
  current_ = row;
  calculatedValues_.assign(calculatedFields_.size(), DbValue{});
  // The callback runs only when there is a row for it to compute from.
  if (onCalcFields_ && !rows_.empty()) onCalcFields_(*this);
}

void DbQuery::first() {
  bof_ = true;
  // On an empty result, first sets both bof and eof.
  eof_ = rows_.empty();
  moveTo(0);
}

void DbQuery::last() {
  bof_ = rows_.empty();
  eof_ = true;
  moveTo(rows_.empty() ? 0 : rows_.size() - 1);
}

// A move away from an end leaves that end even when it finds no row to move
// to, as a dataset cursor does: Next on the only row gives eof and not bof.
void DbQuery::next() {
  if (eof_) return;
  bof_ = false;
  if (current_ + 1 < rows_.size()) {
    moveTo(current_ + 1);
  } else {
    eof_ = true;
  }
}

void DbQuery::prior() {
  if (bof_) return;
  eof_ = false;
  if (current_ > 0) {
    moveTo(current_ - 1);
  } else {
    bof_ = true;
  }
}

void DbQuery::moveToRecord(std::size_t row) {
  // A row beyond the end goes to the first row instead.
  if (row >= rows_.size()) return first();
  bof_ = eof_ = false;
  moveTo(row);
}

bool DbQuery::locate(std::string_view field, const DbValue& value) {
  const FieldRef ref = findField(field);
  if (ref.calculated) throw DbError("cannot locate on the calculated field '" + std::string(field) + "'");
  // Rows are scanned from the top, and the first match wins.
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (valuesMatch(rows_[row][ref.index], value)) {
      bof_ = eof_ = false;
      moveTo(row);
      return true;
    }
  }
  return false;
}

DbValue DbQuery::fieldValue(std::string_view field) const {
  const FieldRef ref = findField(field);
  if (ref.calculated) return calculatedValues_[ref.index];
  // With no rows, a table column reads as null.
  if (rows_.empty()) return std::monostate{};
  return rows_[current_][ref.index];
}

DbQuery::FieldRef DbQuery::findField(std::string_view name) const {
  for (std::size_t i = 0; i < columnNames_.size(); ++i) {
    // A result column hides a calculated field of the same name.
    if (equalsIgnoringCase(columnNames_[i], name)) return {false, i};
  }
  return {true, findCalculatedField(name)};
}

std::size_t DbQuery::findCalculatedField(std::string_view name) const {
  for (std::size_t i = 0; i < calculatedFields_.size(); ++i) {
    if (equalsIgnoringCase(calculatedFields_[i].name, name)) return i;
  }
  throw DbError("field '" + std::string(name) + "' not found");
}

}  // namespace qv
