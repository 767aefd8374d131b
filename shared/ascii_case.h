#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace qv {

// Case-insensitive matching of names (statement keywords, field, parameter
// and registry value names), which are ASCII in this system.
inline std::string lowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace qv
