#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lasting_problems.h"
#include "local_time.h"
#include "merge_jobs.h"

namespace qv {

// Where a merge job reads the clock, reports to the system log (`report` must
// be set), keeps problems that last (made from `report` when not given), and
// counts itself among the running jobs.
struct MergeJobEnvironment {
  ClockSource clock = SystemClock::now;
  std::function<void(const std::string&)> report;
  std::shared_ptr<LastingProblems> problems;
  std::shared_ptr<MergeJobs> jobs = std::make_shared<MergeJobs>();
};

// One merge job: the minute files of one client directory that are due (the
// target minute, two minutes before the clock reading, and every older
// minute file still there, oldest first) are summed into the day files of
// their dates, each minute in a transaction of its own.
//
// Building the job (on the timer thread) reads the clock, makes sure the day
// file of the target date exists and lists the due minute files; its body
// then runs on a worker thread of its own, which frees the job when done.
class TdbThread {
 public:
  // Builds the job for `clientDirectory` (log root + "\" + client entry + "\")
  // and starts its thread. An error while building (a client directory that
  // does not exist, a day file that is no database) passes to the caller and
  // no thread starts. While the service stops, no job is built.
  static void Start(const std::string& clientDirectory, const MergeJobEnvironment& environment);

  ~TdbThread();
  TdbThread(const TdbThread&) = delete;
  TdbThread& operator=(const TdbThread&) = delete;

 private:
  TdbThread(const std::string& clientDirectory, MergeJobEnvironment environment);

  // The thread body: merges the due minute files, oldest first.
  void Execute();
  void mergeOne(const std::filesystem::path& minuteFile);
  DbConnection& dayConnectionFor(const std::filesystem::path& dayFile);
  // openDayFile, telling the journal when it widened the file.
  void openDay(const std::filesystem::path& dayFile, DbConnection& connection);

  MergeJobEnvironment environment_;
  std::filesystem::path dayFilePath_;     // of the target date
  DbConnection dayConnection_;            // on dayFilePath_
  DbConnection otherDayConnection_;       // on the day file of an older date, when one is due
  std::vector<std::filesystem::path> minuteFiles_;
};

// The minute files of `directory` whose minute is `targetStamp` or earlier,
// oldest first.
std::vector<std::filesystem::path> minuteFilesDue(const std::filesystem::path& directory,
                                                  const std::string& targetStamp);

// Opens the day file, creating it with its table, index and (empty) report
// sums when missing. A day file made before IPv6 addresses were kept gets the
// wide address columns (WidenDayFileAddressColumns); returns whether it did.
bool openDayFile(const std::filesystem::path& dayFile, DbConnection& connection);

}  // namespace qv
