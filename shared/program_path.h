#pragma once

#include <filesystem>

namespace qv {

// The running program's own file (its absolute path), from /proc/self/exe;
// `argv0` made absolute when that cannot be read. Its parent is the program
// directory.
std::filesystem::path programFile(const char* argv0);

}  // namespace qv
