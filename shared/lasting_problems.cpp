/*
 * Keeps the open problems in a map keyed by subject, under a mutex. failed, succeeded and
 * endQuietProblems change the map while locked, release the lock and pass their journal lines to
 * tell. tell reports each line and hands changed_ a fresh copy taken by current.
 */
#include "lasting_problems.h"

namespace qv {

// The journal is written outside the lock: a slow journal never holds up a
// thread that only counts an occurrence, and a report that reaches back into
// this object cannot deadlock.

void LastingProblems::tell(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) report_(line);
  // No lines means nothing started, changed or ended, so changed_ is not called.
  if (changed_ && !lines.empty()) changed_(current());
}

void LastingProblems::failed(const std::string& subject, const std::string& message, const std::string& cause,
                             Clock::time_point now) {
  std::unique_lock lock(mutex_);
  // started is true only when the subject had no open problem.
  auto [found, started] = open_.try_emplace(subject);
  Problem& problem = found->second;
  ++problem.occurrences;
  problem.last = now;
  // A repeat with the same cause, "" included, is only counted.
  if (!started && problem.cause == cause) return;
  if (started) {
    problem.subject = subject;
    problem.since = now;
  }
  problem.cause = cause;
  problem.message = message;
  lock.unlock();
  tell({message});
}

void LastingProblems::succeeded(const std::string& subject, const std::string& message) {
  std::unique_lock lock(mutex_);
  if (open_.erase(subject) == 0) return;
  lock.unlock();
  tell({message});
}

void LastingProblems::endQuietProblems(Clock::duration quiet, const std::function<std::string(const Problem&)>& message,
                                       Clock::time_point now) {
  std::vector<std::string> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto problem = open_.begin(); problem != open_.end();) {
      // A problem is quiet once now minus its last occurrence reaches quiet.
      if (now - problem->second.last < quiet) {
        ++problem;
        continue;
      }
      // message runs with the lock held, so it must not call back into this object.
      ended.push_back(message(problem->second));
      problem = open_.erase(problem);
    }
  }
  tell(ended);
}

std::vector<LastingProblems::Problem> LastingProblems::current() const {
  std::lock_guard lock(mutex_);
  std::vector<Problem> problems;
  problems.reserve(open_.size());
  for (const auto& [subject, problem] : open_) problems.push_back(problem);
  return problems;
}

}  // namespace qv
