#include "native_path.h"

#include <cctype>
#include <string>

namespace qv {

std::filesystem::path toNativePath(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 1);
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    text.remove_prefix(2);
    result += '/';
  }
  for (char c : text) {
    const char native = c == '\\' ? '/' : c;
    if (native == '/' && !result.empty() && result.back() == '/') continue;
    result += native;
  }
  return result;
}

}  // namespace qv
