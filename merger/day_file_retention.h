#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "local_time.h"
#include "retention_limits.h"

namespace qv {

// A day file "yyyymmdd.xxx" of a client directory.
struct DayFileEntry {
  std::filesystem::path file;
  std::string date;  // "yyyymmdd"
  std::uintmax_t bytes = 0;
};

enum class RemovalReason { OlderThanKept, DiskSpace };
struct DayFileRemoval {
  DayFileEntry entry;
  RemovalReason reason;
};

// The day files to remove, oldest first: every file older than the kept
// days, then, while the free space stays below the floor, the oldest of the
// rest. Files of `today` (the date the merger is writing) or later are never
// removed. `freeBytes` is the free space now; each removal is counted as
// freeing the file's size.
std::vector<DayFileRemoval> dayFilesToRemove(std::vector<DayFileEntry> files, const std::string& today,
                                             const RetentionSettings& settings, std::uintmax_t freeBytes);

// "yyyymmdd" of the day `days` before the date "yyyymmdd".
std::string dateBefore(const std::string& date, int days);

// The day files ("yyyymmdd.xxx", nothing else) of the client directories.
std::vector<DayFileEntry> listDayFiles(const std::vector<std::filesystem::path>& clientDirectories);

// "removed the day file <file> (older than 30 days)": the journal line of a removal.
std::string removalText(const DayFileRemoval& removal, const RetentionSettings& settings);

// Applies the settings once: removes the chosen day files (with their side
// files) and reports each removal, and once when the free-space floor cannot
// be kept because no day file is left to remove (and once when it is kept
// again). `apply` returns the removals it made.
class DayFileRetention {
 public:
  explicit DayFileRetention(std::function<void(const std::string&)> report) : report_(std::move(report)) {}

  std::vector<DayFileRemoval> apply(const RetentionSettings& settings, const std::filesystem::path& logRoot,
             const std::vector<std::filesystem::path>& clientDirectories, const std::string& today);

 private:
  std::function<void(const std::string&)> report_;
  bool floorMissed_ = false;
};

}  // namespace qv
