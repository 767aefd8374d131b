/*
 * Splits a urlencoded form body on '&' into name=value pairs, decodes each side with decode and
 * stores them in a FormFields map, where a later pair with the same name overwrites an earlier
 * one.
 */
#include "form_body.h"

namespace qv {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

FormFields parseFormBody(std::string_view body) {
  FormFields fields;
  while (!body.empty()) {
    const std::size_t end = body.find('&');
    const std::string_view pair = body.substr(0, end);
    // Without another '&' the rest is the last pair and the loop ends after it.
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    // "a=1&&b=2" yields an empty pair between the two '&', which is skipped.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // A pair without '=', such as "flag", gets an empty value.
    fields[decode(pair.substr(0, equals))] = equals == std::string_view::npos ? "" : decode(pair.substr(equals + 1));
  }
  return fields;
}

}  // namespace qv
