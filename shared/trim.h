#pragma once

#include <string_view>

namespace qv {

// `text` without the characters at either end for which `trimmed(c)` holds.
template <typename Predicate>
std::string_view trimmedBy(std::string_view text, Predicate trimmed) {
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  return text;
}

// `text` without the blanks and control bytes around it (every byte up to and
// including the blank): how the collector takes each field of a log line and
// the merger each text of a minute's sums, so both store the same texts.
inline std::string_view trimBlanksAndControls(std::string_view text) {
  return trimmedBy(text, [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace qv
