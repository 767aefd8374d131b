#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qv::testing {

// What a shell command printed on standard output (add 2>&1 to the command
// for its errors too) and its exit code; -1 when it did not exit by itself.
struct CommandResult {
  int exitCode;
  std::string output;
};

inline CommandResult runShellCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "cannot start: " + command};
  std::string output;
  char buffer[4096];
  while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace qv::testing
