#include "line_parser.h"

#include "trim.h"

namespace qv {
namespace {

bool contains(std::string_view line, std::string_view word) { return line.find(word) != std::string_view::npos; }

bool isPlainDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view fieldView(std::string_view text, std::string_view marker, char terminator) {
  const std::size_t found = text.find(marker);
  if (found == std::string_view::npos) return {};
  const std::string_view rest = text.substr(found + marker.size());
  return rest.substr(0, rest.find(terminator));
}

std::string_view field(std::string_view line, std::string_view marker) { return fieldView(line, marker, ' '); }

RowValue text(std::string_view value) { return {value, false}; }

RowValue trimmedField(std::string_view line, std::string_view marker) { return text(trimBlanksAndControls(field(line, marker))); }

RowValue wanValue(std::string_view line) {
  const std::string_view wan = trimBlanksAndControls(field(line, "WAN="));
  return text(wan.empty() ? "1" : wan);
}

RowValue lengthValue(std::string_view line, std::string_view marker) {
  const std::string_view length = trimBlanksAndControls(field(line, marker));
  if (length.empty()) return {"0", true};
  return {length, isPlainDecimal(length)};
}

// The ninth character from the end of the trimmed MARK value, or its first
// character when it is shorter than nine.
char ruleClass(std::string_view line) {
  const std::string_view mark = trimBlanksAndControls(field(line, "MARK="));
  if (mark.empty()) return '\0';
  return mark.size() >= 9 ? mark[mark.size() - 9] : mark.front();
}

const RowValue kLineCount{"1", true};

}  // namespace

std::string ExtractField(std::string_view text, std::string_view marker, char terminator) {
  return std::string(fieldView(text, marker, terminator));
}

std::vector<RowValues> BuildRowValues(std::string_view line, std::string_view hour, std::string_view minute) {
  const bool accepted = contains(line, "ACCEPT") || contains(line, "PASS");
  const bool dropped = contains(line, "DROP");
  if (!accepted && !dropped) return {};

  const char rule = ruleClass(line);
  if (rule != '1' && rule != '2' && rule != '3' && rule != '5') return {};

  RowValues row;
  row.reserve(13);
  row.push_back(text(hour));
  row.push_back(text(minute));
  // A line with both verdicts gets both values; the database then rejects
  // the row for its thirteen values.
  if (accepted) row.push_back(text("ACCEPT"));
  if (dropped) row.push_back(text("DROP"));
  row.push_back(trimmedField(line, "SRC="));
  row.push_back(trimmedField(line, "DST="));
  row.push_back(trimmedField(line, "PROTO="));

  if (field(line, "PROTO=") == "ICMP") {
    const RowValue type = trimmedField(line, "TYPE=");
    row.push_back(type);
    row.push_back(type);
  } else if (rule == '1' || rule == '5') {
    row.push_back(trimmedField(line, "SPT="));
    row.push_back(trimmedField(line, "DPT="));
  } else {
    row.push_back(trimmedField(line, "DPT="));
    row.push_back(trimmedField(line, "SPT="));
  }

  if (contains(line, "DIR")) {
    row.push_back(trimmedField(line, "DIR="));
    row.push_back(wanValue(line));
    row.push_back(lengthValue(line, "LEN="));
    row.push_back(kLineCount);
    return {std::move(row)};
  }

  RowValues outRow = row;
  row.push_back(text("in"));
  row.push_back(wanValue(line));
  row.push_back(lengthValue(line, "R_LEN="));
  row.push_back(kLineCount);
  outRow.push_back(text("out"));
  outRow.push_back(wanValue(line));
  outRow.push_back(lengthValue(line, "S_LEN="));
  outRow.push_back(kLineCount);
  return {std::move(row), std::move(outRow)};
}

}  // namespace qv
