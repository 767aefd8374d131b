#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/db_value.h"
#include "db/statement.h"

namespace qv {

// A query with a static cursor: open() runs the statement and reads the whole
// result, which is then walked back and forth without touching the file again.
//
// Text fields of fixed-width columns (char(n)) read back padded with blanks to
// n. Calculated fields are filled by the owner's handler each time the cursor
// moves onto a row; before each call they are all null.
class DbQuery {
 public:
  using CalcFieldsHandler = std::function<void(DbQuery&)>;

  DbQuery() = default;
  explicit DbQuery(DbConnection& connection) : connection_(&connection) {}

  void setConnection(DbConnection& connection) { connection_ = &connection; }

  // The statement, kept as lines joined by line breaks.
  void clearSql() { lines_.clear(); }
  void setSql(std::vector<std::string> lines) { lines_ = std::move(lines); }
  void addSqlLine(std::string line) { lines_.push_back(std::move(line)); }
  // Replaces line `index` (0-based) of the stored statement.
  void setSqlLine(std::size_t index, std::string line);
  std::string sqlText() const;

  // Named parameter ":name" of the statement; names match without regard to case.
  void setParameter(std::string_view name, DbValue value);

  // A calculated field; a text field of a given width keeps at most that
  // many characters of what the handler sets (0: no limit).
  void addCalculatedField(std::string name, std::size_t textWidth = 0);
  void setOnCalcFields(CalcFieldsHandler handler) { onCalcFields_ = std::move(handler); }
  // Only from within the handler: sets a calculated field of the current row.
  void setCalculatedField(std::string_view name, DbValue value);

  void open();
  void close();
  // Runs the statement and hands each row of its result to `row` as the
  // engine steps onto it (read it with sqlite3_column_*), keeping nothing:
  // for a reader that only adds rows up. Texts come as stored, unpadded.
  // The query stays closed.
  void forEachRow(const std::function<void(sqlite3_stmt*)>& row);
  bool isOpen() const { return open_; }

  void first();
  void next();
  void prior();
  void last();
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  std::size_t recordCount() const { return rows_.size(); }
  // The current row's position (0-based), and moving back to a position, as
  // a grid does after walking the rows to draw them.
  std::size_t recNo() const { return current_; }
  void moveToRecord(std::size_t row);
  // Moves to the first row whose field matches the value (trailing blanks of
  // texts not significant); stays put and returns false when none does.
  bool locate(std::string_view field, const DbValue& value);

  DbValue fieldValue(std::string_view field) const;
  std::string fieldAsText(std::string_view field) const { return valueAsText(fieldValue(field)); }
  double fieldAsFloat(std::string_view field) const { return valueAsFloat(fieldValue(field)); }
  std::int64_t fieldAsInteger(std::string_view field) const { return valueAsInteger(fieldValue(field)); }
  bool fieldIsNull(std::string_view field) const { return isNull(fieldValue(field)); }

 private:
  struct FieldRef {
    bool calculated;
    std::size_t index;
  };
  FieldRef findField(std::string_view name) const;
  std::size_t findCalculatedField(std::string_view name) const;
  PreparedStatement preparedWithParameters() const;
  void readResult();
  void moveTo(std::size_t row);

  DbConnection* connection_ = nullptr;
  std::vector<std::string> lines_;
  std::map<std::string, DbValue> parameters_;  // keys in lower case, without ':'
  struct CalculatedField {
    std::string name;
    std::size_t textWidth;
  };
  std::vector<CalculatedField> calculatedFields_;
  CalcFieldsHandler onCalcFields_;

  bool open_ = false;
  std::vector<std::string> columnNames_;
  std::vector<std::vector<DbValue>> rows_;
  std::vector<DbValue> calculatedValues_;
  std::size_t current_ = 0;
  bool eof_ = true;
  bool bof_ = true;
};

}  // namespace qv
