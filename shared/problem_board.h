#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lasting_problems.h"
#include "local_time.h"

namespace qv {

// A problem as the administrator is told of it: `cause` names it from one
// look to the next ("udp port"), `since` is when it began.
struct ProblemDescription {
  std::string cause;
  std::string title;   // "logcollector cannot listen on UDP port 514"
  std::string detail;  // a few lines more
  SystemClock::time_point since;
};

// A problem a service publishes for logmailer, which mails the administrator
// when one starts and when it ends; its cause is unique within its service.
// An event that is over as it happens (day files removed) is a problem that
// ended when it started.
struct PublishedProblem : ProblemDescription {
  std::optional<SystemClock::time_point> ended;
};

// How long an ended problem is still counted as present by a reader: longer
// than the reader's minute between two looks, so a short problem or an event
// is seen once at the least.
inline constexpr std::chrono::minutes kEndedProblemStaysPresent{3};
// How long an ended problem stays on its board at all.
inline constexpr std::chrono::minutes kEndedProblemStaysListed{15};

// The board of a service: "<registry root>/problems/<service name>.txt".
std::filesystem::path problemBoardFile(const std::string& serviceName);
// The folder of every service's board.
std::filesystem::path problemBoardFolder();

// The problems of a board file; none when there is no file. A line that is no
// problem (a board written by a newer version, say) is skipped. Raises
// std::runtime_error when the file is there but cannot be read.
std::vector<PublishedProblem> readProblemBoard(const std::filesystem::path& file);

// Whether a reader at `now` counts the problem as present: open, or ended
// less than kEndedProblemStaysPresent ago.
bool problemPresent(const PublishedProblem& problem, SystemClock::time_point now);

// What a service publishes of its problems: each change is written at once,
// in one step (a reader sees the old board or the new one). The board is
// read back when it is built, so a problem that was open when the service
// last ended (a crash, a port still taken after a restart) stays open until
// the service sees it end. A board that cannot be written is journalled once
// (and once when it can be again). Safe for use by several threads.
class ProblemBoard {
 public:
  ProblemBoard(std::filesystem::path file, LastingProblems::Report journal, ClockSource clock = SystemClock::now);
  ProblemBoard(const ProblemBoard&) = delete;
  ProblemBoard& operator=(const ProblemBoard&) = delete;

  // `cause` has its problem: published unless it is open already.
  void started(const std::string& cause, const std::string& title, const std::string& detail);
  // `cause` works again: its problem, if open, ends now.
  void ended(const std::string& cause);
  // An event: a problem that starts and ends now (again, if it happened before).
  void happened(const std::string& cause, const std::string& title, const std::string& detail);
  // Every open problem ends now: the service stops or pauses its work.
  void endAll();

 private:
  // Writes the board, leaving out what ended long ago; the lock is held.
  void publish(SystemClock::time_point now);

  const std::filesystem::path file_;
  const ClockSource clock_;
  LastingProblems writeProblems_;
  std::mutex mutex_;
  std::map<std::string, PublishedProblem> problems_;
};

}  // namespace qv
