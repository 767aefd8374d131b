#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace qv {

// What the overview of every firewall needs of one day file: its accepted
// download and upload over every WAN link (null when it has none), and the
// name of the newest minute file merged into it ("" when it records none).
struct DayTotals {
  std::optional<std::int64_t> download;
  std::optional<std::int64_t> upload;
  std::string newestMinuteFile;
  bool operator==(const DayTotals&) const = default;
};

// A day file's totals, read as the reports read it: from its report sums, or
// from its rows when it has none (which takes as long as reading them all).
DayTotals dayTotalsOf(DbConnection& day);

// A day file of the log root by its client directory's name and its date.
struct DayFileKey {
  std::string client;
  std::string date;  // "yyyymmdd"
  auto operator<=>(const DayFileKey&) const = default;
};
// The key of "<log root>/<client>/<yyyymmdd>.xxx"; nullopt for any other name.
std::optional<DayFileKey> keyOfDayFile(const std::filesystem::path& dayFile);
// The store of the log root that holds a day file ("<log root>/daytotals.xxx").
std::filesystem::path dayTotalsFileOf(const std::filesystem::path& dayFile);

// The totals of every day file of the log root, kept by the merger so that
// the overview reads one small file instead of thousands of day files.
//
// Its rows are never added to, only replaced by figures read anew from their
// day file, so refreshing a day twice changes nothing. The merger marks a day
// dirty before a minute's merge and refreshes it (clearing the mark in the
// same transaction) after it: a day left dirty by a crash is refreshed at the
// next start. A day file without a row here is read directly.
//
// It keeps a rollback journal: the report server reads it without writing
// anything beside it.
class DayTotalsStore {
 public:
  // Opens an existing store; a missing file raises DbError.
  explicit DayTotalsStore(const std::filesystem::path& file);
  // Opens the store, making it (with its tables) when it is missing. One that
  // is no database is set aside as "daytotals.xxx.bad" and made anew: all it
  // held can be read again from the day files.
  static DayTotalsStore openForWriting(const std::filesystem::path& file);

  void markDirty(const DayFileKey& day);
  // Replaces the day's row with the totals of its day file, read from its
  // report sums, and clears its mark, in one transaction. A day file without
  // report sums loses its row instead (reading its rows at every minute would
  // hold the merge up; the overview reads such a file itself).
  void refresh(const DayFileKey& day, DbConnection& dayFile);
  // Removes the day's row and its mark: its day file is gone.
  void forget(const DayFileKey& day);
  // Adds a row for each day that has none, in one transaction; a row there
  // already is kept.
  void fillIn(const std::vector<std::pair<DayFileKey, DayTotals>>& days);

  std::vector<DayFileKey> dirtyDays();
  std::set<DayFileKey> daysWithTotals();
  // Every row of the days from `firstDate` to `lastDate` ("yyyymmdd"), by client and date.
  std::map<std::string, std::map<std::string, DayTotals>> totalsBetween(const std::string& firstDate,
                                                                        const std::string& lastDate);

 private:
  DayTotalsStore() = default;
  void removeRowAndMark(const DayFileKey& day);

  DbConnection connection_;
};

}  // namespace qv
