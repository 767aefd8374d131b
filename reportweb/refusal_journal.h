#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qv {

// The journal of what the server does to clients under pressure (turning
// them away, or ending their sessions to make room). A flood writes two lines
// per cause, not one per client: one when it begins, one when a quiet minute
// has passed, with how many there were.
class RefusalJournal {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = std::function<void(const std::string&)>;

  // How the lines name what happens: "<action>: <cause>" when it begins,
  // "no longer <action>: <cause> (N <counted>)" when it has ended.
  struct Wording {
    std::string action;
    std::string counted;
  };

  static constexpr auto QuietPeriod = std::chrono::minutes(1);

  explicit RefusalJournal(Writer write, Wording wording = {"refusing clients", "refused"})
      : write_(std::move(write)), wording_(std::move(wording)) {}

  // It happened once more for `cause` (a text such as "request body over 64 KiB").
  void refused(const std::string& cause, Clock::time_point now = Clock::now());
  // Writes the closing line of each cause that has been quiet since QuietPeriod.
  void closeQuietCauses(Clock::time_point now = Clock::now());

 private:
  struct Episode {
    std::size_t count = 0;
    Clock::time_point last;
  };
  const Writer write_;
  const Wording wording_;
  std::mutex mutex_;
  std::map<std::string, Episode> open_;
};

}  // namespace qv
