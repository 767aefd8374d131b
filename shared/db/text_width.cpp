#include "db/text_width.h"

#include <optional>

#include "db/db_error.h"

namespace qv {
namespace {

// The number of code points of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or nullopt.
std::optional<std::size_t> utf8CodePoints(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) {
      length = 1;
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
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    if (length > 1 && (byte(i + 1) < low || byte(i + 1) > high)) return std::nullopt;
    for (std::size_t k = 2; k < length; ++k) {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return std::nullopt;
    }
    i += length;
  }
  return count;
}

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

const char* const kTextWidthFunction = "text_width";

std::size_t textWidth(std::string_view text) { return utf8CodePoints(text).value_or(text.size()); }

void registerTextWidthFunction(sqlite3* database) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (sqlite3_create_function_v2(database, kTextWidthFunction, 1, flags, nullptr, textWidthFunction, nullptr, nullptr,
                                 nullptr) != SQLITE_OK) {
    throw DbError(std::string("cannot register ") + kTextWidthFunction + ": " + sqlite3_errmsg(database),
                  sqlite3_extended_errcode(database));
  }
}

}  // namespace qv
