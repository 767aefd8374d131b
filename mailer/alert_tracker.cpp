/*
 * Compares the causes one check finds with the open alerts: a new cause opens with a start notice
 * at `now`, a known one is seen again, and an open one absent for the quiet time closes with an
 * end notice.
 */
#include "alert_tracker.h"

#include <set>

namespace qv {

AlertChanges trackAlerts(const std::map<std::string, OpenAlert>& open, const std::vector<AlertCondition>& present,
                         SystemClock::time_point now, std::chrono::minutes quietTime) {
  AlertChanges changes;
  std::set<std::string> presentCauses;
  for (const AlertCondition& condition : present) {
    // A cause found twice in one check counts once.
    if (!presentCauses.insert(condition.cause).second) continue;
    if (open.contains(condition.cause)) {
      changes.seenAgain.push_back(condition.cause);
    } else {
      changes.opened.push_back({condition, now});
      changes.notices.push_back({condition, true, now});
    }
  }
  for (const auto& [cause, alert] : open) {
    if (presentCauses.contains(cause) || now - alert.lastSeen < quietTime) continue;
    changes.closed.push_back(cause);
    // It ended after the last check that saw it.
    changes.notices.push_back({alert.condition, false, alert.lastSeen});
  }
  return changes;
}

}  // namespace qv
