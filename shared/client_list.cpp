#include "client_list.h"

#include <stdexcept>

#include "native_path.h"
#include "text_file.h"

namespace qv {

std::filesystem::path clientListFile(const std::filesystem::path& programDirectory) {
  return findFileIgnoringCase(programDirectory, "Clientip.dat");
}

std::vector<std::string> readClientList(const std::filesystem::path& file) {
  const auto text = readWholeFile(file);
  if (!text) throw std::runtime_error("cannot read the client list " + file.string());
  return splitLines(*text);
}

}  // namespace qv
