#pragma once

// The rows of a firewall log line as insert statement texts, the way the
// collector once executed them: the reference that the collector's bound rows
// (BuildRowValues through LogRowInsert) are held against.
#include <string>
#include <string_view>
#include <vector>

#include "line_parser.h"

namespace qv {

namespace row_statements_detail {

inline void appendLiteral(std::string& statement, const RowValue& value) {
  if (value.isNumber) {
    statement += value.text;
    return;
  }
  statement += '\'';
  for (char c : value.text) {
    if (c == '\'') statement += '\'';
    statement += c;
  }
  statement += '\'';
}

// "Insert into logdbtbl Values('14','05',...,60, 1)": the line count follows
// the length after a blank, as these statements have always been written.
inline std::string statementText(const RowValues& row) {
  const std::vector<RowValue>& values = row.values;
  std::string statement = "Insert into logdbtbl Values(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) statement += i + 1 == values.size() ? ", " : ",";
    appendLiteral(statement, values[i]);
  }
  statement += ')';
  return statement;
}

}  // namespace row_statements_detail

// The rows of BuildRowValues as insert statement texts, in the same order.
//
// Values are quoted as SQL literals with their single quotes doubled, so any
// byte sequence stays inside its literal. A length that is not a plain decimal
// number is written as a quoted text, which the integer column rejects: that
// statement fails and nothing else is touched.
inline std::vector<std::string> BuildRowStatements(std::string_view line, std::string_view hour,
                                                   std::string_view minute) {
  std::vector<std::string> statements;
  for (const RowValues& row : BuildRowValues(line, hour, minute)) {
    statements.push_back(row_statements_detail::statementText(row));
  }
  return statements;
}

}  // namespace qv
