#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

// Turns a path text as the programs build it (backslashes, drive letters) into
// a native path at the file-system boundary: every backslash becomes '/',
// repeated separators collapse into one, and a leading drive letter with its
// colon ("D:") stands for the root. "D:\\syslog\\10.1.1.1\\" names
// /syslog/10.1.1.1/, and a POSIX text such as /var/log/x stays as it is.
std::filesystem::path toNativePath(std::string_view text);

// The programs spell some file names with different letter case
// ("Clientip.dat", "clientip.dat") and mean one file. Returns the entry of
// `directory` whose name equals `name` without regard to case; when none
// does, `directory / name` itself.
std::filesystem::path findFileIgnoringCase(const std::filesystem::path& directory, std::string_view name);

}  // namespace qv
