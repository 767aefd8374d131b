#include "csv_export.h"

#include <cstdio>

namespace qv {
namespace {

std::string numberText(const DbValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", valueAsFloat(value));
  return text;
}

std::string fileNamePart(std::string_view text) {
  std::string part(text);
  for (char& c : part) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!kept) c = '_';
  }
  return part;
}

}  // namespace

std::string csvField(std::string_view text) {
  std::string field(text);
  const bool formula = !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
  if (formula) field.insert(0, 1, '\'');
  if (!formula && field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string resultCsv(ResultRows& rows, const std::vector<GridColumn>& columns) {
  std::string csv = "\xEF\xBB\xBF";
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
      std::string text = std::holds_alternative<std::string>(value) ? valueAsText(value) : numberText(value);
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

std::string csvFileName(std::string_view page, std::string_view client, std::string_view date) {
  return fileNamePart(page) + "_" + fileNamePart(client) + "_" + fileNamePart(date) + ".csv";
}

}  // namespace qv
