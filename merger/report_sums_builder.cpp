/*
 * Runs the merge service's background upkeep of day files on one thread. Offers hand it client
 * directories, and a pass starts on the first offer after a start, then at most once per 24 hours
 * of steady-clock time. A pass first refreshes the totals of the newest day files, then builds
 * missing report sums file by file, newest first, then fills in missing day totals. Each build
 * alternates short steps with pauses. An SQLite progress handler lets a stop interrupt even a
 * running statement. Failures go to the report callback, and the pass moves on.
 */
#include "report_sums_builder.h"

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>

#include "day_file_retention.h"
#include "day_totals_keeper.h"
#include "db/db_error.h"
#include "thread_priority.h"

namespace qv {

std::vector<std::filesystem::path> dayFilesNewestFirst(const std::vector<std::filesystem::path>& clientDirectories) {
  std::vector<DayFileEntry> entries = listDayFiles(clientDirectories);
  // Descending date; the stable sort keeps the directories' order among files of the same date.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.date > b.date; });
  std::vector<std::filesystem::path> files;
  files.reserve(entries.size());
  for (auto& entry : entries) files.push_back(std::move(entry.file));
  return files;
}

SumsBuildResult buildReportSumsOf(const std::filesystem::path& dayFile, const std::function<bool()>& stopRequested,
                                  const std::function<void(const ReportSumsProgress&)>& progress) {
  using Clock = std::chrono::steady_clock;
  // Checked first, so a file whose sums were built meanwhile is only opened, not touched.
  DbConnection day(dayFile);
  if (hasReportSums(day)) return SumsBuildResult::AlreadyBuilt;
  // A stop ends even the longest statement of a build at once.
  sqlite3_progress_handler(
      day.handle(), 10000, [](void* stop) { return (*static_cast<const std::function<bool()>*>(stop))() ? 1 : 0; },
      const_cast<std::function<bool()>*>(&stopRequested));
  // The handler is checked every 10000 engine instructions; a nonzero return makes the running
  // statement fail with SQLITE_INTERRUPT, which the catch below turns into Stopped.
  ReportSumsBuild build(day);
  try {
    for (;;) {
      // Timed before prepare, so reading counts toward the pause: a prepare taking 50 ms leaves
      // about 70 ms of sleeping before add.
      const auto added = Clock::now();
      build.prepare();
      // The rest of the pause in slices, so that a stop is not kept waiting.
      while (Clock::now() - added < kPauseBetweenSteps) {
        if (stopRequested()) return SumsBuildResult::Stopped;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const ReportSumsProgress progressed = build.add();
      if (progress) progress(progressed);
      if (progressed.complete) return SumsBuildResult::Built;
    }
  } catch (const DbError& error) {
    // An interrupt counts as a stop only when one was requested; any other engine error,
    // interrupts included, reaches the caller.
    if ((error.engineCode() & 0xff) == SQLITE_INTERRUPT && stopRequested()) return SumsBuildResult::Stopped;
    throw;
  }
}

void ReportSumsBuilder::start() {
  // A second start while the thread runs does nothing; clearing passBegan_ makes the first offer
  // after a start begin a pass at once.
  if (thread_.joinable()) return;
  std::lock_guard lock(mutex_);
  stopping_ = false;
  passBegan_.reset();
  thread_ = std::thread([this] { run(); });
}

void ReportSumsBuilder::stop() {
  // Once joined, the thread is no longer joinable, so a later stop, or the destructor after one,
  // returns at once.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  offerArrived_.notify_one();
  thread_.join();
}

void ReportSumsBuilder::offer(std::vector<std::filesystem::path> clientDirectories) {
  {
    std::lock_guard lock(mutex_);
    // A newer offer replaces one the thread has not taken yet; only the latest directories are
    // passed.
    offeredDirectories_ = std::move(clientDirectories);
    offered_ = true;
  }
  offerArrived_.notify_one();
}

bool ReportSumsBuilder::stopRequested() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void ReportSumsBuilder::run() {
  // The lowest priority for this thread alone: merges and the other services go first.
  raiseOwnNiceValue(19);
  ::pthread_setname_np(::pthread_self(), kThreadName);
  for (;;) {
    std::vector<std::filesystem::path> directories;
    {
      // An untimed wait: it needs no clock, so a shifted clock cannot stall it.
      std::unique_lock lock(mutex_);
      // The predicate is rechecked only on a notify, so after a day has gone by, the pass starts
      // at the next offer: a pass begun at t ignores an offer at t+23h but starts on one at
      // t+24h01m.
      offerArrived_.wait(lock, [this] {
        return stopping_ ||
               (offered_ && (!passBegan_ || std::chrono::steady_clock::now() - *passBegan_ >= std::chrono::hours(24)));
      });
      if (stopping_) return;
      // Taken when the pass begins, so a pass lasting hours still counts its day from its start.
      passBegan_ = std::chrono::steady_clock::now();
      offered_ = false;
      directories = std::move(offeredDirectories_);
    }
    pass(directories);
  }
}

void ReportSumsBuilder::pass(const std::vector<std::filesystem::path>& clientDirectories) {
  const std::vector<std::filesystem::path> dayFiles = dayFilesNewestFirst(clientDirectories);
  // First, since a power cut may have left them stale and the overview shows them most.
  try {
    refreshNewestDayTotals(dayFiles, [this] { return stopRequested(); }, report_);
  } catch (const DbError& error) {
    report_("cannot refresh the day totals of the newest day files: " + std::string(error.what()) +
            "; each is refreshed at its next merge");
  }
  // A stop during the checks or builds also skips filling in the day totals.
  if (!buildMissingSums(dayFiles)) return;
  // The totals come after the sums, which they are read from.
  try {
    const std::size_t filled = fillMissingDayTotals(dayFiles, [this] { return stopRequested(); }, report_);
    if (filled > 0) report_("day totals filled in for " + std::to_string(filled) + " day files");
  } catch (const DbError& error) {
    report_("cannot fill in the day totals: " + std::string(error.what()) + "; tried again tomorrow or after the next start");
  }
}

bool ReportSumsBuilder::buildMissingSums(const std::vector<std::filesystem::path>& dayFiles) {
  std::vector<std::filesystem::path> lacking;
  for (const auto& file : dayFiles) {
    if (stopRequested()) return false;
    try {
      // A day file that cannot even be opened is reported and left out of the list to build.
      DbConnection day(file);
      if (!hasReportSums(day)) lacking.push_back(file);
    } catch (const DbError& error) {
      report_("cannot build the report sums of " + file.string() + ": " + error.what() + "; tried again tomorrow or after the next start");
    }
  }
  if (lacking.empty()) return true;
  report_("building the report sums of " + std::to_string(lacking.size()) +
          " day files that lack them, newest first, in the background; until then their reports read the rows");
  const auto began = std::chrono::steady_clock::now();
  std::size_t built = 0;
  for (const auto& file : lacking) {
    try {
      // AlreadyBuilt counts as built: the sums of that file were there when its build began.
      if (buildReportSumsOf(file, [this] { return stopRequested(); }) == SumsBuildResult::Stopped) {
        report_("building report sums stopped with " + std::to_string(lacking.size() - built) +
                " day files left; it goes on after the next start");
        return false;
      }
      ++built;
    } catch (const DbError& error) {
      report_("cannot build the report sums of " + file.string() + ": " + error.what() + "; tried again tomorrow or after the next start");
    }
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
  report_("report sums built for " + std::to_string(built) + " of " + std::to_string(lacking.size()) +
          " day files in " + std::to_string(seconds.count()) + " s");
  return true;
}

}  // namespace qv
