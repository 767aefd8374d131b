#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "local_time.h"
#include "problem_board.h"

namespace qv {

// A condition that one check of the mail service found true now: a firewall
// that sends nothing, merges that lag, a disk below its floor, a problem a
// service has published. Its `cause` names it from one check to the next
// ("silent 10.1.1.1"); `since` is when it began, as far as the check can tell.
using AlertCondition = ProblemDescription;

// A cause the administrator has been told of and not yet told the end of.
struct OpenAlert {
  AlertCondition condition;        // as it was when it started
  SystemClock::time_point lastSeen;  // the last check that found it
};

// One mail's worth of news: a cause that started or ended.
struct AlertNotice {
  AlertCondition condition;
  bool started = true;
  SystemClock::time_point at;  // when it started or ended
};

// A notice waiting for its mail, by its number in the mail state.
struct WaitingNotice {
  std::int64_t id;
  AlertNotice notice;
};

// What one check changes: the causes that start (told at once), those seen
// again, and those that end (told once they have stayed away for the quiet
// time, so a cause that comes and goes is one start and one end).
struct AlertChanges {
  std::vector<OpenAlert> opened;
  std::vector<std::string> seenAgain;
  std::vector<std::string> closed;
  std::vector<AlertNotice> notices;
};

// How long a cause must stay away before its end is told.
inline constexpr std::chrono::minutes kAlertQuietTime{5};

AlertChanges trackAlerts(const std::map<std::string, OpenAlert>& open, const std::vector<AlertCondition>& present,
                         SystemClock::time_point now, std::chrono::minutes quietTime = kAlertQuietTime);

}  // namespace qv
