#include "line_parser.h"

namespace qv {
namespace {

std::string_view trimmed(std::string_view text) {
  auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

bool contains(std::string_view line, std::string_view word) { return line.find(word) != std::string_view::npos; }

bool isPlainDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string sqlLiteral(std::string_view value) {
  std::string literal = "'";
  for (char c : value) {
    if (c == '\'') literal += '\'';
    literal += c;
  }
  literal += '\'';
  return literal;
}

// A text value as it stands in the value list: literal and comma.
std::string quoted(std::string_view value) { return sqlLiteral(value) + ","; }

std::string field(std::string_view line, std::string_view marker) { return ExtractField(line, marker, ' '); }

std::string trimmedField(std::string_view line, std::string_view marker) {
  return std::string(trimmed(field(line, marker)));
}

std::string wanValue(std::string_view line) {
  const std::string wan = trimmedField(line, "WAN=");
  return quoted(wan.empty() ? "1" : wan);
}

std::string lengthValue(std::string_view line, std::string_view marker) {
  const std::string length = trimmedField(line, marker);
  if (length.empty()) return "0";
  return isPlainDecimal(length) ? length : sqlLiteral(length);
}

// The ninth character from the end of the trimmed MARK value, or its first
// character when it is shorter than nine.
char ruleClass(std::string_view line) {
  const std::string mark = trimmedField(line, "MARK=");
  if (mark.empty()) return '\0';
  return mark.size() >= 9 ? mark[mark.size() - 9] : mark.front();
}

constexpr std::string_view kTail = ", 1)";

}  // namespace

std::string ExtractField(std::string_view text, std::string_view marker, char terminator) {
  const std::size_t found = text.find(marker);
  if (found == std::string_view::npos) return {};
  const std::string_view rest = text.substr(found + marker.size());
  return std::string(rest.substr(0, rest.find(terminator)));
}

std::vector<std::string> BuildRowStatements(std::string_view line, std::string_view hour, std::string_view minute) {
  const bool accepted = contains(line, "ACCEPT") || contains(line, "PASS");
  const bool dropped = contains(line, "DROP");
  if (!accepted && !dropped) return {};

  const char rule = ruleClass(line);
  if (rule != '1' && rule != '2' && rule != '3' && rule != '5') return {};

  std::string row = "Insert into logdbtbl Values(";
  row += quoted(hour);
  row += quoted(minute);
  // A line with both verdicts gets both values; the database then rejects
  // the statement for its thirteen values.
  if (accepted) row += quoted("ACCEPT");
  if (dropped) row += quoted("DROP");
  row += quoted(trimmedField(line, "SRC="));
  row += quoted(trimmedField(line, "DST="));
  row += quoted(trimmedField(line, "PROTO="));

  if (field(line, "PROTO=") == "ICMP") {
    const std::string type = trimmedField(line, "TYPE=");
    row += quoted(type);
    row += quoted(type);
  } else if (rule == '1' || rule == '5') {
    row += quoted(trimmedField(line, "SPT="));
    row += quoted(trimmedField(line, "DPT="));
  } else {
    row += quoted(trimmedField(line, "DPT="));
    row += quoted(trimmedField(line, "SPT="));
  }

  if (contains(line, "DIR")) {
    row += quoted(trimmedField(line, "DIR="));
    row += wanValue(line);
    row += lengthValue(line, "LEN=");
    row += kTail;
    return {row};
  }

  std::string inRow = row + quoted("in") + wanValue(line) + lengthValue(line, "R_LEN=") + std::string(kTail);
  std::string outRow = row + quoted("out") + wanValue(line) + lengthValue(line, "S_LEN=") + std::string(kTail);
  return {std::move(inRow), std::move(outRow)};
}

}  // namespace qv
