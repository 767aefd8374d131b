#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The client list `clientip.dat` in the configuration tool's program
// directory, whatever the letter case of its name on disk.
std::filesystem::path clientListFile(const std::filesystem::path& programDirectory);

// Why `entry` cannot be a client: each entry names a directory directly below
// the log root, so an empty entry, ".", one that holds a path separator, ".."
// or a control character would lead elsewhere. nullopt for a usable entry.
std::optional<std::string> clientEntryProblem(std::string_view entry);

// Reads the client list for a service. Lines end with CR LF or LF; nothing
// else is trimmed, so an entry keeps any blanks the administrator typed. An
// empty file means no clients. A file that cannot be read is an error
// (std::runtime_error with the path). The list can be edited by hand, so an
// entry that cannot be a client is left out, and `report` is told so once per
// list file and entry for as long as this reader lives.
class ClientListReader {
 public:
  explicit ClientListReader(std::function<void(const std::string&)> report);

  // The usable entries, in file order.
  std::vector<std::string> read(const std::filesystem::path& file);

 private:
  std::function<void(const std::string&)> report_;
  std::mutex mutex_;
  std::set<std::pair<std::filesystem::path, std::string>> reported_;
};

// The usable entries of the client list, read by one reader per process that
// reports to the system log under the program's name.
std::vector<std::string> readClientList(const std::filesystem::path& file);

}  // namespace qv
