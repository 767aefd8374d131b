#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace qv {

// One field value as the database delivers it: null, integer, float or text.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string>;

bool isNull(const DbValue& value);

// Conversions as a report or a merge reads a field. Null reads as "" or 0.
// Text that is not a number raises DbError when read as a number.
std::string valueAsText(const DbValue& value);
double valueAsFloat(const DbValue& value);
std::int64_t valueAsInteger(const DbValue& value);

// Equality as locate compares: numbers by value, texts without their
// trailing blanks (fixed-width columns read back padded).
bool valuesMatch(const DbValue& stored, const DbValue& wanted);

}  // namespace qv
