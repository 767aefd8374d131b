#include "lasting_problems.h"

namespace qv {

void LastingProblems::failed(const std::string& subject, const std::string& message) {
  std::unique_lock lock(mutex_);
  if (!failing_.insert(subject).second) return;
  lock.unlock();
  report_(message);
}

void LastingProblems::succeeded(const std::string& subject, const std::string& message) {
  std::unique_lock lock(mutex_);
  if (failing_.erase(subject) == 0) return;
  lock.unlock();
  report_(message);
}

}  // namespace qv
