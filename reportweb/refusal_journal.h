#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qv {

// The journal of the clients the server turns away. A flood of refusals
// writes two lines per cause, not one per client: one when refusals of that
// cause begin, one when a quiet minute has passed, with how many there were.
class RefusalJournal {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = std::function<void(const std::string&)>;

  static constexpr auto QuietPeriod = std::chrono::minutes(1);

  explicit RefusalJournal(Writer write) : write_(std::move(write)) {}

  // A client was refused for `cause` (a text such as "request body over 64 KiB").
  void refused(const std::string& cause, Clock::time_point now = Clock::now());
  // Writes the closing line of each cause that has been quiet since QuietPeriod.
  void closeQuietCauses(Clock::time_point now = Clock::now());

 private:
  struct Episode {
    std::size_t count = 0;
    Clock::time_point last;
  };
  const Writer write_;
  std::mutex mutex_;
  std::map<std::string, Episode> open_;
};

}  // namespace qv
