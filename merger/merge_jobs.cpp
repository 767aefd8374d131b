#include "merge_jobs.h"

#include <utility>

namespace qv {

MergeJobs::Running::Running(std::shared_ptr<MergeJobs> jobs) : jobs_(std::move(jobs)) {
  std::lock_guard lock(jobs_->mutex_);
  ++jobs_->running_;
}

MergeJobs::Running::~Running() {
  if (!jobs_) return;
  std::lock_guard lock(jobs_->mutex_);
  if (--jobs_->running_ == 0) jobs_->idle_.notify_all();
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
  return idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
}

int MergeJobs::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace qv
