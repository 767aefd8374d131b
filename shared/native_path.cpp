/*
 * Turns path texts into native paths by rewriting separators and dropping a drive prefix, and
 * looks a name up in a directory, first exactly and then by comparing each entry's name without
 * regard to case.
 */
#include "native_path.h"

#include <cctype>
#include <string>

#include "ascii_case.h"

namespace qv {

std::filesystem::path toNativePath(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 1);
  // Only a letter and colon at the very start count as a drive; a single '/' takes its place, so
  // "D:\\x" becomes "/" and then, its backslash collapsing into that slash, "/x".
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    text.remove_prefix(2);
    result += '/';
  }
  for (char c : text) {
    const char native = c == '\\' ? '/' : c;
    // A separator right after another is dropped, so a run of slashes or backslashes becomes one.
    if (native == '/' && !result.empty() && result.back() == '/') continue;
    result += native;
  }
  return result;
}

std::filesystem::path findFileIgnoringCase(const std::filesystem::path& directory, std::string_view name) {
  std::filesystem::path exact = directory / name;
  std::error_code error;
  if (std::filesystem::exists(exact, error)) return exact;
  // An unreadable directory sets error and ends the scan, so the exact path is returned; otherwise
  // the first matching entry the iterator yields wins.
  for (std::filesystem::directory_iterator entries(directory, error), end; !error && entries != end;
       entries.increment(error)) {
    if (equalsIgnoringCase(entries->path().filename().string(), name)) return entries->path();
  }
  return exact;
}

}  // namespace qv
