/*
 * Runs a background thread that sends the mail state's due mails, then sleeps until the next
 * attempt, a server retry or a wake-up; start, stop, wake and waitUntilIdle hand over through one
 * mutex and two condition variables. Failures of the server or settings set one shared retry time
 * with growing pauses, a refused mail is delayed alone, and a report is made only when the failure
 * cause changes.
 */
#include "mail_sender.h"

#include <algorithm>

#include "mail_route.h"

namespace qv {
namespace {

// How often the waiting thread looks at the clock again: the next attempt
// is due at a time of the system clock, which may be set or shifted.
constexpr std::chrono::seconds kLookAgain{1};

}  // namespace

MailSender::MailSender(std::filesystem::path stateFile, ClockSource clock, Report report)
    : stateFile_(std::move(stateFile)), clock_(std::move(clock)), report_(std::move(report)) {}

MailSender::~MailSender() { stop(); }

void MailSender::start(MailSettings settings) {
  // Stops any running thread first, so settings and retry state change only while no thread reads
  // them.
  stop();
  settings_ = std::move(settings);
  serverRetry_.reset();
  serverFailures_ = 0;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void MailSender::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeUp_.notify_all();
  thread_.join();
}

void MailSender::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
    idle_ = false;
  }
  wakeUp_.notify_all();
}

bool MailSender::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idleChanged_.wait_for(lock, timeout, [this] { return idle_; });
}

void MailSender::run() {
  while (!stopping_) {
    try {
      sendDueMails();
    } catch (const std::exception& error) {
      // The state file cannot be read or written: said once, tried again.
      noteFailure("state", std::string("cannot use the mail state ") + stateFile_.string() + ": " + error.what());
      // Dropping the state makes the next round open the file afresh.
      state_.reset();
      serverRetry_ = clock_() + kFirstRetry;
    }
    std::unique_lock lock(mutex_);
    while (!stopping_ && !woken_) {
      std::optional<SystemClock::time_point> due = serverRetry_;
      try {
        const auto next = state_ ? state_->nextAttempt() : std::nullopt;
        // The later of the two times counts: while the server is failing, mails due earlier still
        // wait for the server retry.
        if (next && (!due || *next > *due)) due = next;
      } catch (const std::exception&) {
        due = clock_() + kFirstRetry;
      }
      if (due && *due <= clock_()) break;
      // Idle is announced once per stretch of waiting, for waitUntilIdle.
      if (!idle_) {
        idle_ = true;
        idleChanged_.notify_all();
      }
      wakeUp_.wait_for(lock, kLookAgain, [this] { return stopping_ || woken_; });
    }
    woken_ = false;
    idle_ = false;
  }
}

std::chrono::minutes MailSender::retryPause(int failures) {
  std::chrono::minutes pause = kFirstRetry;
  // Each failure past the first doubles the pause: failures 1, 2 and 3 wait the first pause times
  // 1, 2 and 4, up to the longest.
  for (int i = 1; i < failures && pause < kLongestRetry; ++i) pause *= 2;
  return std::min(pause, kLongestRetry);
}

void MailSender::sendDueMails() {
  if (!state_) state_.emplace(stateFile_);
  const auto now = clock_();
  if (const int dropped = state_->dropQueuedBefore(now - kGiveUpAfter); dropped > 0) {
    report_("dropped " + std::to_string(dropped) + " mails that could not be sent within a day" +
            (failingCause_.empty() ? "" : " (see the failure reported before)"));
  }
  if (serverRetry_ && now < *serverRetry_) return;
  const std::vector<MailState::QueuedMail> due = state_->dueMails(now);
  if (due.empty()) return;
  MailRoute way;
  try {
    prepareMailRoute(settings_, way);
    way.transfer.cancelled = &stopping_;
  } catch (const std::exception& error) {
    noteFailure(std::string("settings ") + error.what(), std::string("cannot send mail: ") + error.what());
    serverRetry_ = now + retryPause(++serverFailures_);
    return;
  }
  for (const MailState::QueuedMail& mail : due) {
    if (stopping_) return;
    const SmtpOutcome outcome = sendMail(way.transfer, mail.message);
    if (outcome.sent()) {
      state_->markSent(mail, clock_());
      serverRetry_.reset();
      serverFailures_ = 0;
      noteSuccess();
      continue;
    }
    if (stopping_) return;
    noteFailure(outcome.cause, outcome.error);
    if (outcome.failure == SmtpFailure::Refused) {
      // This mail only: the others may go.
      state_->markFailed(mail, clock_() + retryPause(mail.attempts + 1));
      continue;
    }
    // Any other failure is taken as the server's: the remaining mails wait for the shared retry
    // time.
    serverRetry_ = clock_() + retryPause(++serverFailures_);
    return;
  }
}

void MailSender::noteFailure(const std::string& cause, const std::string& error) {
  // The same cause is not reported again; noteSuccess clears it, so the next failure is reported.
  if (cause == failingCause_) return;
  failingCause_ = cause;
  report_(error + "; the mail waits and is tried again, at growing intervals of up to an hour, for a day");
}

void MailSender::noteSuccess() {
  if (failingCause_.empty()) return;
  failingCause_.clear();
  report_("mail is sent again through " + settings_.server);
}

}  // namespace qv
