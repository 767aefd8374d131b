#pragma once

#include <chrono>
#include <string>

#include "lasting_problems.h"

namespace qv {

// The journal of what the server does to clients under pressure (turning
// them away, or ending their sessions to make room). Pressure never says
// when it is over, so each cause is a lasting problem that ends after a quiet
// minute: a flood writes two lines per cause, not one per client, the second
// with how many there were.
class RefusalJournal {
 public:
  using Clock = LastingProblems::Clock;

  // How the lines name what happens: "<action>: <cause>" when it begins,
  // "no longer <action>: <cause> (N <counted>)" when it has ended.
  struct Wording {
    std::string action;
    std::string counted;
  };

  static constexpr auto QuietPeriod = std::chrono::minutes(1);

  explicit RefusalJournal(LastingProblems::Report write, Wording wording = {"refusing clients", "refused"})
      : wording_(std::move(wording)), episodes_(std::move(write)) {}

  // It happened once more for `cause` (a text such as "request body over 64 KiB").
  void refused(const std::string& cause, Clock::time_point now = Clock::now());
  // Writes the closing line of each cause that has been quiet since QuietPeriod.
  void closeQuietCauses(Clock::time_point now = Clock::now());

 private:
  const Wording wording_;
  LastingProblems episodes_;
};

}  // namespace qv
