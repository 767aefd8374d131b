/*
 * Finds the running program's absolute file through /proc/self/exe, else from argv0.
 */
#include "program_path.h"

namespace qv {

std::filesystem::path programFile(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::absolute(argv0) : self;
}

}  // namespace qv
