#include "merge_jobs.h"

#include <pthread.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "thread_priority.h"

namespace qv {

int MergeJobs::defaultWorkers() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4);
}

std::shared_ptr<MergeJobs> MergeJobs::create(int workers) {
  return std::shared_ptr<MergeJobs>(new MergeJobs(std::max(workers, 1)));
}

void MergeJobs::offer(const std::string& client, Turn turn) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  turnOf_.try_emplace(client, std::move(turn));
  turns_.offer(client);
  startWorkers();
  changed_.notify_one();
}

void MergeJobs::startWorkers() {
  // Workers start with the first turn and end with a stop, so a service that
  // never merges holds no threads.
  for (; workersRunning_ < workers_; ++workersRunning_) {
    std::thread([self = shared_from_this()] { self->work(); }).detach();
  }
}

void MergeJobs::work() {
  // A new thread starts with the nice value of the thread that made it.
  raiseOwnNiceValue(ownNiceValue() + kWorkerNiceStep);
  ::pthread_setname_np(::pthread_self(), kWorkerName);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || turns_.anyWaiting(); });
    if (stopping_) break;
    const std::string client = *turns_.take();
    // The turn is copied: offers meanwhile may replace the stored one.
    const Turn turn = turnOf_.at(client);
    lock.unlock();
    const bool moreWork = turn();
    lock.lock();
    if (!turns_.finished(client, moreWork && !stopping_)) turnOf_.erase(client);
    changed_.notify_all();
  }
  --workersRunning_;
  changed_.notify_all();
}

bool MergeJobs::claim(const std::filesystem::path& minuteFile) {
  std::lock_guard lock(mutex_);
  return claimed_.insert(minuteFile).second;
}

void MergeJobs::release(const std::filesystem::path& minuteFile) {
  std::lock_guard lock(mutex_);
  claimed_.erase(minuteFile);
}

void MergeJobs::requestStop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (const std::string& client : turns_.clearWaiting()) turnOf_.erase(client);
  changed_.notify_all();
}

void MergeJobs::allowNewJobs() {
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

bool MergeJobs::stopRequested() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool MergeJobs::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return turns_.inTurn() == 0 && !turns_.anyWaiting(); });
}

int MergeJobs::running() const {
  std::lock_guard lock(mutex_);
  return turns_.inTurn();
}

}  // namespace qv
