#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace qv {

// Reports a problem that lasts (a missing client directory, a day file that
// is no database, a client list that cannot be read) once when it starts and
// once when it ends, not at every tick that meets it again. Safe for use by
// several threads: the merger's timer and its merge jobs share one.
class LastingProblems {
 public:
  explicit LastingProblems(std::function<void(const std::string&)> report) : report_(std::move(report)) {}

  // `subject` fails: `message` is reported unless it was failing already (a
  // message may differ from tick to tick, by a temporary file name say).
  void failed(const std::string& subject, const std::string& message);
  // `subject` works: `message` is reported when it had failed before.
  void succeeded(const std::string& subject, const std::string& message);

 private:
  std::function<void(const std::string&)> report_;
  std::mutex mutex_;
  std::set<std::string> failing_;
};

}  // namespace qv
