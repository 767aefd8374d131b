#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

// The client list `clientip.dat` in the configuration tool's program
// directory, whatever the letter case of its name on disk.
std::filesystem::path clientListFile(const std::filesystem::path& programDirectory);

// Every line of the client list, in file order. Lines end with CR LF or LF;
// nothing else is trimmed, so an entry keeps any blanks the administrator
// typed. An empty file means no clients. A file that cannot be read is an
// error (std::runtime_error with the path).
std::vector<std::string> readClientList(const std::filesystem::path& file);

}  // namespace qv
