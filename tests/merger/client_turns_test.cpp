// The order in which merge workers serve clients, and the pool that runs it.
#include "client_turns.h"

#include <unistd.h>

#include <atomic>
#include <map>

#include <gtest/gtest.h>

#include "merge_jobs.h"
#include "support/thread_states.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// One worker serves the clients until none waits. Each client needs the given
// number of turns; `offeredDuringTurn` clients are offered again while in their first turn.
std::vector<std::string> serveAll(const std::vector<std::pair<std::string, int>>& turnsNeeded,
                                  const std::vector<std::string>& offeredDuringTurn = {}) {
  ClientTurns turns;
  std::map<std::string, int> left;
  for (const auto& [client, needed] : turnsNeeded) {
    turns.offer(client);
    left[client] = needed;
  }
  std::vector<std::string> served;
  // The guard caps the loop at 100 turns, so a queue that never empties ends with a wrong order
  // instead of hanging; no case here needs more than six turns.
  for (int guard = 0; guard < 100; ++guard) {
    const auto client = turns.take();
    if (!client) break;
    served.push_back(*client);
    for (const std::string& again : offeredDuringTurn) {
      // Offering again only while turns are left keeps a client from earning turns it does not
      // need; the offer comes before finished, so it lands while the client is still in its turn.
      if (again == *client && left[*client] > 0) turns.offer(again);
    }
    // The count drops before the comparison: a client needing 1 turn reaches 0 and reports no
    // backlog, while one needing 4 reports a backlog after its first three turns.
    turns.finished(*client, --left[*client] > 0);
  }
  return served;
}

TEST(ClientTurns, EveryClientIsServedOnceARoundAndABacklogNeverHoldsBackTheOthers) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> needed;
    std::vector<std::string> offeredDuringTurn;
    std::vector<std::string> order;
  };
  // Traced for "two backlogs alternate": x needs 3, y 2 and z 1. Round one serves x, y, z and z
  // leaves; round two serves x, y and y leaves; x is then served alone, giving x y z x y x.
  const Case cases[] = {
      {"one turn each: offer order", {{"a", 1}, {"b", 1}, {"c", 1}}, {}, {"a", "b", "c"}},
      {"a backlog goes to the back after each turn",
       {{"big", 4}, {"a", 1}, {"b", 1}},
       {},
       {"big", "a", "b", "big", "big", "big"}},
      {"two backlogs alternate", {{"x", 3}, {"y", 2}, {"z", 1}}, {}, {"x", "y", "z", "x", "y", "x"}},
      {"an offer during the turn gives one more turn, after the others",
       {{"a", 1}, {"b", 1}},
       {"a"},
       {"a", "b", "a"}},
      {"an offer during the turn of a client with a backlog adds no second place",
       {{"big", 2}, {"a", 1}},
       {"big"},
       {"big", "a", "big", "big"}},
  };
  // In the last case big needs 2 turns but is served three times: the offer in its second turn,
  // when no backlog is left, still earns one more turn, while the offer in its first turn merges
  // with the backlog's single place.
  for (const Case& c : cases) EXPECT_EQ(serveAll(c.needed, c.offeredDuringTurn), c.order) << c.what;
}

TEST(ClientTurns, AnOfferWhileWaitingKeepsThePlaceAndAnOfferInTheTurnComesBackOnce) {
  ClientTurns turns;
  turns.offer("a");
  turns.offer("b");
  turns.offer("a");
  // The second offer of a while it waited neither moved it nor gave it a second place, so a still
  // comes before b.
  EXPECT_EQ(turns.take(), "a");
  turns.offer("a");
  turns.offer("a");
  // inTurn counts clients taken and not yet finished; the two offers during the turn do not change
  // it.
  EXPECT_EQ(turns.inTurn(), 1);
  EXPECT_TRUE(turns.finished("a", false)) << "offered during its turn";
  EXPECT_EQ(turns.take(), "b");
  EXPECT_FALSE(turns.finished("b", false));
  EXPECT_EQ(turns.take(), "a");
  EXPECT_FALSE(turns.finished("a", false));
  // With nothing waiting, take returns an empty optional instead of blocking.
  EXPECT_EQ(turns.take(), std::nullopt);
  EXPECT_EQ(turns.inTurn(), 0);
}

TEST(ClientTurns, ClearingForgetsTheWaitingButNotTheTurnInHand) {
  ClientTurns turns;
  for (const char* client : {"a", "b", "c"}) turns.offer(client);
  EXPECT_EQ(turns.take(), "a");
  // clearWaiting returns the dropped clients in their waiting order, leaving a, which is in hand,
  // untouched.
  EXPECT_EQ(turns.clearWaiting(), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(turns.anyWaiting());
  EXPECT_EQ(turns.inTurn(), 1);
  // Finishing with a backlog puts a back even though the queue was cleared while it was in its
  // turn.
  EXPECT_TRUE(turns.finished("a", true));
  EXPECT_EQ(turns.take(), "a");
}

TEST(MergeWorkers, ABoundedNumberOfWorkersServesManyClientsAndABacklogLetsTheSmallOnesThrough) {
  const auto jobs = MergeJobs::create(2);
  std::mutex mutex;
  std::vector<std::string> served;
  // bigTurnsLeft starts at 50, so big's turn reports a backlog 49 times and big is served 50
  // times; with the 200 small clients that makes 250.
  std::atomic<int> running{0}, mostRunning{0}, bigTurnsLeft{50};
  auto turnOf = [&](const std::string& client) {
    return [&, client] {
      const int now = ++running;
      // The loop raises mostRunning only when this turn sees more running; a failed
      // compare_exchange_weak reloads seen, so it stops once another thread has stored a value at
      // least as large.
      for (int seen = mostRunning; now > seen && !mostRunning.compare_exchange_weak(seen, now);) {
      }
      // The sleep keeps each turn open long enough for the two workers to overlap, so mostRunning
      // can reach the bound of 2.
      std::this_thread::sleep_for(2ms);
      {
        std::lock_guard lock(mutex);
        served.push_back(client);
      }
      --running;
      return client == "big" && --bigTurnsLeft > 0;
    };
  };
  jobs->offer("big", turnOf("big"));
  for (int i = 0; i < 200; ++i) jobs->offer("small" + std::to_string(i), turnOf("small" + std::to_string(i)));
  ASSERT_TRUE(jobs->waitUntilIdle(20s));
  EXPECT_LE(mostRunning, 2);
  EXPECT_GE(mostRunning, 1);
  EXPECT_EQ(served.size(), 250u);
  // Every small client was served before the big one had its tenth turn.
  const auto tenthBig = [&] {
    int seen = 0;
    for (std::size_t i = 0; i < served.size(); ++i) {
      // tenthBig is the index of big's tenth turn, or served.size() when big had fewer, in which
      // case the check below covers nothing.
      if (served[i] == "big" && ++seen == 10) return i;
    }
    return served.size();
  }();
  for (std::size_t i = tenthBig; i < served.size(); ++i) EXPECT_EQ(served[i], "big") << i;
  jobs->requestStop();
}

TEST(MergeWorkers, RunBelowThePriorityOfTheThreadThatStartedThemAndStillServeEveryTurn) {
  const int ownNice = testing::threadState(getpid(), gettid()).nice;
  const auto jobs = MergeJobs::create(2);
  std::mutex mutex;
  std::vector<testing::ThreadState> seen;
  for (int i = 0; i < 20; ++i) {
    jobs->offer("c" + std::to_string(i), [&] {
      std::lock_guard lock(mutex);
      seen.push_back(testing::threadState(getpid(), gettid()));
      return false;
    });
  }
  ASSERT_TRUE(jobs->waitUntilIdle(20s));
  ASSERT_EQ(seen.size(), 20u);
  for (const testing::ThreadState& worker : seen) {
    // Each turn runs on a worker thread, never on the thread that made the offers.
    EXPECT_NE(worker.tid, gettid());
    EXPECT_EQ(worker.name, MergeJobs::kWorkerName);
    // The expected nice value is clamped at 19, the largest nice value Linux allows.
    EXPECT_EQ(worker.nice, std::min(19, ownNice + MergeJobs::kWorkerNiceStep)) << worker.tid;
  }
  // The thread that offered the turns keeps its own priority.
  EXPECT_EQ(testing::threadState(getpid(), gettid()).nice, ownNice);
  jobs->requestStop();
}

TEST(MergeWorkers, AStopDropsTheWaitingTurnsAndLetsTheOneInHandFinish) {
  const auto jobs = MergeJobs::create(1);
  std::atomic<bool> release{false};
  std::atomic<int> turns{0};
  jobs->offer("slow", [&] {
    ++turns;
    while (!release) std::this_thread::sleep_for(1ms);
    return true;
  });
  for (int i = 0; i < 5; ++i) jobs->offer("c" + std::to_string(i), [&] { return ++turns, false; });
  while (jobs->running() == 0) std::this_thread::sleep_for(1ms);
  jobs->requestStop();
  jobs->offer("late", [&] { return ++turns, false; });
  release = true;
  ASSERT_TRUE(jobs->waitUntilIdle(5s));
  // Only the slow turn ran: its backlog was not served again, the five waiting turns were dropped,
  // and the offer made after the stop was never run.
  EXPECT_EQ(turns, 1);
}

}  // namespace
}  // namespace qv
