#include "language_files.h"

#include <sys/stat.h>

#include "ascii_case.h"

namespace qv {

std::filesystem::path languageFolder(const std::filesystem::path& programDirectory) {
  return programDirectory / "language";
}

std::vector<std::string> listLanguageFiles(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
       entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (name.size() < 4 || !equalsIgnoringCase(std::string_view(name).substr(name.size() - 4), ".lan")) continue;
    // A folder named *.lan holds more language files; a link to a folder is
    // not followed, as a link back to a parent would never end.
    if (!entries->is_directory(error)) {
      names.push_back(name);
    } else if (!entries->is_symlink(error)) {
      for (std::string& inner : listLanguageFiles(entries->path())) names.push_back(std::move(inner));
    }
  }
  return names;
}

IniFile chosenLanguageFile(const std::filesystem::path& programDirectory) {
  const std::string lan = IniFile(programDirectory / "setconfig.ini").readString("varizevazave", "lan");
  // No language chosen: a path that names no file.
  return IniFile(lan.empty() ? std::filesystem::path() : languageFolder(programDirectory) / lan);
}

}  // namespace qv
