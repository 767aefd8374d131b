#include "db_thread.h"

#include <algorithm>

#include "address_text.h"
#include "db/statement.h"
#include "log_files.h"
#include "log_root.h"
#include "merge_target.h"
#include "minute_merge.h"
#include "report_sums.h"

namespace qv {

std::vector<std::filesystem::path> minuteFilesDue(const std::filesystem::path& directory,
                                                  const std::string& targetStamp) {
  std::vector<std::pair<std::string, std::filesystem::path>> due;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const auto stamp = minuteStampOfFileName(entry.path().filename().string());
    if (stamp && *stamp <= targetStamp) due.emplace_back(*stamp, entry.path());
  }
  std::sort(due.begin(), due.end());
  std::vector<std::filesystem::path> files;
  files.reserve(due.size());
  for (auto& [stamp, file] : due) files.push_back(std::move(file));
  return files;
}

// The log stays at close: every turn empties it already (when no reader
// holds it), and a close that found it busy would wait for the reader.
bool openDayFile(const std::filesystem::path& dayFile, DbConnection& connection) {
  std::error_code error;
  if (!std::filesystem::exists(dayFile, error)) {
    CreateLogDatabase(dayFile, LogFileKind::Day, connection);
    // A new day keeps its report sums from the start, merged minute or not;
    // their tables come all at once or not at all.
    DbTransaction transaction(connection);
    mergesKeepReportSums(connection);
    transaction.commit();
    connection.keepLogAtClose();
    return false;
  }
  connection.open(dayFile);
  // Opening reads nothing; a file that is no database shows on the first read.
  try {
    connection.execute("Select count(*) from sqlite_master");
    connection.keepLogAtClose();
    // A day that began before IPv6 addresses were kept takes them from its
    // next merge on; its earlier rows stay as they are.
    return WidenDayFileAddressColumns(connection);
  } catch (...) {
    connection.close();
    throw;
  }
}

void TdbThread::openDay(const std::filesystem::path& dayFile, DbConnection& connection) {
  if (openDayFile(dayFile, connection)) {
    environment_.report(dayFile.string() + " was made before IPv6 addresses were kept: its address columns now take " +
                        std::to_string(kAddressTextWidth) + " characters, and its rows are kept as they are");
  }
}

void TdbThread::Start(const std::string& clientDirectory, const MergeJobEnvironment& environment) {
  MergeJobEnvironment jobEnvironment = environment;
  if (!jobEnvironment.problems) jobEnvironment.problems = std::make_shared<LastingProblems>(jobEnvironment.report);
  jobEnvironment.jobs->offer(clientDirectory, [clientDirectory, jobEnvironment] {
    return takeTurn(clientDirectory, jobEnvironment);
  });
}

bool TdbThread::takeTurn(const std::string& clientDirectory, const MergeJobEnvironment& environment) {
  if (environment.jobs->stopRequested()) return false;
  std::unique_ptr<TdbThread> job;
  try {
    job.reset(new TdbThread(clientDirectory, environment));
  } catch (const std::exception& error) {
    environment.problems->failed(clientDirectory, "no merge job for " + clientDirectory + ": " + error.what());
    return false;
  }
  environment.problems->succeeded(clientDirectory, "merge jobs for " + clientDirectory + " run again");
  const bool moreWork = job->Execute();
  job->keepDayConnection();
  return moreWork;
}

TdbThread::TdbThread(const std::string& clientDirectory, MergeJobEnvironment environment)
    : environment_(std::move(environment)), dayTotals_(environment_.dayTotalsStores) {
  const LocalDateTime target = mergeTargetMinute(toLocalDateTime(environment_.clock()));
  const ClientDirectory directory(clientDirectory);
  dayDate_ = dateStamp(target);
  dayFilePath_ = directory.dayFile(dayDate_);
  if (std::optional<DbConnection> kept = environment_.dayConnections->take(dayFilePath_, dayDate_)) {
    dayConnection_ = std::move(*kept);
  } else {
    openDay(dayFilePath_, dayConnection_);
  }
  // The target minute's file and every older one still there.
  minuteFiles_ = minuteFilesDue(directory.path(), minuteStamp(target));
}

TdbThread::~TdbThread() = default;

void TdbThread::emptyDayLog(DbConnection& day) {
  if (!day.isOpen() || day.inTransaction()) return;
  const std::string subject = "emptying the write-ahead log of " + day.file().string();
  try {
    day.emptyLogUnlessBusy();
    environment_.problems->succeeded(subject, subject + " works again");
  } catch (const std::exception& error) {
    environment_.problems->failed(subject, subject + " failed, it is tried again after the next merge there: " +
                                               error.what() + " (said once until it works again)");
  }
}

void TdbThread::keepDayConnection() {
  emptyDayLog(dayConnection_);
  emptyDayLog(otherDayConnection_);
  if (!mergeFailed_) environment_.dayConnections->keep(std::move(dayConnection_), dayDate_);
}

bool TdbThread::Execute() {
  const auto turnEnds = std::chrono::steady_clock::now() + kTurnTime;
  for (std::size_t next = 0; next < minuteFiles_.size();) {
    if (environment_.jobs->stopRequested()) return false;
    // The files merged so far leave the day file committed; the rest wait for the next turn.
    if (std::chrono::steady_clock::now() >= turnEnds) return true;
    const std::vector<std::filesystem::path> claimed = claimMinutesAtOnce(next);
    const bool held = claimed.empty() ? false : !mergeClaimed(claimed);
    for (const auto& minuteFile : claimed) environment_.jobs->release(minuteFile);
    // The newer files are most likely held too: the next tick lists them again.
    if (held) return false;
  }
  return false;
}

std::vector<std::filesystem::path> TdbThread::claimMinutesAtOnce(std::size_t& next) {
  std::vector<std::filesystem::path> claimed;
  const std::optional<std::filesystem::path> dayFile = dayFileOfMinuteFile(minuteFiles_[next]);
  std::uintmax_t bytes = 0;
  for (; next < minuteFiles_.size() && claimed.size() < kMinutesAtOnce; ++next) {
    const std::filesystem::path& minuteFile = minuteFiles_[next];
    if (dayFileOfMinuteFile(minuteFile) != dayFile) break;
    const std::uintmax_t size = databaseFileSize(minuteFile);
    if (!claimed.empty() && bytes + size > kBytesAtOnce) break;
    // Another list entry that names the same directory may have this file in its turn.
    if (!environment_.jobs->claim(minuteFile)) continue;
    claimed.push_back(minuteFile);
    bytes += size;
  }
  return claimed;
}

bool TdbThread::mergeClaimed(const std::vector<std::filesystem::path>& minuteFiles) {
  // A day file that refuses merges fails every minute of every tick until mended.
  const std::string subject = "merging into " + minuteFiles.front().parent_path().string();
  MergeEnd end = mergeReporting(minuteFiles, subject);
  if (end == MergeEnd::Failed && minuteFiles.size() > 1) {
    // Minute by minute, so that one minute file that cannot merge keeps no
    // other from it; merging there works again once every one has merged.
    end = MergeEnd::Merged;
    for (const auto& minuteFile : minuteFiles) {
      const MergeEnd each = mergeReporting({minuteFile}, subject);
      if (each == MergeEnd::Held) return false;
      if (each == MergeEnd::Failed) end = MergeEnd::Failed;
    }
  }
  if (end == MergeEnd::Held) return false;
  if (end == MergeEnd::Merged) environment_.problems->succeeded(subject, subject + " works again");
  return true;
}

TdbThread::MergeEnd TdbThread::mergeReporting(const std::vector<std::filesystem::path>& minuteFiles,
                                              const std::string& subject) {
  try {
    if (const std::optional<std::filesystem::path> held = mergeAtOnce(minuteFiles)) {
      // Held a little while is the collector writing a minute it is behind
      // with; held for long is something to look into.
      if (minuteStampOfFileName(held->filename().string()) <=
          minuteStamp(toLocalDateTime(environment_.clock() - kHeldTooLong))) {
        environment_.problems->failed(subject, held->string() +
                                                   " is still held by another process 10 minutes after its "
                                                   "minute and waits for the next tick (said once until merging "
                                                   "there works again)");
      }
      return MergeEnd::Held;
    }
    return MergeEnd::Merged;
  } catch (const std::exception& error) {
    // Several minutes that fail together are tried again one by one, each told on its own.
    if (minuteFiles.size() == 1) {
      mergeFailed_ = true;
      environment_.problems->failed(subject, "merging " + minuteFiles.front().string() +
                                                 " failed, kept for the next tick: " + error.what() +
                                                 " (said once until merging there works again)");
    }
    return MergeEnd::Failed;
  }
}

std::optional<std::filesystem::path> TdbThread::mergeAtOnce(const std::vector<std::filesystem::path>& minuteFiles) {
  const std::filesystem::path dayFile = *dayFileOfMinuteFile(minuteFiles.front());
  const std::vector<MinuteMergeOutcome> outcomes = dayTotals_.merge(minuteFiles, dayConnectionFor(dayFile));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const MinuteMergeOutcome& outcome = outcomes[i];
    const std::filesystem::path& minuteFile = minuteFiles[i];
    if (outcome.result == MinuteMergeResult::Held) return minuteFile;
    if (outcome.result == MinuteMergeResult::SetAside) {
      environment_.report(minuteFile.string() + " is not a readable minute file and was renamed to " +
                          minuteFile.filename().string() + ".bad: " + outcome.problem);
    }
    if (outcome.rejectedRows > 0) {
      environment_.report(minuteFile.string() + ": " + std::to_string(outcome.rejectedRows) +
                          " summed rows do not fit " + dayFile.string() + " and were left out");
    }
  }
  return std::nullopt;
}

DbConnection& TdbThread::dayConnectionFor(const std::filesystem::path& dayFile) {
  if (dayFile == dayFilePath_) return dayConnection_;
  if (otherDayConnection_.file() != dayFile) openDay(dayFile, otherDayConnection_);
  return otherDayConnection_;
}

}  // namespace qv
