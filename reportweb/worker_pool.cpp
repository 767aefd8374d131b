/*
 * Runs jobs on a fixed set of threads from one shared queue. Keyed jobs are chained, so at most
 * one job per key is queued in jobs_ or running; the rest wait in waiting_ without holding a
 * thread.
 */
#include "worker_pool.h"

namespace qv {

WorkerPool::WorkerPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

void WorkerPool::queueKeyed(const std::string& key, Job job) {
  // Both callers hold mutex_ here, which the push onto jobs_ needs.
  jobs_.push_back([this, key, job = std::move(job)] {
    job();
    std::lock_guard lock(mutex_);
    auto found = waiting_.find(key);
    // The key stays in waiting_ while its job runs; removing it when nothing waits lets the next
    // post start a new chain.
    if (found->second.empty()) {
      waiting_.erase(found);
      return;
    }
    Job next = std::move(found->second.front());
    found->second.pop_front();
    // Also while stopping: a job already posted still runs.
    queueKeyed(key, std::move(next));
    wake_.notify_one();
  });
}

bool WorkerPool::post(Job job, const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (key.empty()) {
      jobs_.push_back(std::move(job));
    } else if (const auto found = waiting_.find(key); found != waiting_.end()) {
      found->second.push_back(std::move(job));
      // No notify is needed, because the job enters jobs_ only when the running one finishes.
      return true;
    } else {
      waiting_[key];
      queueKeyed(key, std::move(job));
    }
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace qv
