#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace qv {

// A periodic timer of a service. Any thread may enable or disable it; the
// service host delivers its events on the process's main thread, one at a
// time, one interval apart. Events do not pile up: after a handler that
// overran its interval the next event comes one interval after it returned.
class ServiceTimer {
 public:
  using Clock = std::chrono::steady_clock;
  using Handler = std::function<void()>;

  // Created disabled.
  ServiceTimer(std::chrono::milliseconds interval, Handler onTimer);

  // Enabling a disabled timer starts a full interval from now; enabling an
  // enabled one keeps its schedule.
  void setEnabled(bool enabled);
  bool enabled() const;
  std::chrono::milliseconds interval() const { return interval_; }

  // Host side: when the next event is due; nullopt while disabled.
  std::optional<Clock::time_point> nextEvent() const;
  // Host side: runs the handler when an event is due at `now`. An error of
  // the handler passes to the caller; the timer stays scheduled.
  void fireIfDue(Clock::time_point now);

 private:
  const std::chrono::milliseconds interval_;
  const Handler onTimer_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> due_;
};

}  // namespace qv
