#include "logdb_service.h"

#include "client_list.h"
#include "day_totals_keeper.h"
#include "log_root.h"
#include "merge_target.h"
#include "native_path.h"
#include "open_file_limit.h"
#include "thread_priority.h"

namespace qv {

namespace {

// Client directories end with a backslash, so this cannot be one of them.
const std::string kClientListSubject = "client list";
const std::string kDayTotalsSubject = "day totals";

}  // namespace

TqvlogdbService::TqvlogdbService(MergeJobEnvironment environment)
    : environment_(std::move(environment)),
      clientList_([this](const std::string& message) { environment_.report(message); }) {
  if (!environment_.report) {
    environment_.report = [name = serviceName()](const std::string& message) { logServiceError(name, message); };
  }
  // The ticks and every job they start share one memory of lasting problems.
  if (!environment_.problems) environment_.problems = std::make_shared<LastingProblems>(environment_.report);
}

TqvlogdbService::~TqvlogdbService() {
  Timer1.setEnabled(false);
  sumsBuilder_.stop();
  environment_.jobs->requestStop();
  environment_.jobs->waitUntilIdle(kStopWait);
  environment_.dayConnections->closeAll();
  environment_.dayTotalsStores->closeAll();
}

void TqvlogdbService::ServiceStart(bool& started) {
  started = true;
  dirtyTotalsRefreshed_ = false;
  // The merge workers yield the CPU to the other services (MergeJobs::kWorkerNiceStep); where
  // each service is a scheduling group of its own, only the group's weight can say so.
  if (const std::optional<std::string> problem = raiseOwnSessionGroupNice(MergeJobs::kWorkerNiceStep)) {
    environment_.report("cannot lower the merge service's share of a busy CPU (" + *problem +
                        "): merges compete with the collector for the CPU as much as its receiving");
  }
  // The day files kept open between turns take descriptors, as many as the limit allows.
  environment_.dayConnections->setCapacity(DayConnections::capacityFor(raiseOpenFileLimit()));
  startTicking();
}

void TqvlogdbService::ServiceContinue(bool& continued) {
  continued = true;
  startTicking();
}

void TqvlogdbService::startTicking() {
  environment_.jobs->allowNewJobs();
  environment_.dayConnections->reopen();
  environment_.dayTotalsStores->reopen();
  Timer1.setEnabled(true);
  readSettings();
  sumsBuilder_.start();
}

void TqvlogdbService::ServicePause(bool& paused) {
  paused = true;
  // Jobs already started finish their work; building sums goes on after continue.
  Timer1.setEnabled(false);
  sumsBuilder_.stop();
  // A paused service holds no day file open: they may be moved or mended meanwhile.
  environment_.dayConnections->closeAll();
  environment_.dayTotalsStores->closeAll();
}

void TqvlogdbService::ServiceStop(bool& stopped) {
  stopped = true;
  Timer1.setEnabled(false);
  sumsBuilder_.stop();
  // Each job ends after the merge in hand; a merge is one transaction, so
  // even a job cut off by the end of the process leaves nothing half merged.
  environment_.jobs->requestStop();
  if (!environment_.jobs->waitUntilIdle(kStopWait)) {
    environment_.report("stopping while " + std::to_string(environment_.jobs->running()) +
                        " merge jobs still run; their unfinished minutes are merged after the next start");
  }
  environment_.dayConnections->closeAll();
  environment_.dayTotalsStores->closeAll();
  // The merge jobs leave the day totals' log beside the store; a stopped
  // service leaves only the store (a job still running closes it last).
  std::string logRoot;
  {
    std::lock_guard lock(settingsMutex_);
    logRoot = logRoot_;
  }
  try {
    if (!logRoot.empty()) heldDayTotals_.release(LogRoot(logRoot));
  } catch (const std::exception& error) {
    environment_.report("cannot close the day totals' log: " + std::string(error.what()) +
                        "; the next start goes on from it");
  }
}

void TqvlogdbService::readSettings() {
  std::string logRoot = NormaliseDrivePath(RegEdits.ReadValue("logpath"));
  std::string programFolder = NormaliseDrivePath(RegEdits.ReadValue("apppath"));
  const RetentionSettingsRead retention =
      parseRetentionSettings(RegEdits.ReadValue("keepdays"), RegEdits.ReadValue("minfreemb"));
  for (const std::string& problem : retention.problems) environment_.report(problem);
  std::lock_guard lock(settingsMutex_);
  logRoot_ = std::move(logRoot);
  programFolder_ = std::move(programFolder);
  retentionSettings_ = retention.settings;
}

void TqvlogdbService::publishRemovals(const std::vector<DayFileRemoval>& removed, const RetentionSettings& settings) {
  if (removed.empty()) return;
  std::string detail = "logmerger (qvlogdbService) " + removalText(removed.front(), settings);
  for (std::size_t i = 1; i < removed.size(); ++i) detail += ",\n" + removalText(removed[i], settings);
  detail += ".\nReports of those days are no longer available. keepdays and minfreemb (set with logconfig) say how "
            "long day files are kept and how much space stays free.";
  board_.happened("day files removed",
                  removed.size() == 1 ? "a day file was removed by retention"
                                      : std::to_string(removed.size()) + " day files were removed by retention",
                  detail);
}

void TqvlogdbService::Timer1Timer() {
  std::string logRoot, programFolder;
  RetentionSettings retentionSettings;
  {
    std::lock_guard lock(settingsMutex_);
    logRoot = logRoot_;
    programFolder = programFolder_;
    retentionSettings = retentionSettings_;
  }
  const std::filesystem::path listFile = clientListFile(toNativePath(programFolder));
  std::vector<std::string> clients;
  try {
    clients = clientList_.read(listFile);
  } catch (const std::exception& error) {
    environment_.problems->failed(kClientListSubject, std::string(error.what()) + "; no merge jobs until it can be read");
    return;
  }
  environment_.problems->succeeded(kClientListSubject, "the client list " + listFile.string() + " can be read again");
  const LogRoot root(logRoot);
  environment_.dayConnections->closeIdle();
  if (!dirtyTotalsRefreshed_) {
    try {
      refreshDirtyDayTotals(root);
      dirtyTotalsRefreshed_ = true;
      environment_.problems->succeeded(kDayTotalsSubject, "the day totals in " + logRoot + " can be refreshed again");
    } catch (const std::exception& error) {
      // The merges go on: a day still marked keeps its old totals until a merge into it or the next tick.
      environment_.problems->failed(kDayTotalsSubject, "cannot refresh the day totals a stop left unfinished: " +
                                                           std::string(error.what()) + "; tried again at every tick");
    }
  }
  heldDayTotals_.hold(root);
  std::vector<std::filesystem::path> clientDirectories;
  for (const std::string& client : clients) {
    const ClientDirectory directory = root.clientDirectory(client);
    const std::string& clientDirectory = directory.text();
    clientDirectories.push_back(directory.path());
    TdbThread::Start(clientDirectory, environment_);
  }
  if (retentionSettings.enabled()) {
    // The day being merged into counts as today: right after midnight that
    // is still yesterday's file.
    const std::string today = dateStamp(mergeTargetMinute(toLocalDateTime(environment_.clock())));
    publishRemovals(retention_.apply(retentionSettings, root.path(), clientDirectories, today), retentionSettings);
  }
  sumsBuilder_.offer(std::move(clientDirectories));
}

}  // namespace qv
