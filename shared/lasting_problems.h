#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qv {

// The problems of a service that last (a client list that cannot be read, the
// minute files of one client that cannot be written, clients turned away
// under pressure). Each problem is known by its subject, what has it. The
// journal hears of a problem once when it starts, again only when its cause
// changes, and once when it ends: never at every tick, datagram or client
// that meets it again.
//
// The problems open at any moment are kept with when they started and how
// often they occurred (`current`), and each change of that set (a problem
// starts, changes its cause or ends) is handed to `changed` together with the
// set now open: what a service publishes for another one (a notifier that
// mails the administrator, a status page) to learn its current problems
// without reading the journal. Safe for use by several threads.
class LastingProblems {
 public:
  using Clock = std::chrono::steady_clock;
  using Report = std::function<void(const std::string&)>;

  struct Problem {
    std::string subject;
    std::string message;      // the journal line of its start or of its last change of cause
    std::string cause;
    Clock::time_point since;  // when it started
    Clock::time_point last;   // when it last occurred
    std::size_t occurrences = 0;
  };

  using Changed = std::function<void(const std::vector<Problem>& current)>;

  explicit LastingProblems(Report report, Changed changed = {})
      : report_(std::move(report)), changed_(std::move(changed)) {}
  LastingProblems(const LastingProblems&) = delete;
  LastingProblems& operator=(const LastingProblems&) = delete;

  // `subject` has its problem (again). The journal hears `message` when the
  // subject had none, or when `cause` differs from the cause it was last told;
  // otherwise the occurrence is only counted. A message that varies between
  // occurrences (by a temporary file name, say) belongs in `message`, never in
  // `cause`.
  void failed(const std::string& subject, const std::string& message, const std::string& cause = "",
              Clock::time_point now = Clock::now());
  // `subject` works: its problem, if it had one, ends and the journal hears `message`.
  void succeeded(const std::string& subject, const std::string& message);
  // Ends every problem that has not occurred for `quiet`, for causes that
  // never report their end (an episode of pressure); the journal hears what
  // `message` says of each, in the order of their subjects.
  void endQuietProblems(Clock::duration quiet, const std::function<std::string(const Problem&)>& message,
                        Clock::time_point now = Clock::now());

  // The problems open now, in the order of their subjects.
  std::vector<Problem> current() const;

 private:
  // Writes the journal lines of a change, then hands on the set now open.
  void tell(const std::vector<std::string>& lines);

  const Report report_;
  const Changed changed_;
  mutable std::mutex mutex_;
  std::map<std::string, Problem> open_;
};

}  // namespace qv
