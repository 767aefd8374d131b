#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One value of a key as the registry-export text format writes it: a string
// ("name"="text") or any other type (dword:, hex...), kept as its raw text.
struct RegValue {
  std::string name;
  bool isString = true;
  std::string data;  // the text of a string; the raw right-hand side otherwise
};

// Reads the text of a values.reg file: an optional "Windows Registry Editor
// Version 5.00" line, then one value per line; LF or CRLF; blank lines and
// [key] lines are skipped. Raises std::runtime_error on a malformed line.
std::vector<RegValue> parseRegFile(std::string_view text);
std::string formatRegFile(const std::vector<RegValue>& values);

// Value names match without regard to letter case, as in the registry.
const RegValue* findRegValue(const std::vector<RegValue>& values, std::string_view name);
void setRegString(std::vector<RegValue>& values, std::string_view name, std::string_view text);

}  // namespace qv
