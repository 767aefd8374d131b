/*
 * Runs the mail service's once-a-minute check and its start, continue, pause and stop handling.
 * startWork reads the registry settings, starts the sender thread when sendmail is on, stores the
 * settings under settingsMutex_ and enables the timer. Each tick copies those settings, opens the
 * mail state lazily, reads the client list, queues yesterday's report when due, turns the current
 * alert conditions into alert changes and queues as many alert mails as the hourly limit allows.
 * Failures go to problems_ under one subject per source, and the sender is woken only when
 * something was queued.
 */
#include "mail_service.h"

#include "alert_mails.h"
#include "daily_report.h"
#include "ini_file.h"
#include "log_root.h"
#include "native_path.h"
#include "problem_board.h"
#include "retention_limits.h"
#include "traffic_checks.h"

namespace qv {
namespace {

using std::chrono::minutes;

// Subjects under which problems_ tracks a source of failure; each client and each problem board
// gets its own subject, built at run time.
const std::string kStateSubject = "mail state";
const std::string kClientListSubject = "client list";
const std::string kLogRootSubject = "log root";

// The day whose report is due at `now`, when one is: yesterday's, from five
// past the report hour on.
std::optional<std::string> dueReportDate(SystemClock::time_point now, int reportHour) {
  // Example: with report hour 7, a check at 07:04 gives no date, and from 07:05 until the next
  // local midnight it gives yesterday's stamp.
  const LocalDateTime today = toLocalDateTime(now);
  const auto due = fromLocalDateTime({today.year, today.month, today.day, reportHour, 0, 0}) +
                   TqvmailService::kReportMinutePastHour;
  if (now < due) return std::nullopt;
  // The returned stamp is also the key under which the report is recorded as queued.
  return dateStamp(toLocalDateTime(fromLocalDateTime({today.year, today.month, today.day - 1, 12, 0, 0})));
}

}  // namespace

// environment_ is the first member, so it is moved in before the others are built; their lambdas
// read environment_.report only when called, so they see the default journal filled in below. The
// sender gets the same state file path the body fills in when none was given.
TqvmailService::TqvmailService(MailEnvironment environment)
    : environment_(std::move(environment)),
      problems_([this](const std::string& message) { environment_.report(message); }),
      clientList_([this](const std::string& message) { environment_.report(message); }),
      sender_(environment_.stateFile.empty() ? MailState::defaultFile() : environment_.stateFile, environment_.clock,
              [this](const std::string& message) { environment_.report(message); }) {
  if (!environment_.report) {
    environment_.report = [name = serviceName()](const std::string& message) { logServiceError(name, message); };
  }
  if (environment_.stateFile.empty()) environment_.stateFile = MailState::defaultFile();
}

// Disables the check timer first, then stops the sender thread, leaving any mail in transfer
// queued.
TqvmailService::~TqvmailService() {
  Timer1.setEnabled(false);
  sender_.stop();
}

// Start and continue share startWork, so the settings are reread each time the service resumes.
void TqvmailService::ServiceStart(bool& started) {
  started = true;
  startWork();
}

void TqvmailService::ServiceContinue(bool& continued) {
  continued = true;
  startWork();
}

// Pause stops the timer and sender just as stop does; continue restarts both through startWork.
void TqvmailService::ServicePause(bool& paused) {
  paused = true;
  Timer1.setEnabled(false);
  // A mail in transfer is broken off and stays queued.
  sender_.stop();
}

void TqvmailService::ServiceStop(bool& stopped) {
  stopped = true;
  Timer1.setEnabled(false);
  sender_.stop();
}

void TqvmailService::startWork() {
  Settings settings = readSettings();
  // With sendmail off the sender is not started, but the settings are still stored and the timer
  // enabled; each tick then returns at once.
  if (!settings.mail.sendmail) {
    environment_.report("mail is switched off (sendmail is not 1): no report and no alert is sent");
  } else {
    sender_.start(settings.mail);
  }
  {
    std::lock_guard lock(settingsMutex_);
    settings_ = std::move(settings);
  }
  Timer1.setEnabled(true);
}

TqvmailService::Settings TqvmailService::readSettings() {
  Settings settings;
  settings.logRoot = NormaliseDrivePath(RegEdits.ReadValue("logpath"));
  settings.programFolder = NormaliseDrivePath(RegEdits.ReadValue("apppath"));
  settings.language = settings.programFolder + "\\language\\" + RegEdits.ReadValue("lan");
  // The merger reports a floor that is no number; here it just means none.
  settings.minFreeBytes =
      parseRetentionSettings(RegEdits.ReadValue("keepdays"), RegEdits.ReadValue("minfreemb")).settings.minFreeBytes;
  MailSettingsRead mail = readMailSettings(RegEdits);
  for (const std::string& problem : mail.problems) environment_.report(problem);
  settings.mail = std::move(mail.settings);
  return settings;
}

void TqvmailService::Timer1Timer() {
  Settings settings;
  {
    std::lock_guard lock(settingsMutex_);
    // Copied under the lock so that the check itself runs without holding it.
    settings = settings_;
  }
  if (!settings.mail.sendmail) return;
  const SystemClock::time_point now = environment_.clock();
  try {
    // The state connection opens on the first tick and again after a failure reset it; while it
    // cannot be opened the tick does nothing else.
    if (!state_) state_.emplace(environment_.stateFile);
  } catch (const std::exception& error) {
    problems_.failed(kStateSubject, "cannot open the mail state " + environment_.stateFile.string() + ": " +
                                        error.what() + "; nothing is checked or queued until it can be opened");
    return;
  }
  problems_.succeeded(kStateSubject, "the mail state " + environment_.stateFile.string() + " can be opened again");

  const std::filesystem::path listFile = clientListFile(toNativePath(settings.programFolder));
  std::optional<std::vector<std::string>> clients;
  try {
    // When the list cannot be read, clients stays empty: no report is queued, yet alerts are still
    // checked with no clients, so board, log root and disk conditions are still tracked.
    clients = clientList_.read(listFile);
    problems_.succeeded(kClientListSubject, "the client list " + listFile.string() + " can be read again");
  } catch (const std::exception& error) {
    problems_.failed(kClientListSubject, std::string(error.what()) + "; no daily report and no firewall alerts until it can be read");
  }
  bool queued = false;
  try {
    // Exceptions not caught inside these calls land in the catch below, which drops the state
    // connection.
    if (settings.mail.report && clients) queued = queueReportIfDue(settings, *clients, now);
    if (settings.mail.alerts) {
      const std::vector<AlertCondition> conditions =
          alertConditions(settings, clients.value_or(std::vector<std::string>{}), now);
      state_->applyAlertChanges(trackAlerts(state_->openAlerts(), conditions, now), now);
    }
    // queueAlertMails stands before the || so it runs even when a report was just queued.
    queued = queueAlertMails(settings, now) || queued;
  } catch (const std::exception& error) {
    // The state file refused a change: the next check tries again with a new connection.
    state_.reset();
    problems_.failed(kStateSubject, "cannot use the mail state " + environment_.stateFile.string() + ": " + error.what());
  }
  if (queued) sender_.wake();
}

bool TqvmailService::queueReportIfDue(const Settings& settings, const std::vector<std::string>& clients,
                                      SystemClock::time_point now) {
  const std::optional<std::string> date = dueReportDate(now, settings.mail.reportHour);
  // The reports table guards against queuing a report twice: once the date is recorded, later
  // ticks that day return false.
  if (!date || state_->reportQueued(*date)) return false;
  const IniFile language(toNativePath(settings.language));
  std::vector<FirewallDay> firewalls;
  const LogRoot logRoot(settings.logRoot);
  for (const std::string& client : clients) {
    // One firewall day per listed client, in list order; queueReport then writes the report and
    // its date in one transaction.
    firewalls.push_back(readFirewallDay(client, logRoot.clientDirectory(client), *date, language));
  }
  state_->queueReport(*date, dailyReportMail(*date, std::move(firewalls)), now);
  return true;
}

std::vector<AlertCondition> TqvmailService::publishedConditions(SystemClock::time_point now) {
  std::vector<AlertCondition> conditions;
  std::error_code error;
  // With the error_code overload a missing or unreadable board folder yields no entries instead of
  // throwing, so no board conditions.
  for (const auto& entry : std::filesystem::directory_iterator(problemBoardFolder(), error)) {
    if (entry.path().extension() != ".txt") continue;
    const std::string service = entry.path().stem().string();
    const std::string subject = "board " + service;
    try {
      for (const PublishedProblem& problem : readProblemBoard(entry.path())) {
        if (problemPresent(problem, now)) {
          AlertCondition condition = problem;
          // Prefixing the board's file stem keeps equal causes on two boards apart: cause disk on
          // logcollector.txt becomes logcollector disk.
          condition.cause = service + " " + problem.cause;
          conditions.push_back(std::move(condition));
        }
      }
      problems_.succeeded(subject, "the problem board of " + service + " can be read again");
    } catch (const std::exception& failure) {
      // A board that cannot be read loses only its own conditions; the other boards are still
      // read.
      problems_.failed(subject, std::string(failure.what()) + "; the problems of " + service + " are not mailed");
    }
  }
  return conditions;
}

std::vector<AlertCondition> TqvmailService::alertConditions(const Settings& settings,
                                                            const std::vector<std::string>& clients,
                                                            SystemClock::time_point now) {
  std::vector<AlertCondition> conditions = publishedConditions(now);
  const LogRoot root(settings.logRoot);
  const std::filesystem::path logRoot = root.path();
  std::error_code error;
  // Without the log root the check returns early with the board conditions plus one log root
  // condition; disk and client traffic are not checked.
  if (!std::filesystem::is_directory(logRoot, error)) {
    const std::string message = "the log root " + logRoot.string() + " is missing or not a directory";
    problems_.failed(kLogRootSubject, message + "; the firewalls cannot be checked until it is there");
    conditions.push_back({"log root", message,
                          "Nothing can be stored or merged without it: logcollector and logmerger say so in their "
                          "journals. Create it (or set logpath with logconfig) and restart the services.",
                          now});
    return conditions;
  }
  problems_.succeeded(kLogRootSubject, "the log root " + logRoot.string() + " is there again");
  // When free space cannot be read, the disk check is skipped for this tick without a report.
  if (const auto space = std::filesystem::space(logRoot, error); !error) {
    if (auto disk = diskCondition(logRoot, space.available, settings.minFreeBytes, now)) {
      conditions.push_back(std::move(*disk));
    }
  }
  const TrafficThresholds thresholds{minutes(settings.mail.silenceMinutes), minutes(settings.mail.mergeFailMinutes)};
  for (const std::string& client : clients) {
    const std::string subject = "client " + client;
    try {
      const ClientTraffic traffic = readClientTraffic(root.clientDirectory(client), now, thresholds.silence);
      // firstWatched records the first check of a client and returns that moment on every later
      // one.
      for (AlertCondition& condition :
           trafficConditions(client, traffic, state_->firstWatched(client, now), now, thresholds)) {
        conditions.push_back(std::move(condition));
      }
      problems_.succeeded(subject, "the day files of client " + client + " can be read again");
    } catch (const std::exception& failure) {
      // A client that cannot be checked is reported under its own subject and the loop goes on.
      problems_.failed(subject, "cannot check client " + client + ": " + failure.what());
    }
  }
  return conditions;
}

bool TqvmailService::queueAlertMails(const Settings& settings, SystemClock::time_point now) {
  const std::vector<WaitingNotice> waiting = state_->waitingNotices();
  if (waiting.empty()) return false;
  // Example: with 10 per hour, 6 alert mails sent in the last hour and 3 still in the outbox leave
  // 1; counting the outbox keeps queued but unsent mails from being granted twice.
  const int allowed = settings.mail.alertsPerHour - state_->alertMailsSentSince(now - std::chrono::hours(1)) -
                      state_->alertMailsWaiting();
  const AlertMailPlan plan = planAlertMails(waiting, allowed);
  // With no mail planned, the notices stay waiting for a later tick.
  if (plan.mails.empty()) return false;
  state_->queueAlertMails(plan.mails, plan.noticeIds, now);
  return true;
}

}  // namespace qv
