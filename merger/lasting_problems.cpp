/*
 * Reports a subject's problem once when it starts and once when it ends, remembering which
 * subjects are failing.
 */
#include "lasting_problems.h"

namespace qv {

void LastingProblems::failed(const std::string& subject, const std::string& message) {
  if (failing_.insert(subject).second) report_(message);
}

void LastingProblems::succeeded(const std::string& subject, const std::string& message) {
  // Success of a subject that was not failing reports nothing.
  if (failing_.erase(subject) > 0) report_(message);
}

}  // namespace qv
