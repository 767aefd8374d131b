#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "db/db_error.h"
#include "lasting_problems.h"

namespace qv {

// The cause of a minute file failure that every client meets at once, not
// one client's file: the process has no descriptor left ("too many open
// files") or the disk is full; nullopt for a failure of one file (no
// permission, a broken file).
std::optional<std::string> processWideCause(const DbError& error);

// The journal of process-wide causes: one line when one starts, one when it
// ends, naming how many clients it hit, however many clients meet it and
// however often. A cause ends once a minute file was written after its last
// failure and it has not failed for kQuietTime: near the limit some files
// open while others fail, which is still the same trouble.
class ProcessWideFailures {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kQuietTime{10};

  explicit ProcessWideFailures(LastingProblems::Report report) : problems_(std::move(report)) {}

  // `client`'s minute file below `logRoot` failed for `cause`.
  void failed(const std::string& cause, const std::string& client, const std::string& logRoot, Clock::time_point now);
  // A minute file was written.
  void written();
  // Ends the causes that are over by now.
  void endRecovered(Clock::time_point now);

 private:
  struct Episode {
    std::string logRoot;
    std::set<std::string> clients;
    Clock::time_point lastFailure;
    bool writtenSince = false;
  };

  LastingProblems problems_;
  std::map<std::string, Episode> open_;
};

}  // namespace qv
