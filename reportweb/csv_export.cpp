#include "csv_export.h"

namespace qv {

std::string resultCsv(DbQuery& query, const std::vector<GridColumn>& columns) {
  std::string csv(kCsvByteOrderMark);
  for (std::size_t i = 0; i < columns.size(); ++i) csv += (i ? "," : "") + csvField(columns[i].title);
  csv += "\r\n";
  if (!query.isOpen() || query.recordCount() == 0) return csv;
  const std::size_t current = query.recNo();
  for (query.first(); !query.eof(); query.next()) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const DbValue value = query.fieldValue(columns[i].field);
      if (i) csv += ",";
      if (isNull(value)) continue;
      // Fixed-width texts without their padding: a spreadsheet compares them as typed.
      std::string text = std::holds_alternative<std::string>(value) ? valueAsText(value) : csvNumber(value);
      if (std::holds_alternative<std::string>(value)) text.erase(text.find_last_not_of(' ') + 1);
      csv += std::holds_alternative<std::string>(value) ? csvField(text) : text;
    }
    csv += "\r\n";
  }
  query.moveToRecord(current);
  return csv;
}

}  // namespace qv
