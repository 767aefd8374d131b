#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

// What the report pages read from the configuration tool's program folder,
// named by the settings value `apppath` as it stands.

// The usable entries of its client list. An empty `apppath` names the root
// folder, never the working directory.
std::vector<std::string> clientListOf(const std::string& apppath);

// Its language file `lan` (language folder), which names the services.
std::filesystem::path languageFileOf(const std::string& apppath, const std::string& lan);

}  // namespace qv
