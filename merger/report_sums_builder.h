#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "report_sums_build.h"

namespace qv {

// The day files of the client directories that need report sums looked at,
// newest date first (the days people look at most), in the order of the
// directories within a date.
std::vector<std::filesystem::path> dayFilesNewestFirst(const std::vector<std::filesystem::path>& clientDirectories);

enum class SumsBuildResult { AlreadyBuilt, Built, Stopped };

// Builds the report sums of one day file that lacks them, one step at a
// time. Between two steps the file is left alone for `kPauseBetweenSteps`
// (what the next step adds is read meanwhile), longer than a merge waiting
// for the file sleeps between its tries, so a merge into the same day file
// waits for one step at most. `progress` hears of every step; when
// `stopRequested` holds, the build ends at once, even in the middle of a
// statement, and goes on from the last step done the next time. Raises
// DbError when the file cannot be read or written.
SumsBuildResult buildReportSumsOf(const std::filesystem::path& dayFile, const std::function<bool()>& stopRequested,
                                  const std::function<void(const ReportSumsProgress&)>& progress = {});

inline constexpr std::chrono::milliseconds kPauseBetweenSteps{120};

// The merge service's builder of missing report sums, before them refreshing
// the day totals of the newest day files (refreshNewestDayTotals) and after
// them filling in the missing ones (fillMissingDayTotals), on a thread of its own at the
// lowest priority: one day file after another, newest first, never
// holding a day file long enough to delay a minute's merge. A pass over the
// listed clients' day files runs after each start or continue and then once
// a day, so day files copied in from elsewhere are found too. The journal
// hears when a pass finds files to build and when it is done, and of every
// file that cannot be built.
//
// The pass is a day apart on the steady clock rather than at each new date,
// so the builder never reads the wall clock the merge jobs read.
class ReportSumsBuilder {
 public:
  using Report = std::function<void(const std::string&)>;
  // The thread's name, as `top -H` and /proc/<pid>/task/<tid>/comm show it.
  static constexpr const char* kThreadName = "sums builder";

  explicit ReportSumsBuilder(Report report) : report_(std::move(report)) {}
  ~ReportSumsBuilder() { stop(); }
  ReportSumsBuilder(const ReportSumsBuilder&) = delete;
  ReportSumsBuilder& operator=(const ReportSumsBuilder&) = delete;

  void start();
  // Ends the thread at once (a statement in progress is interrupted); the
  // next start goes on from the last step done.
  void stop();
  // The client directories of a tick: a pass over their day files begins
  // when none ran since the start, or a day after the last one began.
  void offer(std::vector<std::filesystem::path> clientDirectories);

 private:
  void run();
  // Refreshes the day totals of the newest day files (refreshNewestDayTotals),
  // builds the missing report sums, then fills in the missing day totals.
  void pass(const std::vector<std::filesystem::path>& clientDirectories);
  // Returns false when a stop ended it.
  bool buildMissingSums(const std::vector<std::filesystem::path>& dayFiles);
  bool stopRequested();

  Report report_;
  std::mutex mutex_;
  std::condition_variable offerArrived_;
  std::vector<std::filesystem::path> offeredDirectories_;
  bool offered_ = false;
  // When the last pass began; none yet after a start.
  std::optional<std::chrono::steady_clock::time_point> passBegan_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv
