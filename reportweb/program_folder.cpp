/*
 * Builds paths into the configuration tool's program folder by appending backslash-separated parts
 * to `apppath` and converting them with toNativePath.
 */
#include "program_folder.h"

#include "client_list.h"
#include "native_path.h"

namespace qv {

std::vector<std::string> clientListOf(const std::string& apppath) {
  return readClientList(clientListFile(toNativePath(apppath + "\\")));
}

std::filesystem::path languageFileOf(const std::string& apppath, const std::string& lan) {
  return toNativePath(apppath + "\\language\\" + lan);
}

}  // namespace qv
