#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "client_turns.h"

namespace qv {

// The merge jobs of one service: a bounded set of worker threads that serve
// the clients' turns fairly (ClientTurns), however many clients there are;
// which minute files are being merged right now (so two jobs never merge the
// same file side by side); and whether the service is stopping (workers then
// finish the merge in hand and end, and waiting turns are dropped).
class MergeJobs : public std::enable_shared_from_this<MergeJobs> {
 public:
  // One turn of a client's merge job; returns whether the client has more
  // work for another turn.
  using Turn = std::function<bool()>;

  // Merges are disk work as much as computing: a few more workers than cores
  // keep both busy, and no more, however many clients there are.
  static int defaultWorkers();

  // How much higher a worker's nice value is than that of the thread that
  // started it (the service's tick). Merging can wait: a due minute has a
  // minute until the next tick. Receiving cannot: the kernel drops the
  // datagrams the collector does not read in time. So on shared cores a busy
  // collector (or any other service) runs first, and the merges take the
  // time left over; the tick, the service's control and stop keep the
  // service's own priority. The report sums builder stays below the workers.
  // (Where the kernel schedules each service as a group of its own, the
  // service lowers its group by as much at start: raiseOwnSessionGroupNice.)
  static constexpr int kWorkerNiceStep = 10;
  // A worker's name, as `top -H` and /proc/<pid>/task/<tid>/comm show it.
  static constexpr const char* kWorkerName = "merge worker";

  // Made only as a shared object: the workers keep it alive while they run.
  static std::shared_ptr<MergeJobs> create(int workers = defaultWorkers());

  // Gives `client` a turn that runs `turn` on a worker, unless a turn of it
  // is coming already (then that one does the work). Ignored while stopping.
  void offer(const std::string& client, Turn turn);

  // Takes a minute file for the caller; false when another job has it.
  bool claim(const std::filesystem::path& minuteFile);
  void release(const std::filesystem::path& minuteFile);

  // Drops the waiting turns; turns in hand end after their current minute.
  void requestStop();
  void allowNewJobs();
  bool stopRequested() const;

  // Waits until no turn runs or waits, at most `timeout`; returns whether none does.
  bool waitUntilIdle(std::chrono::milliseconds timeout);
  // Turns running now.
  int running() const;

 private:
  explicit MergeJobs(int workers) : workers_(workers) {}
  void startWorkers();
  void work();

  const int workers_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int workersRunning_ = 0;
  bool stopping_ = false;
  ClientTurns turns_;
  std::unordered_map<std::string, Turn> turnOf_;
  std::set<std::filesystem::path> claimed_;
};

}  // namespace qv
