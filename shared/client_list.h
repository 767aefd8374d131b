#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lasting_problems.h"
#include "log_root.h"

namespace qv {

// The client list `clientip.dat` in the configuration tool's program
// directory, whatever the letter case of its name on disk.
std::filesystem::path clientListFile(const std::filesystem::path& programDirectory);

// Reads the client list for a service. Lines end with CR LF or LF; nothing
// else is trimmed, so an entry keeps any blanks the administrator typed. An
// empty file means no clients. A file that cannot be read is an error
// (std::runtime_error with the path). The list can be edited by hand, so an
// entry that cannot be a client (clientEntryProblem) is left out: a lasting
// problem, reported once when a read first skips it and once when the list
// no longer holds it.
class ClientListReader {
 public:
  explicit ClientListReader(LastingProblems::Report report);

  // The usable entries, in file order.
  std::vector<std::string> read(const std::filesystem::path& file);

 private:
  LastingProblems problems_;
  std::mutex mutex_;
};

// The usable entries of the client list, read by one reader per process that
// reports to the system log under the program's name.
std::vector<std::string> readClientList(const std::filesystem::path& file);

}  // namespace qv
