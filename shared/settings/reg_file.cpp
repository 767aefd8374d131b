/*
 * Converts the text of a values.reg file to and from a list of RegValue entries kept in file
 * order. parseRegFile classifies each line as a String value, an Other value kept as raw text
 * after '=', or an Unknown line kept whole. This lets formatRegFile write back every entry that
 * was not changed. The header and section lines are dropped, and the header is written anew.
 * findRegValue and setRegString match entries by name and skip Unknown ones.
 */
#include "settings/reg_file.h"

#include "ascii_case.h"
#include "text_file.h"

namespace qv {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Reads a double-quoted text with backslash escapes starting at `pos`.
std::optional<std::string> readQuoted(std::string_view line, std::size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  std::string text;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    // A backslash takes the next character literally, and a backslash ending the line is kept. For
    // example, the line "a\"b"= yields a"b with pos on '='; a text with no closing quote yields
    // nullopt.
    if (c == '\\' && pos + 1 < line.size()) {
      text += line[++pos];
    } else if (c == '"') {
      ++pos;
      return text;
    } else {
      text += c;
    }
  }
  return std::nullopt;
}

std::string quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The value written on `line`, or an Unknown entry when it is none.
RegValue parseValueLine(std::string_view line) {
  std::size_t pos = 0;
  std::optional<std::string> name;
  if (line.starts_with("@=")) {
    name = "";
    // pos is left on the '=' of "@=", the unnamed default value, whose name is empty.
    pos = 1;
  } else {
    name = readQuoted(line, pos);
  }
  if (!name || pos >= line.size() || line[pos] != '=') return {"", RegEntryKind::Unknown, std::string(line)};
  ++pos;
  if (pos < line.size() && line[pos] == '"') {
    const auto data = readQuoted(line, pos);
    // Any text after the closing quote makes the whole line Unknown, so it is written back
    // unchanged.
    if (!data || pos != line.size()) return {"", RegEntryKind::Unknown, std::string(line)};
    return {*name, RegEntryKind::String, *data};
  }
  // For the line "n"=dword:1 the entry is named n, of kind Other, with data dword:1.
  return {*name, RegEntryKind::Other, std::string(line.substr(pos))};
}

}  // namespace

std::vector<RegValue> parseRegFile(std::string_view text) {
  std::vector<RegValue> values;
  bool firstLine = true;
  bool continues = false;  // the last line ended in a backslash
  for (std::string line : splitLines(text)) {
    // A byte-order mark is removed from the first line only.
    if (firstLine && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    firstLine = false;
    if (continues) {
      // A continuation line is appended with its line break, even if it is blank or starts with
      // '[', so formatRegFile writes the entry back over the same lines.
      values.back().data += "\n" + line;
    } else if (line.empty() || line == kHeader || line.front() == '[') {
      continue;
    } else {
      values.push_back(parseValueLine(line));
    }
    // Only Other and Unknown entries continue onto the next line; a String value is closed by its
    // quote even when it ends in a backslash.
    continues = values.back().kind != RegEntryKind::String && values.back().data.ends_with('\\');
  }
  return values;
}

std::string formatRegFile(const std::vector<RegValue>& values) {
  std::string text = std::string(kHeader) + "\n\n";
  for (const auto& value : values) {
    if (value.kind != RegEntryKind::Unknown) text += (value.name.empty() ? "@" : quote(value.name)) + "=";
    text += value.kind == RegEntryKind::String ? quote(value.data) : value.data;
    text += "\n";
  }
  return text;
}

// Only '\n' is refused, because quote() escapes backslashes and double quotes but a line break
// would split the entry.
bool regFileCanHold(std::string_view text) { return text.find('\n') == std::string_view::npos; }

const RegValue* findRegValue(const std::vector<RegValue>& values, std::string_view name) {
  for (const auto& value : values) {
    if (value.kind != RegEntryKind::Unknown && equalsIgnoringCase(value.name, name)) return &value;
  }
  return nullptr;
}

void setRegString(std::vector<RegValue>& values, std::string_view name, std::string_view text) {
  for (auto& value : values) {
    if (value.kind != RegEntryKind::Unknown && equalsIgnoringCase(value.name, name)) {
      // An Other entry with a matching name becomes a String, so its earlier non-string data is
      // replaced; the stored name keeps its spelling.
      value.kind = RegEntryKind::String;
      value.data = std::string(text);
      return;
    }
  }
  // A name with no matching entry is appended after all existing entries.
  values.push_back({std::string(name), RegEntryKind::String, std::string(text)});
}

}  // namespace qv
