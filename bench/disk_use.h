#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace qv::bench {

// What the files under a log root take on disk, and the size of the
// write-ahead logs among them.
struct DiskUse {
  std::uintmax_t allocated = 0, writeAheadLogs = 0;
};

inline DiskUse diskUseOf(const std::filesystem::path& root) {
  DiskUse use;
  std::error_code error;
  // Files come and go while the services run: one gone meanwhile counts nothing.
  for (std::filesystem::recursive_directory_iterator entry(root, error), end; !error && entry != end;
       entry.increment(error)) {
    struct stat status {};
    if (::lstat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    use.allocated += static_cast<std::uintmax_t>(status.st_blocks) * 512;
    if (entry->path().filename().string().ends_with("-wal")) {
      use.writeAheadLogs += static_cast<std::uintmax_t>(status.st_size);
    }
  }
  return use;
}

inline double mebibytes(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace qv::bench
