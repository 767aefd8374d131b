#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "alert_tracker.h"
#include "client_list.h"
#include "lasting_problems.h"
#include "local_time.h"
#include "mail_sender.h"
#include "mail_settings.h"
#include "mail_state.h"
#include "service/service.h"
#include "service/service_timer.h"
#include "settings/easy_reg.h"

namespace qv {

// What the mail service works with besides the registry; tests hand in their
// own clock, journal and state file.
struct MailEnvironment {
  ClockSource clock = SystemClock::now;
  std::function<void(const std::string&)> report;  // the journal; default: the system log
  std::filesystem::path stateFile;                  // default: MailState::defaultFile()
};

// The mail service: sends the administrator the daily traffic report and
// alerts, through the SMTP server of the mail settings. Once a minute it
// checks (on the main thread, without waiting for any mail server): whether
// yesterday's report is due and not yet queued, and the alert conditions of
// the listed firewalls, the log root, its disk and the problems the other
// services publish on their problem boards; it records what starts and ends
// and queues the mails that the hourly limit lets leave. A thread of
// its own sends them (MailSender). Settings are read at start and at
// continue; with `sendmail` other than "1" it checks and sends nothing.
class TqvmailService : public Service {
 public:
  // When the report of the day before is due: five minutes past the report
  // hour, so that the day's last minute is merged.
  static constexpr std::chrono::minutes kReportMinutePastHour{5};

  explicit TqvmailService(MailEnvironment environment = {});
  ~TqvmailService() override;

  std::string serviceName() const override { return "qvmailService"; }
  std::string displayName() const override { return "qvmailService"; }
  std::string description() const override { return "varizevazave mail notifications"; }
  bool connectsToNetwork() const override { return true; }

  void ServiceStart(bool& started) override;
  void ServiceContinue(bool& continued) override;
  void ServicePause(bool& paused) override;
  void ServiceStop(bool& stopped) override;
  std::vector<ServiceTimer*> timers() override { return {&Timer1}; }

  // One check, on the main thread.
  void Timer1Timer();

  // Waits until no queued mail can be sent before a later attempt; false
  // when `timeout` passed first. For tests.
  bool waitForMails(std::chrono::milliseconds timeout) { return sender_.waitUntilIdle(timeout); }

 private:
  struct Settings {
    std::string logRoot;        // normalised, as the services use it
    std::string programFolder;  // normalised: where the client list lies
    std::string language;       // the language file of `lan`, for service names
    std::uintmax_t minFreeBytes = 0;
    MailSettings mail;
  };

  void startWork();
  Settings readSettings();
  // Queues yesterday's report when it is due and not yet queued; returns whether it did.
  bool queueReportIfDue(const Settings& settings, const std::vector<std::string>& clients, SystemClock::time_point now);
  // The problems present on the boards of the other services.
  std::vector<AlertCondition> publishedConditions(SystemClock::time_point now);
  std::vector<AlertCondition> alertConditions(const Settings& settings, const std::vector<std::string>& clients,
                                              SystemClock::time_point now);
  // Queues the alert mails that the hourly limit lets leave; returns whether any.
  bool queueAlertMails(const Settings& settings, SystemClock::time_point now);

  MailEnvironment environment_;
  TEasyReg RegEdits = systemSettingsKey();
  ServiceTimer Timer1{std::chrono::milliseconds(60000), [this] { Timer1Timer(); }};
  LastingProblems problems_;
  ClientListReader clientList_;
  MailSender sender_;
  // Written by start and continue on the service thread, read by checks on the main thread.
  std::mutex settingsMutex_;
  Settings settings_;
  // The checks' own connection to the mail state (main thread only).
  std::optional<MailState> state_;
};

}  // namespace qv
