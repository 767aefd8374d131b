/*
 * Keeps the day totals store in step with the day files. KeptDayTotalsStores pools open store
 * connections between turns. A DayTotalsKeeper takes one of them for a merge job and wraps each
 * merge in a dirty mark and a refresh. HeldDayTotals holds the service's own connection, and the
 * free functions repair rows at a start (marked, missing and newest days) and before retention
 * removes a file.
 */
#include "day_totals_keeper.h"

#include <algorithm>
#include <map>

#include "day_connections.h"
#include "db/db_error.h"

namespace qv {

std::optional<DayTotalsStore> KeptDayTotalsStores::take(const std::filesystem::path& file) {
  std::optional<DayTotalsStore> taken;
  {
    std::lock_guard lock(mutex_);
    // A linear search over at most kMostKept connections; the moved-file check that follows runs
    // after the lock is left.
    const auto found = std::find_if(kept_.begin(), kept_.end(),
                                    [&](DayTotalsStore& store) { return store.connection().file() == file; });
    if (found == kept_.end()) return std::nullopt;
    taken.emplace(std::move(*found));
    kept_.erase(found);
  }
  // Writing into a store that is no longer under its name would lose the totals.
  if (fileHasMoved(taken->connection())) return std::nullopt;
  return taken;
}

void KeptDayTotalsStores::keep(DayTotalsStore store) {
  if (!store.connection().isOpen() || store.connection().inTransaction()) return;
  std::lock_guard lock(mutex_);
  // A store refused here falls out of scope with the parameter when this returns.
  if (closed_ || kept_.size() >= kMostKept) return;
  kept_.push_back(std::move(store));
}

void KeptDayTotalsStores::closeAll() {
  // Declared before the lock, so it is destroyed after the lock is released: the kept connections
  // close outside the mutex.
  std::vector<DayTotalsStore> closing;
  std::lock_guard lock(mutex_);
  closed_ = true;
  closing.swap(kept_);
}

void KeptDayTotalsStores::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

std::size_t KeptDayTotalsStores::size() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

DayTotalsKeeper::~DayTotalsKeeper() { giveBack(); }

void DayTotalsKeeper::giveBack() {
  if (store_ && kept_) kept_->keep(std::move(*store_));
  // Without a pool the store is simply dropped here.
  store_.reset();
}

DayTotalsStore& DayTotalsKeeper::storeFor(const std::filesystem::path& dayFile) {
  const std::filesystem::path file = dayTotalsFileOf(dayFile);
  // Consecutive merges of one job into the same store reuse it; only a day file of another store
  // swaps it.
  if (!store_ || storeFile_ != file) {
    giveBack();
    std::optional<DayTotalsStore> kept = kept_ ? kept_->take(file) : std::nullopt;
    if (kept) {
      store_.emplace(std::move(*kept));
    } else {
      store_.emplace(DayTotalsStore::openForWriting(file));
    }
    storeFile_ = file;
  }
  return *store_;
}

std::vector<MinuteMergeOutcome> DayTotalsKeeper::merge(const std::vector<std::filesystem::path>& minuteFiles,
                                                        DbConnection& day) {
  const std::optional<DayFileKey> key = keyOfDayFile(day.file());
  // A day file without a key is merged with no totals bookkeeping.
  if (!key) return mergeMinuteFiles(minuteFiles, day);
  DayTotalsStore& store = storeFor(day.file());
  store.markDirty(*key);
  std::vector<MinuteMergeOutcome> outcomes = mergeMinuteFiles(minuteFiles, day);
  // If the merge throws, this refresh is skipped and the day stays marked for
  // refreshDirtyDayTotals.
  store.refresh(*key, day);
  return outcomes;
}

void HeldDayTotals::hold(const LogRoot& root) {
  const std::filesystem::path file = root.dayTotalsDatabase();
  std::lock_guard lock(mutex_);
  // Called on every tick: the same store stays held, and another root's store closes the old
  // connection first.
  if (connection_.isOpen() && connection_.file() == file) return;
  connection_.close();
  std::error_code missing;
  // No store yet: left unheld, and the next hold tries again.
  if (!std::filesystem::exists(file, missing)) return;
  try {
    connection_.open(file);
    // Reading maps the log's index; the connection keeps it until it closes.
    connection_.execute("PRAGMA schema_version");
  } catch (const DbError&) {
    connection_.close();
  }
}

void HeldDayTotals::release(const LogRoot& root) {
  std::lock_guard lock(mutex_);
  connection_.close();
  closeDayTotalsLog(root.dayTotalsDatabase());
}

void refreshDirtyDayTotals(const LogRoot& root) {
  const std::filesystem::path file = root.dayTotalsDatabase();
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return;
  DayTotalsStore store = DayTotalsStore::openForWriting(file);
  for (const DayFileKey& key : store.dirtyDays()) {
    const std::filesystem::path dayFile = root.clientDirectory(key.client).dayFile(key.date);
    if (!std::filesystem::exists(dayFile, error)) {
      // The day file is gone, so its row goes too.
      store.forget(key);
      continue;
    }
    DbConnection day(dayFile);
    store.refresh(key, day);
  }
}

std::size_t fillMissingDayTotals(const std::vector<std::filesystem::path>& dayFilesNewestFirst,
                                 const std::function<bool()>& stopRequested,
                                 const std::function<void(const std::string&)>& report) {
  // Each write of the store waits for the disk; the figures of a few dozen
  // day files are read first (the store unlocked meanwhile) and written in one.
  constexpr std::size_t kDaysAtOnce = 64;
  std::optional<DayTotalsStore> store;
  std::filesystem::path storeFile;
  std::set<DayFileKey> filled;
  std::vector<std::pair<DayFileKey, DayTotals>> read;
  std::size_t added = 0;
  const auto write = [&] {
    if (read.empty()) return;
    store->fillIn(read);
    added += read.size();
    read.clear();
  };
  for (const std::filesystem::path& dayFile : dayFilesNewestFirst) {
    if (stopRequested()) break;
    const std::optional<DayFileKey> key = keyOfDayFile(dayFile);
    if (!key) continue;
    // The rows read so far belong to the previous store, so they are written there before
    // switching, which matters when the list spans several stores.
    if (!store || storeFile != dayTotalsFileOf(dayFile)) {
      write();
      storeFile = dayTotalsFileOf(dayFile);
      store.reset();
      store.emplace(DayTotalsStore::openForWriting(storeFile));
      // A snapshot taken when the store is opened, not updated as batches are written.
      filled = store->daysWithTotals();
    }
    if (filled.count(*key)) continue;
    try {
      DbConnection day(dayFile);
      // A merge into this day meanwhile replaces the row; filling in never overwrites one.
      read.emplace_back(*key, dayTotalsOf(day));
    } catch (const DbError& error) {
      report("cannot read the day totals of " + dayFile.string() + ": " + error.what() +
             "; the overview reads the file itself, and the totals are tried again tomorrow or after the next start");
    }
    // A full batch of kDaysAtOnce is written at once.
    if (read.size() == kDaysAtOnce) write();
  }
  // This also runs after a stop, so the rows read by then are still written.
  write();
  return added;
}

std::size_t refreshNewestDayTotals(const std::vector<std::filesystem::path>& dayFilesNewestFirst,
                                   const std::function<bool()>& stopRequested,
                                   const std::function<void(const std::string&)>& report) {
  constexpr int kNewestDays = 2;
  std::map<std::filesystem::path, int> seen;
  std::optional<DayTotalsStore> store;
  std::filesystem::path storeFile;
  std::size_t refreshed = 0;
  for (const std::filesystem::path& dayFile : dayFilesNewestFirst) {
    if (stopRequested()) break;
    const std::optional<DayFileKey> key = keyOfDayFile(dayFile);
    // Counts per client directory, newest first, so only the first two files of each pass: of
    // 20240103, 20240102 and 20240101 in one directory, the last is skipped. A file without a key
    // is not counted.
    if (!key || ++seen[dayFile.parent_path()] > kNewestDays) continue;
    if (!store || storeFile != dayTotalsFileOf(dayFile)) {
      storeFile = dayTotalsFileOf(dayFile);
      store.reset();
      store.emplace(DayTotalsStore::openForWriting(storeFile));
    }
    try {
      DbConnection day(dayFile);
      // Counted only when refreshUnlessMarked reports a refresh.
      if (store->refreshUnlessMarked(*key, day)) ++refreshed;
    } catch (const DbError& error) {
      report("cannot refresh the day totals of " + dayFile.string() + ": " + error.what() +
             "; the next merge into that day refreshes them");
    }
  }
  return refreshed;
}

void forgetDayTotals(DayTotalsStore& store, const std::filesystem::path& dayFile) {
  // A file whose name gives no key has no row to remove.
  if (const std::optional<DayFileKey> key = keyOfDayFile(dayFile)) store.forget(*key);
}

}  // namespace qv
