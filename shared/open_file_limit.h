#pragma once

#include <cstddef>

namespace qv {

// The open-file limit the services' units give them.
constexpr std::size_t kUnitOpenFileLimit = 65536;

// Raises the open-file limit of the process to its hard limit; returns the
// limit now in force.
std::size_t raiseOpenFileLimit();

// The open-file limit of the process now in force.
std::size_t currentOpenFileLimit();

}  // namespace qv
