/*
 * Turns texts and database values into the pieces of the system's CSV files: fields escaped
 * against separators and spreadsheet formulas, numbers written unformatted, and file names made
 * only of letters, digits, '.', '-' and '_'.
 */
#include "csv_text.h"

#include <cstdio>

namespace qv {
namespace {

std::string fileNamePart(std::string_view text) {
  std::string part(text);
  for (char& c : part) {
    // Each part, the page's too, keeps only these characters; "a b/c" becomes "a_b_c".
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!kept) c = '_';
  }
  return part;
}

}  // namespace

std::string csvField(std::string_view text) {
  std::string field(text);
  const bool formula = !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
  // A formula text is always quoted as well: "=1+2" becomes "'=1+2" in quotes.
  if (formula) field.insert(0, 1, '\'');
  if (!formula && field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csvNumber(const DbValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  char text[64];
  // Non-integers keep 15 significant digits, so 0.1 prints as 0.1.
  std::snprintf(text, sizeof text, "%.15g", valueAsFloat(value));
  return text;
}

std::string csvFileName(std::string_view page, std::string_view client, std::string_view date) {
  return fileNamePart(page) + "_" + fileNamePart(client) + "_" + fileNamePart(date) + ".csv";
}

}  // namespace qv
