#include "client_list.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "native_path.h"

namespace qv {

std::filesystem::path clientListFile(const std::filesystem::path& programDirectory) {
  return findFileIgnoringCase(programDirectory, "Clientip.dat");
}

std::vector<std::string> readClientList(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the client list " + file.string());
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read the client list " + file.string());

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

}  // namespace qv
