#include "service/service_timer.h"

namespace qv {

ServiceTimer::ServiceTimer(std::chrono::milliseconds interval, Handler onTimer)
    : interval_(interval), onTimer_(std::move(onTimer)) {}

void ServiceTimer::setEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  if (!enabled) {
    due_.reset();
  } else if (!due_) {
    due_ = Clock::now() + interval_;
  }
}

bool ServiceTimer::enabled() const {
  std::lock_guard lock(mutex_);
  return due_.has_value();
}

std::optional<ServiceTimer::Clock::time_point> ServiceTimer::nextEvent() const {
  std::lock_guard lock(mutex_);
  return due_;
}

void ServiceTimer::fireIfDue(Clock::time_point now) {
  Clock::time_point fired;
  {
    std::lock_guard lock(mutex_);
    if (!due_ || now < *due_) return;
    fired = *due_;
    // Not due again while the handler runs; a handler that disables the
    // timer (or a stop on another thread) wins over this reschedule.
    due_ = Clock::time_point::max();
  }
  struct Reschedule {
    ServiceTimer& timer;
    Clock::time_point fired;
    ~Reschedule() {
      std::lock_guard lock(timer.mutex_);
      if (timer.due_ != Clock::time_point::max()) return;
      // Keep the period; after an overrun, wait a full interval.
      const Clock::time_point now = Clock::now();
      const Clock::time_point next = fired + timer.interval_;
      timer.due_ = next > now ? next : now + timer.interval_;
    }
  } reschedule{*this, fired};
  onTimer_();
}

}  // namespace qv
