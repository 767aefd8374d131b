#include "settings/reg_file.h"

#include "ascii_case.h"

#include <stdexcept>

namespace qv {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Reads a double-quoted text with backslash escapes starting at `pos`.
std::optional<std::string> readQuoted(std::string_view line, std::size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  std::string text;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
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

}  // namespace

std::vector<RegValue> parseRegFile(std::string_view text) {
  std::vector<RegValue> values;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNumber == 1 && line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (line.empty() || line == kHeader || line.front() == '[') continue;

    std::size_t pos = 0;
    const auto name = readQuoted(line, pos);
    if (!name || pos >= line.size() || line[pos] != '=') {
      throw std::runtime_error("malformed registry line " + std::to_string(lineNumber));
    }
    ++pos;
    RegValue value{*name, true, {}};
    if (pos < line.size() && line[pos] == '"') {
      const auto data = readQuoted(line, pos);
      if (!data || pos != line.size()) throw std::runtime_error("malformed registry line " + std::to_string(lineNumber));
      value.data = *data;
    } else {
      value.isString = false;
      value.data = std::string(line.substr(pos));
    }
    values.push_back(std::move(value));
  }
  return values;
}

std::string formatRegFile(const std::vector<RegValue>& values) {
  std::string text = std::string(kHeader) + "\n\n";
  for (const auto& value : values) {
    text += quote(value.name) + "=" + (value.isString ? quote(value.data) : value.data) + "\n";
  }
  return text;
}

const RegValue* findRegValue(const std::vector<RegValue>& values, std::string_view name) {
  for (const auto& value : values) {
    if (equalsIgnoringCase(value.name, name)) return &value;
  }
  return nullptr;
}

void setRegString(std::vector<RegValue>& values, std::string_view name, std::string_view text) {
  for (auto& value : values) {
    if (equalsIgnoringCase(value.name, name)) {
      value.isString = true;
      value.data = std::string(text);
      return;
    }
  }
  values.push_back({std::string(name), true, std::string(text)});
}

}  // namespace qv
