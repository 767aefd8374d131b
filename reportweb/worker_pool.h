#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qv {

// A fixed number of threads that run posted jobs in order. Jobs posted under
// the same key run one at a time, in the order posted; a job waiting for
// its key holds no thread, so many requests to one busy session cannot
// take the threads from everyone else. Stopping runs the jobs already
// posted, refuses new ones and joins the threads.
class WorkerPool {
 public:
  using Job = std::function<void()>;

  explicit WorkerPool(std::size_t threads);
  ~WorkerPool() { stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the pool is stopping: the job will not run.
  bool post(Job job, const std::string& key = "");
  void stop();

 private:
  void run();
  // Queues `job` to run, then the next job waiting for `key`.
  void queueKeyed(const std::string& key, Job job);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  // Keys with a job queued or running, and the jobs waiting behind it.
  std::unordered_map<std::string, std::deque<Job>> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qv
