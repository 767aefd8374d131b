#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "local_time.h"
#include "mail_settings.h"
#include "mail_state.h"
#include "smtp_client.h"

namespace qv {

// Sends the queued mails, on a thread of its own so that a slow or
// unreachable mail server holds up nothing else. A mail that cannot be sent
// waits and is tried again after a pause that doubles with each attempt (one
// minute, two, four ... at most an hour); one that has not left within a day
// is dropped. The journal hears of a failure once per cause (the server
// cannot be reached, the login is refused, a mail is refused), once when
// mail leaves again, and once per pass that drops mails, with their number.
class MailSender {
 public:
  using Report = std::function<void(const std::string&)>;

  static constexpr std::chrono::minutes kFirstRetry{1};
  static constexpr std::chrono::minutes kLongestRetry{60};
  static constexpr std::chrono::hours kGiveUpAfter{24};

  MailSender(std::filesystem::path stateFile, ClockSource clock, Report report);
  ~MailSender();
  MailSender(const MailSender&) = delete;
  MailSender& operator=(const MailSender&) = delete;

  // Starts the thread with these settings; a transfer in progress at stop()
  // is broken off and the mail stays queued.
  void start(MailSettings settings);
  void stop();
  // New mail was queued: send it now rather than at the next due attempt.
  void wake();

  // Waits until the thread has nothing to send before a later attempt (or
  // nothing at all); false when `timeout` passed first. For tests.
  bool waitUntilIdle(std::chrono::milliseconds timeout);

 private:
  // One pass over the queue: drops what is a day old, sends what is due.
  void sendDueMails();

  void run();
  // The outcome of a transfer to the journal, once per cause.
  void noteFailure(const std::string& cause, const std::string& error);
  void noteSuccess();
  static std::chrono::minutes retryPause(int failures);

  const std::filesystem::path stateFile_;
  const ClockSource clock_;
  const Report report_;
  MailSettings settings_;
  std::optional<MailState> state_;

  // The server as a whole cannot be used (no connection, no login, settings
  // that name none): nothing is tried before this.
  std::optional<SystemClock::time_point> serverRetry_;
  int serverFailures_ = 0;
  std::string failingCause_;  // empty while mail leaves

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wakeUp_;
  bool woken_ = false;
  std::condition_variable idleChanged_;
  bool idle_ = false;
  std::atomic<bool> stopping_{false};
};

}  // namespace qv
