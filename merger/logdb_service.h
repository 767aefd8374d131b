#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "client_list.h"
#include "day_file_retention.h"
#include "db_thread.h"
#include "lasting_problems.h"
#include "problem_board.h"
#include "report_sums_builder.h"
#include "service/service.h"
#include "service/service_timer.h"
#include "settings/easy_reg.h"

namespace qv {

// The merge service: once a minute it reads the client list, starts one
// merge job per client directory and removes the day files that the
// retention settings no longer keep; in the background it builds the report
// sums of day files that lack them; day files removed by retention are
// published on its problem board, for logmailer. `logpath`, `apppath`, `keepdays` and
// `minfreemb` are read at start and at continue.
class TqvlogdbService : public Service {
 public:
  // How long a stop waits for running jobs to finish the merge in hand.
  static constexpr std::chrono::seconds kStopWait{5};

  explicit TqvlogdbService(MergeJobEnvironment environment = {});
  ~TqvlogdbService() override;

  std::string serviceName() const override { return "qvlogdbService"; }
  std::string displayName() const override { return "qvlogdbService"; }

  void ServiceStart(bool& started) override;
  void ServiceContinue(bool& continued) override;
  void ServicePause(bool& paused) override;
  void ServiceStop(bool& stopped) override;
  std::vector<ServiceTimer*> timers() override { return {&Timer1}; }

  // One tick, on the main thread: a turn of a merge job on the workers for
  // every usable entry of the client list, in line order. A job that cannot
  // be built is reported and the entries after it still get theirs; a client
  // list that cannot be read ends the tick. Each of these problems is reported when it starts and when
  // it ends, and an entry that cannot be a client once.
  void Timer1Timer();

  bool waitForJobs(std::chrono::milliseconds timeout) { return environment_.jobs->waitUntilIdle(timeout); }

 private:
  // Start and continue alike: jobs allowed, Timer1 on, settings read anew.
  void startTicking();
  void readSettings();
  // Publishes the day files one retention pass removed, if any.
  void publishRemovals(const std::vector<DayFileRemoval>& removed, const RetentionSettings& settings);

  TEasyReg RegEdits = systemSettingsKey();
  ServiceTimer Timer1{std::chrono::milliseconds(60000), [this] { Timer1Timer(); }};
  MergeJobEnvironment environment_;
  ClientListReader clientList_;
  // Written by start and continue on the service thread, read by ticks on the main thread.
  std::mutex settingsMutex_;
  std::string logRoot_;
  std::string programFolder_;
  RetentionSettings retentionSettings_;
  // Only ticks use them, on the main thread. The first tick after a start,
  // before any job, refreshes the day totals a crash left marked.
  bool dirtyTotalsRefreshed_ = false;
  DayFileRetention retention_{[this](const std::string& message) { environment_.report(message); }};
  ProblemBoard board_{problemBoardFile(serviceName()),
                      [this](const std::string& message) { environment_.report(message); }, environment_.clock};
  // Held by the ticks, released by the stop.
  HeldDayTotals heldDayTotals_;
  ReportSumsBuilder sumsBuilder_{[this](const std::string& message) { environment_.report(message); }};
};

}  // namespace qv
