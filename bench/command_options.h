#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv::bench {

// Reads the "--name value" pairs of a command line; `take(name, value)`
// returns false for a name (or a value of it) it does not know, which ends
// the program.
template <typename Take>
void readOptions(int argc, char** argv, Take take) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!take(std::string(argv[i]), argv[i + 1])) {
      std::fprintf(stderr, "unknown option or value: %s %s\n", argv[i], argv[i + 1]);
      std::exit(2);
    }
  }
}

}  // namespace qv::bench
