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
// It keeps a write-ahead log with synchronous=NORMAL, like the day files: a
// commit waits for no disk, and every service (the report server too) runs
// as the user that owns the log root, so a reader may write the log's index
// beside it. A commit survives the death of the process; a power cut may take
// the store's last commits but not the day file's (or the other way round),
// leaving a day's row unequal to its day file without a mark. The next merge
// into that day replaces the row; for days no longer merged into, the
// background pass after a start refreshes the newest day files
// (refreshNewestDayTotals).
class DayTotalsStore {
 public:
  // Opens an existing store; a missing file raises DbError.
  explicit DayTotalsStore(const std::filesystem::path& file);
  // Opens the store, making it (with its tables) when it is missing. One that
  // is no database is set aside as "daytotals.xxx.bad" and made anew: all it
  // held can be read again from the day files. Closing it leaves its log for
  // the next writer (see closeDayTotalsLog).
  static DayTotalsStore openForWriting(const std::filesystem::path& file);

  void markDirty(const DayFileKey& day);
  // Replaces the day's row with the totals of its day file, read from its
  // report sums, and clears its mark, in one transaction. A day file without
  // report sums loses its row instead (reading its rows at every minute would
  // hold the merge up; the overview reads such a file itself).
  void refresh(const DayFileKey& day, DbConnection& dayFile);
  // Refreshes the day's row from its day file unless the day is marked (a
  // merge into it is under way, and its own refresh follows). Returns whether
  // it did.
  bool refreshUnlessMarked(const DayFileKey& day, DbConnection& dayFile);
  // Removes the day's row and its mark: its day file is gone.
  void forget(const DayFileKey& day);
  // Adds a row for each day that has none, in one transaction; a row there
  // already is kept.
  void fillIn(const std::vector<std::pair<DayFileKey, DayTotals>>& days);

  std::vector<DayFileKey> dirtyDays();
  // The store's own connection, for keeping it open from one merge to the next.
  DbConnection& connection() { return connection_; }
  std::set<DayFileKey> daysWithTotals();
  // Every row of the days from `firstDate` to `lastDate` ("yyyymmdd"), by client and date.
  std::map<std::string, std::map<std::string, DayTotals>> totalsBetween(const std::string& firstDate,
                                                                        const std::string& lastDate);

 private:
  DayTotalsStore() = default;
  void removeRowAndMark(const DayFileKey& day);
  // Replaces the day's row (or removes it, for a day file without report
  // sums) and clears its mark, inside the caller's transaction.
  void replaceRow(const DayFileKey& day, bool kept, const DayTotals& totals);

  DbConnection connection_;
};

// Writes the store's log into it and removes the log and its index, unless
// another connection still has the store open (then the last one to close
// does). The merge service calls it when it stops: writers leave the log
// behind when they close, so that a merge job ending its turn never waits
// for the disk.
void closeDayTotalsLog(const std::filesystem::path& file);

}  // namespace qv
