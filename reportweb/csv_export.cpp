#include "csv_export.h"

namespace qv {

std::string resultCsv(ResultRows& rows, const std::vector<GridColumn>& columns) {
  std::string csv(kCsvByteOrderMark);
  // A chart stays on the page; the file has its figures in other columns.
  std::vector<const GridColumn*> fileColumns;
  for (const GridColumn& column : columns) {
    if (column.kind != GridColumn::Kind::Chart) fileColumns.push_back(&column);
  }
  for (std::size_t i = 0; i < fileColumns.size(); ++i) csv += (i ? "," : "") + csvField(fileColumns[i]->title);
  csv += "\r\n";
  for (std::size_t row = 0, count = rows.rowCount(); row < count; ++row) {
    for (std::size_t i = 0; i < fileColumns.size(); ++i) {
      const DbValue value = rows.value(row, fileColumns[i]->field);
      if (i) csv += ",";
      if (isNull(value)) continue;
      // Fixed-width texts without their padding: a spreadsheet compares them as typed.
      std::string text = std::holds_alternative<std::string>(value) ? valueAsText(value) : csvNumber(value);
      if (std::holds_alternative<std::string>(value)) text.erase(text.find_last_not_of(' ') + 1);
      csv += std::holds_alternative<std::string>(value) ? csvField(text) : text;
    }
    csv += "\r\n";
  }
  return csv;
}

std::string resultCsv(DbQuery& query, const std::vector<GridColumn>& columns) {
  QueryRows rows(query);
  return resultCsv(rows, columns);
}

}  // namespace qv
