/*
 * Cuts a firewall log line into zero, one or two rows of values that mostly view the line itself.
 * The line is kept only with an ACCEPT, PASS or DROP verdict and with a rule class of 1, 2, 3 or 5
 * taken from its MARK value. The shared columns are filled first. A line without DIR is then
 * copied into an in row and an out row, which differ only in their last four values.
 */
#include "line_parser.h"

#include "address_text.h"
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

// Appends the source and destination address values, each as its one text
// when the parser rewrites it.
void appendAddresses(RowValues& row, std::string_view line) {
  std::string_view source = trimBlanksAndControls(field(line, "SRC="));
  std::string_view destination = trimBlanksAndControls(field(line, "DST="));
  // Each rewritten address is an optional text, and an empty slot in the shared array means that
  // side stands as it is. The values then view the array's strings, so the row's pointer keeps
  // them alive and its copies share it.
  auto rewrittenSource = rewrittenAddressValue(source);
  auto rewrittenDestination = rewrittenAddressValue(destination);
  if (rewrittenSource || rewrittenDestination) {
    row.rewrittenAddresses = std::make_shared<const std::array<std::string, 2>>(
        std::array<std::string, 2>{std::move(rewrittenSource).value_or(""), std::move(rewrittenDestination).value_or("")});
    if (!(*row.rewrittenAddresses)[0].empty()) source = (*row.rewrittenAddresses)[0];
    if (!(*row.rewrittenAddresses)[1].empty()) destination = (*row.rewrittenAddresses)[1];
  }
  row.values.push_back(text(source));
  row.values.push_back(text(destination));
}

RowValue wanValue(std::string_view line) {
  const std::string_view wan = trimBlanksAndControls(field(line, "WAN="));
  // An absent or blank WAN= value is stored as "1".
  return text(wan.empty() ? "1" : wan);
}

RowValue lengthValue(std::string_view line, std::string_view marker) {
  const std::string_view length = trimBlanksAndControls(field(line, marker));
  // An absent length is stored as the number 0. Any other value is a number only when it is all
  // digits: "60" is a number, while "-5" or "6a" stays text.
  if (length.empty()) return {"0", true};
  return {length, isPlainDecimal(length)};
}

// The ninth character from the end of the trimmed MARK value, or its first
// character when it is shorter than nine.
char ruleClass(std::string_view line) {
  const std::string_view mark = trimBlanksAndControls(field(line, "MARK="));
  // '\0' matches none of the classes BuildRowValues accepts, so a line without MARK gives no rows.
  if (mark.empty()) return '\0';
  return mark.size() >= 9 ? mark[mark.size() - 9] : mark.front();
}

// Each row counts as one line.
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
  // Only these four rule classes give rows; any other character, '\0' included, drops the line.
  if (rule != '1' && rule != '2' && rule != '3' && rule != '5') return {};

  RowValues row;
  std::vector<RowValue>& values = row.values;
  values.reserve(13);
  values.push_back(text(hour));
  values.push_back(text(minute));
  // A line with both verdicts gets both values; the database then rejects
  // the row for its thirteen values.
  if (accepted) values.push_back(text("ACCEPT"));
  if (dropped) values.push_back(text("DROP"));
  appendAddresses(row, line);
  values.push_back(trimmedField(line, "PROTO="));

  // The untrimmed value is compared here, so "ICMP" followed by a control character takes the port
  // branch. The ICMP type fills both port columns.
  if (field(line, "PROTO=") == "ICMP") {
    const RowValue type = trimmedField(line, "TYPE=");
    values.push_back(type);
    values.push_back(type);
  } else if (rule == '1' || rule == '5') {
    values.push_back(trimmedField(line, "SPT="));
    values.push_back(trimmedField(line, "DPT="));
  } else {
    values.push_back(trimmedField(line, "DPT="));
    values.push_back(trimmedField(line, "SPT="));
  }

  // The rows are moved into the result: a braced list would copy them.
  std::vector<RowValues> rows;
  // "DIR" anywhere in the line gives a single row with its own direction and LEN=. Without it, the
  // line yields an in row with R_LEN= and an out row with S_LEN=.
  if (contains(line, "DIR")) {
    values.push_back(trimmedField(line, "DIR="));
    values.push_back(wanValue(line));
    values.push_back(lengthValue(line, "LEN="));
    values.push_back(kLineCount);
    rows.push_back(std::move(row));
    return rows;
  }

  // The copy is taken before the direction values are appended, so both rows share the first
  // columns and the rewrittenAddresses pointer.
  RowValues outRow = row;
  values.push_back(text("in"));
  values.push_back(wanValue(line));
  values.push_back(lengthValue(line, "R_LEN="));
  values.push_back(kLineCount);
  outRow.values.push_back(text("out"));
  outRow.values.push_back(wanValue(line));
  outRow.values.push_back(lengthValue(line, "S_LEN="));
  outRow.values.push_back(kLineCount);
  rows.reserve(2);
  rows.push_back(std::move(row));
  rows.push_back(std::move(outRow));
  return rows;
}

}  // namespace qv
