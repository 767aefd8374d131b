#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class RegEntryKind {
  String,   // "name"="text"
  Other,    // "name"=dword:..., hex:... (continuation lines included)
  Unknown,  // a line this reader does not understand, kept as it stands
};

// One entry of a key as the registry-export text format writes it. The
// default value (`@=` in the file) has the empty name.
struct RegValue {
  std::string name;
  RegEntryKind kind = RegEntryKind::String;
  // The text of a string; the raw right-hand side of another type; the whole
  // line (lines, LF-joined) of an unknown entry.
  std::string data;

  bool isString() const { return kind == RegEntryKind::String; }
};

// Reads the text of a values.reg file: an optional "Windows Registry Editor
// Version 5.00" line, then one value per line (a value of another type may go
// on over lines that follow a trailing backslash); LF or CRLF; blank lines and
// [key] lines are skipped. A line that is none of these becomes an Unknown
// entry, so one hand-edited line never makes the other values unreadable and
// a later write keeps it.
std::vector<RegValue> parseRegFile(std::string_view text);
std::string formatRegFile(const std::vector<RegValue>& values);

// Whether a name or a string value can be stored: the file holds one value
// per line, so a line break cannot be part of one.
bool regFileCanHold(std::string_view text);

// Value names match without regard to letter case, as in the registry.
// Unknown entries match no name.
const RegValue* findRegValue(const std::vector<RegValue>& values, std::string_view name);
void setRegString(std::vector<RegValue>& values, std::string_view name, std::string_view text);

}  // namespace qv
