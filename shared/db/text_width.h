#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string_view>

namespace qv {

// The width of a text in a char(n) column: its characters when it is valid
// UTF-8 (a host name of 40 Chinese characters is 40 wide, not 120), its
// bytes when it is not.
std::size_t textWidth(std::string_view text);

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isWellFormedUtf8(std::string_view text);

// The text cut to `width` as textWidth counts it: its first `width`
// characters when it is valid UTF-8, else its first `width` bytes.
std::string_view leadingCharacters(std::string_view text, std::size_t width);

// The SQL function that the width checks of char(n) columns call.
extern const char* const kTextWidthFunction;

// Makes kTextWidthFunction known to a connection; every connection that
// writes to a char(n) column needs it.
void registerTextWidthFunction(sqlite3* database);

}  // namespace qv
