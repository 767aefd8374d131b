#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "day_connections.h"
#include "day_totals_keeper.h"
#include "db/connection.h"
#include "lasting_problems.h"
#include "local_time.h"
#include "merge_jobs.h"

namespace qv {

// Where a merge job reads the clock, reports to the system log (`report` must
// be set), keeps problems that last (made from `report` when not given),
// counts itself among the running jobs, and finds the day-file connection
// its client's last turn left open and the day totals store connection an
// earlier turn left open.
struct MergeJobEnvironment {
  ClockSource clock = SystemClock::now;
  std::function<void(const std::string&)> report;
  std::shared_ptr<LastingProblems> problems;
  std::shared_ptr<MergeJobs> jobs = MergeJobs::create();
  std::shared_ptr<DayConnections> dayConnections = std::make_shared<DayConnections>();
  std::shared_ptr<KeptDayTotalsStores> dayTotalsStores = std::make_shared<KeptDayTotalsStores>();
};

// One merge job: the minute files of one client directory that are due (the
// target minute, two minutes before the clock reading, and every older
// minute file still there, oldest first) are summed into the day files of
// their dates, several minutes of one date in a transaction when several are
// due (kMinutesAtOnce), keeping the day totals of the log root
// (DayTotalsKeeper).
//
// A job runs in turns on the service's workers (MergeJobs). Each turn reads
// the clock, makes sure the day file of the target date exists (or takes the
// connection to it that the client's last turn kept), lists the due minute
// files and merges them until they are done or the turn's time is up; a
// client with more due files gets another turn after the others. A turn in
// which every merge went through keeps its connection to the target date's
// day file for the next one (DayConnections).
class TdbThread {
 public:
  // How long a turn goes on merging a client's next due minute file.
  static constexpr std::chrono::milliseconds kTurnTime{500};
  // A client that is behind has several minutes due; merged in one
  // transaction, the day file's pages that their rows and report sums touch
  // are written and waited for once instead of once a minute, and the sums'
  // upserts of equal keys become one. A merge then costs about half as much
  // per row a few hours into the day, so a merger that falls behind catches
  // up. Bounded in minutes and in the minute files' size, since a merge
  // holds every key of its rows' report sums in memory until its commit.
  static constexpr std::size_t kMinutesAtOnce = 15;
  static constexpr std::uintmax_t kBytesAtOnce = 8 << 20;
  // How long after its minute a minute file may stay held by another
  // process before the journal says so.
  static constexpr std::chrono::minutes kHeldTooLong{10};

  // Gives the client of `clientDirectory` (log root + "\" + client entry +
  // "\") a turn on the workers. An error while building the job (a client
  // directory that does not exist, a day file that is no database) is a
  // lasting problem of the client: reported once when it starts and once
  // when it ends. While the service stops, no turn is given.
  static void Start(const std::string& clientDirectory, const MergeJobEnvironment& environment);

  ~TdbThread();
  TdbThread(const TdbThread&) = delete;
  TdbThread& operator=(const TdbThread&) = delete;

 private:
  TdbThread(const std::string& clientDirectory, MergeJobEnvironment environment);

  // One turn of the client: returns whether due minute files are left.
  static bool takeTurn(const std::string& clientDirectory, const MergeJobEnvironment& environment);
  // Merges the due minute files, oldest first, until the turn's time is up;
  // returns whether any are left.
  bool Execute();
  // Empties the write-ahead logs of the day files this turn merged into,
  // then leaves the target date's day file open for the client's next turn,
  // unless a merge of this turn failed (the next turn opens it anew).
  //
  // A log is emptied at the end of every turn, since nothing else would: a
  // connection kept open never folds its log at close, and the engine only
  // folds it into the file once it has grown to its checkpoint size (about
  // 4 MiB), without shortening the file. With thousands of clients that was
  // gigabytes of logs beside the day files. Emptying costs two waits for the
  // disk per turn; a report reading the day file meanwhile is not waited for
  // (its log stays until a later turn), so a turn never waits on a report.
  void keepDayConnection();
  // Empties the log of `day` unless a reader holds it; a failure is a
  // lasting problem of the day file.
  void emptyDayLog(DbConnection& day);
  // Claims the due minute files from `next` on that merge in one
  // transaction (of one day file, at most kMinutesAtOnce and kBytesAtOnce)
  // and moves `next` past them; a file another job has is skipped.
  std::vector<std::filesystem::path> claimMinutesAtOnce(std::size_t& next);
  // Merges claimed minute files in one transaction, or, when that fails,
  // minute by minute. Returns false when another process still holds one;
  // the minutes before it are merged, the rest wait.
  bool mergeClaimed(const std::vector<std::filesystem::path>& minuteFiles);
  enum class MergeEnd { Merged, Held, Failed };
  // mergeAtOnce, telling the journal (under `subject`) of a file held for
  // long and of a single minute that failed.
  MergeEnd mergeReporting(const std::vector<std::filesystem::path>& minuteFiles, const std::string& subject);
  // The minute file another process still holds, if one does.
  std::optional<std::filesystem::path> mergeAtOnce(const std::vector<std::filesystem::path>& minuteFiles);
  DbConnection& dayConnectionFor(const std::filesystem::path& dayFile);
  // openDayFile, telling the journal when it widened the file.
  void openDay(const std::filesystem::path& dayFile, DbConnection& connection);

  MergeJobEnvironment environment_;
  std::string dayDate_;                   // the target date, "yyyymmdd"
  std::filesystem::path dayFilePath_;     // of the target date
  bool mergeFailed_ = false;
  DbConnection dayConnection_;            // on dayFilePath_
  DbConnection otherDayConnection_;       // on the day file of an older date, when one is due
  std::vector<std::filesystem::path> minuteFiles_;
  DayTotalsKeeper dayTotals_;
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
