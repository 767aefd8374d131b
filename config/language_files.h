#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ini_file.h"

namespace qv {

// <program directory>/language
std::filesystem::path languageFolder(const std::filesystem::path& programDirectory);

// The language files of a folder: every "*.lan" entry by its bare name, in
// the order the file system returns them. A folder whose name matches is not
// listed itself but searched the same way, so the files inside it are listed
// by their bare names too (and then do not resolve when chosen, since a
// chosen name is always looked up directly in the language folder). A link
// named *.lan to a file is listed; one to a folder is neither listed nor
// followed.
std::vector<std::string> listLanguageFiles(const std::filesystem::path& folder);

// The language file chosen in the settings file ([varizevazave] lan). When no
// language is chosen the file does not exist and every caption reads empty.
IniFile chosenLanguageFile(const std::filesystem::path& programDirectory);

}  // namespace qv
