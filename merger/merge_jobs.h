#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace qv {

// What the merge jobs of one service share: how many are running (so a stop
// can wait for them), which minute files are being merged right now (so two
// jobs of one client never merge the same file side by side), and whether the
// service is stopping (jobs then finish the minute in hand and end).
class MergeJobs {
 public:
  // Counts one running job for as long as it lives, and keeps the shared
  // state alive for it.
  class Running {
   public:
    explicit Running(std::shared_ptr<MergeJobs> jobs);
    ~Running();
    Running(Running&& other) noexcept = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    Running& operator=(Running&&) = delete;

   private:
    std::shared_ptr<MergeJobs> jobs_;
  };

  // Takes a minute file for the caller; false when another job has it.
  bool claim(const std::filesystem::path& minuteFile);
  void release(const std::filesystem::path& minuteFile);

  void requestStop();
  void allowNewJobs();
  bool stopRequested() const;

  // Waits until no job runs, at most `timeout`; returns whether none runs.
  bool waitUntilIdle(std::chrono::milliseconds timeout);
  int running() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
  bool stopping_ = false;
  std::set<std::filesystem::path> claimed_;
};

}  // namespace qv
