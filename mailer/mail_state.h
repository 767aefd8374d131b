#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "alert_tracker.h"
#include "db/connection.h"
#include "mail_message.h"

namespace qv {

// What the mail service has queued, sent and been told, in one SQLite file
// (<registry root>/mail/mailstate.db), so that a restart or a crash repeats
// nothing: the days whose report was queued, the alerts that are open, the
// notices waiting for a mail, the mails waiting to leave, the times alert
// mails left (the hourly limit) and when each firewall was first watched.
// Every change that belongs together is one transaction, and a commit is on
// disk before the call returns.
//
// Two threads of the service each open their own instance on the same file.
class MailState {
 public:
  // Opens the file, creating it and its tables when missing.
  explicit MailState(const std::filesystem::path& file);

  // The state file of this installation.
  static std::filesystem::path defaultFile();

  // --- the daily report
  bool reportQueued(const std::string& date);
  // Queues the report of `date` and records it as queued, in one step.
  void queueReport(const std::string& date, const MailContent& content, SystemClock::time_point now);

  // --- alerts
  std::map<std::string, OpenAlert> openAlerts();
  // Records one check's changes and queues its notices, in one step.
  void applyAlertChanges(const AlertChanges& changes, SystemClock::time_point now);

  std::vector<WaitingNotice> waitingNotices();
  // Alert mails that left since `moment`, and those queued and not yet sent.
  int alertMailsSentSince(SystemClock::time_point moment);
  int alertMailsWaiting();
  // Queues alert mails made of the notices `noticeIds`, which are then
  // removed, in one step.
  void queueAlertMails(const std::vector<MailContent>& mails, const std::vector<std::int64_t>& noticeIds,
                       SystemClock::time_point now);

  // When the service first watched `client`; recorded now if it never did.
  SystemClock::time_point firstWatched(const std::string& client, SystemClock::time_point now);

  // --- the outbox
  enum class MailKind { Report, Alert };
  struct QueuedMail {
    std::int64_t id;
    MailKind kind;
    MailMessage message;
    int attempts;
    SystemClock::time_point queued;
  };
  // The mails whose next attempt is due, oldest first.
  std::vector<QueuedMail> dueMails(SystemClock::time_point now);
  // When the next attempt of any waiting mail is due; nullopt when none waits.
  std::optional<SystemClock::time_point> nextAttempt();
  void markSent(const QueuedMail& mail, SystemClock::time_point now);
  void markFailed(const QueuedMail& mail, SystemClock::time_point nextAttempt);
  // Removes the mails queued before `moment`; returns how many.
  int dropQueuedBefore(SystemClock::time_point moment);

 private:
  void queueMail(MailKind kind, const MailContent& content, SystemClock::time_point now);

  DbConnection connection_;
};

}  // namespace qv
