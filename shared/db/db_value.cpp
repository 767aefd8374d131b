/*
 * Converts the variant values the database delivers into text, float or integer as a reader asks,
 * and compares a stored value with a wanted one. Text read as a number must hold one whole number
 * with at most blanks around it, or DbError is raised. Null reads as empty text or zero.
 */
#include "db/db_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "db/db_error.h"

namespace qv {
namespace {

std::string_view withoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

double parseFloat(const std::string& text) {
  // strtod accepts what a user would call a number, leading blanks included.
  const char* begin = text.c_str();
  char* end = nullptr;
  const double result = std::strtod(begin, &end);
  std::string_view rest(end);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // Nothing parsed ("" or "abc") or anything other than spaces after the number ("12abc") is
  // refused; "3.5  " gives 3.5.
  if (end == begin || !rest.empty()) {
    throw DbError("'" + text + "' is not a valid number");
  }
  return result;
}

}  // namespace

bool isNull(const DbValue& value) { return std::holds_alternative<std::monostate>(value); }

std::string valueAsText(const DbValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
  if (const auto* real = std::get_if<double>(&value)) {
    char buffer[32];
    // Fifteen significant digits, so 0.1 prints as "0.1" rather than its full binary expansion.
    std::snprintf(buffer, sizeof buffer, "%.15g", *real);
    return buffer;
  }
  return {};
}

double valueAsFloat(const DbValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* text = std::get_if<std::string>(&value)) return parseFloat(*text);
  return 0.0;
}

std::int64_t valueAsInteger(const DbValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (const auto* text = std::get_if<std::string>(&value)) {
    std::int64_t result = 0;
    // Exact digits are tried first so that text beyond a double's precision, such as
    // "9007199254740993", keeps every digit. Anything else, like "2.5" or " 7", takes the float
    // path.
    const std::string_view digits = withoutTrailingBlanks(*text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return result;
  }
  const double real = valueAsFloat(value);
  // The bound stays just under 2^63, so llround cannot overflow; "1e300" and "inf" throw. "2.5"
  // rounds half away from zero to 3.
  if (!std::isfinite(real) || std::fabs(real) >= 9.2e18) {
    throw DbError("'" + valueAsText(value) + "' is outside the integer range");
  }
  return static_cast<std::int64_t>(std::llround(real));
}

bool valuesMatch(const DbValue& stored, const DbValue& wanted) {
  // Null matches only null.
  if (isNull(stored) || isNull(wanted)) return isNull(stored) && isNull(wanted);
  const bool storedIsText = std::holds_alternative<std::string>(stored);
  const bool wantedIsText = std::holds_alternative<std::string>(wanted);
  // If either side is text, both are compared as text: stored 5 matches "5" but not "5.0", and "ab
  // " matches "ab".
  if (storedIsText || wantedIsText) {
    return withoutTrailingBlanks(valueAsText(stored)) == withoutTrailingBlanks(valueAsText(wanted));
  }
  // Two numbers compare as doubles, so integer 2 matches 2.0.
  return valueAsFloat(stored) == valueAsFloat(wanted);
}

}  // namespace qv
