/*
 * Text helpers for building pages. escapeHtml replaces the five characters that are special in
 * HTML text and attributes with entities. javascriptString wraps text in double quotes as a script
 * literal, and formatFlow prints a number with two decimals and comma groups of thousands.
 */
#include "html.h"

#include <cmath>
#include <cstdio>

namespace qv {

std::string escapeHtml(std::string_view text) {
  std::string html;
  html.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\'': html += "&#39;"; break;
      default: html += c;
    }
  }
  return html;
}

std::string javascriptString(std::string_view text) {
  std::string literal = "\"";
  // Read as unsigned, bytes of 0x80 and above are not below 0x20 and pass through unchanged, so
  // UTF-8 text keeps its bytes.
  for (unsigned char c : text) {
    char escaped[8];
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      literal += escaped;
    } else {
      literal += static_cast<char>(c);
    }
  }
  return literal + "\"";
}

std::string formatFlow(double value) {
  char digits[64];
  // The sign is written separately below, so the digits are formatted from the absolute value.
  std::snprintf(digits, sizeof digits, "%.2f", std::fabs(value));
  const std::string plain = digits;
  const std::size_t point = plain.find('.');
  std::string grouped;
  for (std::size_t i = 0; i < point; ++i) {
    // For 1234567.891, plain is "1234567.89" and point is 7; commas go before i = 1 and i = 4,
    // giving "1,234,567.89".
    if (i > 0 && (point - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  // A negative value that rounds to zero, such as -0.004, prints "0.00" without a minus.
  return (value < 0 && plain != "0.00" ? "-" : "") + grouped + plain.substr(point);
}

}  // namespace qv
