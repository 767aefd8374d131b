/*
 * Turns refusals into lasting problems keyed by their cause, with closing lines that count them.
 */
#include "refusal_journal.h"

namespace qv {

void RefusalJournal::refused(const std::string& cause, Clock::time_point now) {
  episodes_.failed(cause, wording_.action + ": " + cause, "", now);
}

void RefusalJournal::closeQuietCauses(Clock::time_point now) {
  episodes_.endQuietProblems(
      QuietPeriod,
      [this](const LastingProblems::Problem& episode) {
        // For example, cause "busy" seen 3 times closes as "no longer refusing clients: busy (3
        // refused)" with the default wording.
        return "no longer " + wording_.action + ": " + episode.subject + " (" + std::to_string(episode.occurrences) +
               " " + wording_.counted + ")";
      },
      now);
}

}  // namespace qv
