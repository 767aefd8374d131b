#pragma once

#include <string>
#include <string_view>

namespace qv {

// Text for HTML content and attribute values: & < > " ' escaped. Every text
// that reaches a page goes through here (values of the day files come from
// the network).
std::string escapeHtml(std::string_view text);

// A JavaScript string literal that is also safe inside a <script> element.
std::string javascriptString(std::string_view text);

// "#,##0.00": thousands grouped with ',', two decimals, halves rounded away
// from zero on the decimal value (54/3600 = 0.015 shows 0.02).
std::string formatFlow(double value);

}  // namespace qv
