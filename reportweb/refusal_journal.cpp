#include "refusal_journal.h"

namespace qv {

void RefusalJournal::refused(const std::string& cause, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto [episode, isNew] = open_.try_emplace(cause);
  ++episode->second.count;
  episode->second.last = now;
  if (isNew) write_(wording_.action + ": " + cause);
}

void RefusalJournal::closeQuietCauses(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (auto episode = open_.begin(); episode != open_.end();) {
    if (now - episode->second.last >= QuietPeriod) {
      write_("no longer " + wording_.action + ": " + episode->first + " (" +
             std::to_string(episode->second.count) + " " + wording_.counted + ")");
      episode = open_.erase(episode);
    } else {
      ++episode;
    }
  }
}

}  // namespace qv
