#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "db/connection.h"
#include "db/statement.h"
#include "report_sums.h"

namespace qv::testing {

// Every row of every table the reports read the sums from, table by table in
// the tables' key order; empty while the day has none.
inline std::string reportSumsOf(const std::filesystem::path& dayFile) {
  DbConnection day(dayFile);
  if (!hasReportSums(day)) return "";
  std::string text;
  const PreparedStatement tables = prepareSingleStatement(
      day.handle(), "Select name from sqlite_master where type = 'table' and name like 'sum%' order by name");
  while (sqlite3_step(tables.get()) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0));
    text += name + ":";
    const PreparedStatement rows = prepareSingleStatement(day.handle(), "Select * from " + name);
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(rows.get()); ++column) {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), column));
        text += std::string(" ") + (value ? value : "null");
      }
      text += ";";
    }
    text += "\n";
  }
  return text;
}

}  // namespace qv::testing
