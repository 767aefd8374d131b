#pragma once

#include <filesystem>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "day_totals.h"
#include "log_root.h"
#include "minute_merge.h"

namespace qv {

// The store connections that merge turns leave open for the next turn, of
// whichever client: opening the store and making sure of its tables is a
// transaction of its own, and a turn merges as little as one minute file.
// Bounded by kMostKept (more than there are workers); a kept connection holds
// no transaction between turns. Thread-safe.
class KeptDayTotalsStores {
 public:
  static constexpr std::size_t kMostKept = 8;

  // A connection kept on the store `file`, if one is and the name still
  // names the file it has open (a store set aside meanwhile is closed).
  std::optional<DayTotalsStore> take(const std::filesystem::path& file);
  // Keeps the connection for a later turn, unless it is in a transaction,
  // the stores are closed or kMostKept are kept; otherwise closes it.
  void keep(DayTotalsStore store);
  // Closes every kept connection, and keeps none until reopened: a stopped
  // or paused service holds the store only through HeldDayTotals.
  void closeAll();
  void reopen();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::vector<DayTotalsStore> kept_;
};

// A merge job's hold on the day totals store (day_totals.h) of its log root,
// opened (or taken from `kept`) at its first minute and given back to `kept`
// when the job ends.
class DayTotalsKeeper {
 public:
  explicit DayTotalsKeeper(std::shared_ptr<KeptDayTotalsStores> kept = nullptr) : kept_(std::move(kept)) {}
  ~DayTotalsKeeper();
  DayTotalsKeeper(const DayTotalsKeeper&) = delete;
  DayTotalsKeeper& operator=(const DayTotalsKeeper&) = delete;

  // Merges minute files of one day (mergeMinuteFiles) between marking the
  // day dirty and refreshing its totals: whichever step a crash ends, the
  // day is either refreshed already or still marked, and a start refreshes it.
  std::vector<MinuteMergeOutcome> merge(const std::vector<std::filesystem::path>& minuteFiles, DbConnection& day);

 private:
  DayTotalsStore& storeFor(const std::filesystem::path& dayFile);

  void giveBack();

  std::shared_ptr<KeptDayTotalsStores> kept_;
  std::optional<DayTotalsStore> store_;
  std::filesystem::path storeFile_;
};

// The merge service's connection to the store of its log root, open from
// the first tick that finds the store to the service's stop. While one
// connection has the store open, its log's index stays valid, so a merge job
// opening the store for its turn reads the index as it is rather than
// rebuilding it from the whole log.
class HeldDayTotals {
 public:
  // Opens the store of `root` unless it is held already or does not exist
  // yet. A store that cannot be opened is left unheld: the merges then open
  // it themselves, and report why they cannot.
  void hold(const LogRoot& root);
  // Closes it and folds its log into it (closeDayTotalsLog), once no merge
  // job has it open.
  void release(const LogRoot& root);

 private:
  std::mutex mutex_;
  DbConnection connection_;
};

// At a start, before any merge: refreshes every day a crash left marked
// from its day file (its row goes when the file is gone). Nothing to do when
// the log root has no store yet.
void refreshDirtyDayTotals(const LogRoot& root);

// Gives every day file of the list (newest first) that has no row in the
// store of its log root one, read from the file (from its rows when it has
// no report sums). Ends early when `stopRequested` holds. Returns how many
// rows it added; a day file that cannot be read is reported and left to the
// next fill.
std::size_t fillMissingDayTotals(const std::vector<std::filesystem::path>& dayFilesNewestFirst,
                                 const std::function<bool()>& stopRequested,
                                 const std::function<void(const std::string&)>& report);

// Refreshes the rows of the two newest day files of each client directory
// in the list (newest first) that are not marked, from their files: after a
// power cut they are the days whose row may have lost its last refresh while
// the day file kept the merge, and today's day file may get no further merge
// (a silent firewall, yesterday's file after midnight). Ends early when
// `stopRequested` holds. Returns how many rows it refreshed; a day file that
// cannot be read is reported and left.
std::size_t refreshNewestDayTotals(const std::vector<std::filesystem::path>& dayFilesNewestFirst,
                                   const std::function<bool()>& stopRequested,
                                   const std::function<void(const std::string&)>& report);

// Removes the row of a day file that retention is about to remove, before
// the file: a crash between them leaves a file without a row, read directly
// until the next fill.
void forgetDayTotals(DayTotalsStore& store, const std::filesystem::path& dayFile);

}  // namespace qv
