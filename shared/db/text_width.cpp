#include "db/text_width.h"

#include <optional>

#include "db/db_error.h"

namespace qv {
namespace {

// The byte length of the code point of well-formed UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF) that starts at `i`, or 0 when the
// text is not well-formed there.
std::size_t codePointLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// Well-formed UTF-8: how many code points it has, and how many bytes its
// first `characters` code points take; nullopt when it is not well-formed.
struct Utf8Count {
  std::size_t codePoints = 0;
  std::size_t prefixBytes = 0;
};
std::optional<Utf8Count> countUtf8(std::string_view text, std::size_t characters) {
  Utf8Count count;
  for (std::size_t i = 0; i < text.size(); ++count.codePoints) {
    const std::size_t length = codePointLength(text, i);
    if (length == 0) return std::nullopt;
    if (count.codePoints < characters) count.prefixBytes += length;
    i += length;
  }
  return count;
}

}  // namespace

const char* const kTextWidthFunction = "text_width";

std::size_t textWidth(std::string_view text) {
  const auto count = countUtf8(text, 0);
  return count ? count->codePoints : text.size();
}

bool isWellFormedUtf8(std::string_view text) { return countUtf8(text, 0).has_value(); }

std::string_view leadingCharacters(std::string_view text, std::size_t width) {
  const auto count = countUtf8(text, width);
  return text.substr(0, count ? count->prefixBytes : width);
}

namespace {

void textWidthFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  const std::size_t bytes = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
  sqlite3_result_int64(context, static_cast<sqlite3_int64>(textWidth({text ? text : "", bytes})));
}

}  // namespace

void registerTextWidthFunction(sqlite3* database) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (sqlite3_create_function_v2(database, kTextWidthFunction, 1, flags, nullptr, textWidthFunction, nullptr, nullptr,
                                 nullptr) != SQLITE_OK) {
    throw DbError(std::string("cannot register ") + kTextWidthFunction + ": " + sqlite3_errmsg(database),
                  sqlite3_extended_errcode(database));
  }
}

}  // namespace qv
