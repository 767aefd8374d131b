/*
 * Keeps two bounded tables of recent login failures under one mutex, one keyed by client address
 * and one by the typed name as cut by nameKey. A login must wait the longer of the two tables'
 * waits, and each failure is recorded in both. Each entry holds a ring of its last MaxFailures
 * failure times, and the list order_ ranks entries by last failure so the stalest one leaves a
 * full table.
 */
#include "login_throttle.h"

#include <algorithm>

#include "web_accounts.h"

namespace qv {
namespace {

// Names longer than the cut share one entry per prefix, while a name one byte too long stays apart
// from every valid name.
std::string nameKey(std::string_view name) { return std::string(name.substr(0, kMaxWebAccountNameBytes + 1)); }

}  // namespace

LoginThrottle::Clock::duration LoginThrottle::Table::wait(const std::string& key, Clock::time_point now) const {
  const auto found = entries_.find(key);
  // With fewer than MaxFailures failures there is no wait.
  if (found == entries_.end() || found->second.count < MaxFailures) return Clock::duration::zero();
  // Full: `next` is the oldest of the last MaxFailures failures.
  const Clock::time_point free = found->second.moments[found->second.next] + Window;
  // With failures at 0, 10, 20, 30 and 40 s, `next` points at 0 s and the key is free at 60 s: at
  // 45 s the wait is 15 s, at 70 s zero.
  return std::max(free - now, Clock::duration::zero());
}

void LoginThrottle::Table::failed(const std::string& key, Clock::time_point now) {
  auto found = entries_.find(key);
  if (found == entries_.end()) {
    // The entry at the front of order_, whose last failure is oldest, makes room before the new
    // key is added.
    if (entries_.size() >= MaxTracked) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
    found = entries_.emplace(key, Entry{}).first;
    found->second.position = order_.insert(order_.end(), key);
  } else {
    // splice moves the key to the end without invalidating the iterator stored in its entry.
    order_.splice(order_.end(), order_, found->second.position);
  }
  Entry& entry = found->second;
  entry.moments[entry.next] = now;
  // After the fifth failure `next` wraps to 0, the oldest moment, which the next failure
  // overwrites.
  entry.next = (entry.next + 1) % MaxFailures;
  entry.count = std::min(entry.count + 1, MaxFailures);
}

LoginThrottle::Clock::duration LoginThrottle::wait(const std::string& address, std::string_view name,
                                                   Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return std::max(addresses_.wait(address, now), names_.wait(nameKey(name), now));
}

void LoginThrottle::failed(const std::string& address, std::string_view name, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  addresses_.failed(address, now);
  names_.failed(nameKey(name), now);
}

}  // namespace qv
