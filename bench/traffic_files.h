#pragma once

#include <cstddef>
#include <filesystem>

namespace qv::bench {

// A minute file of `rows` rows parsed from realistic firewall lines: `flows`
// distinct flows, the busy ones logging many packets (so the sums group
// about five rows into one).
void writeMinuteFile(const std::filesystem::path& file, std::size_t rows, std::size_t flows);

// A day file as merges leave it: the sums of `minuteFile` for every 15th
// minute of the day from 00:00 on, until it holds at least `rows` rows.
// Returns the number of rows.
std::size_t writeDayFile(const std::filesystem::path& file, const std::filesystem::path& minuteFile, std::size_t rows);

}  // namespace qv::bench

namespace qv::bench {

// A busy day as the merger leaves it, with its report sums: every minute of
// the day merged from a minute file of `rowsPerMinute` rows (day rows are
// nearly one per connection), a few thousand local addresses, tens of
// thousands of remote ones, ephemeral client ports. Minute files are made in
// `workDirectory` and removed by their merges. Returns the day's rows.
std::size_t writeBusyDayFile(const std::filesystem::path& file, const std::filesystem::path& workDirectory,
                             std::size_t rowsPerMinute, unsigned seed = 11);

// The same busy day's rows written straight into a new day file, as a day
// file from before report sums were kept holds them (no sums). Returns the
// day's rows.
std::size_t writeBusyDayRows(const std::filesystem::path& file, std::size_t rowsPerMinute, unsigned seed = 11);

}  // namespace qv::bench
