#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// The largest values of the retention settings `keepdays` and `minfreemb`:
// beyond them a rule would never remove anything anyway.
inline constexpr long long kMostKeepDays = 100'000;
inline constexpr long long kMostMinFreeMegabytes = 1'000'000'000;

// How long day files are kept: the registry values `keepdays` (keep the day
// files of the last N days, today included) and `minfreemb` (keep at least M
// megabytes of 1,000,000 bytes free on the log root's file system). Empty or
// 0 switches a rule off; with both off nothing is ever removed. The merger
// applies them; the mail service warns when the free space is below the floor.
struct RetentionSettings {
  int keepDays = 0;
  std::uintmax_t minFreeBytes = 0;

  bool enabled() const { return keepDays > 0 || minFreeBytes > 0; }
};

// Reads the two values; a value that is not a whole number from 0 on is an
// error naming it, and that rule stays off.
struct RetentionSettingsRead {
  RetentionSettings settings;
  std::vector<std::string> problems;
};
RetentionSettingsRead parseRetentionSettings(const std::string& keepDays, const std::string& minFreeMegabytes);

}  // namespace qv
