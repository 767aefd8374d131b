#include "html.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {

// The digits of |value| * 100 rounded to a whole number, halves away from
// zero, taken from the value's 15 significant decimal digits (the digits the
// number stands for), not from its binary expansion: 0.015 is 0.0149999...
// in binary and still rounds up to 0.02.
std::string hundredthsRounded(double value) {
  constexpr int kSignificant = 15;
  char scientific[64];
  std::snprintf(scientific, sizeof scientific, "%.*e", kSignificant - 1, std::fabs(value));
  std::string digits(1, scientific[0]);
  const char* mantissaEnd = std::strchr(scientific, 'e');
  digits.append(scientific + 2, static_cast<std::size_t>(mantissaEnd - (scientific + 2)));
  const int exponent = std::atoi(mantissaEnd + 1);
  // Digits of the mantissa that lie left of the hundredths' position, inclusive.
  const int kept = exponent + 3;
  if (kept < 0) return "0";
  std::string whole = digits.substr(0, static_cast<std::size_t>(std::min(kept, kSignificant)));
  if (kept > kSignificant) whole.append(static_cast<std::size_t>(kept - kSignificant), '0');
  if (kept < kSignificant && digits[static_cast<std::size_t>(kept)] >= '5') {
    std::size_t i = whole.size();
    while (i > 0 && whole[i - 1] == '9') whole[--i] = '0';
    if (i == 0) {
      whole.insert(whole.begin(), '1');
    } else {
      ++whole[i - 1];
    }
  }
  return whole.empty() ? "0" : whole;
}

}  // namespace

std::string formatFlow(double value) {
  std::string hundredths = hundredthsRounded(value);
  if (hundredths.size() < 3) hundredths.insert(0, 3 - hundredths.size(), '0');
  const std::size_t point = hundredths.size() - 2;
  std::string grouped;
  for (std::size_t i = 0; i < point; ++i) {
    if (i > 0 && (point - i) % 3 == 0) grouped += ',';
    grouped += hundredths[i];
  }
  const bool zero = hundredths.find_first_not_of('0') == std::string::npos;
  return (value < 0 && !zero ? "-" : "") + grouped + "." + hundredths.substr(point);
}

}  // namespace qv
