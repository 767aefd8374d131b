// The parts of the HTTP layer that need no socket: form bodies, the journal
// of refusals, connection admission and deadlines, the session store.
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "connection_limits.h"
#include "form_body.h"
#include "refusal_journal.h"
#include "session_store.h"
#include "worker_pool.h"

namespace qv {
namespace {

// Each pair in the body is split at its first '=', and name and value are decoded separately.
TEST(FormBody, DecodesPairsAsBrowsersSendThem) {
  // %3A gives ':' and %00 gives a NUL byte that is kept, so adYear has 5 bytes. '+' is a space in
  // names and values alike, "empty=" and "bare" both give "", and the incomplete "%4" stays
  // literal. The later x wins and the pairs left empty by "&&" are dropped, leaving 7 fields.
  const FormFields fields = parseFormBody("event=menu%3AWAN1&adYear=20%0004&a+b=c+d&empty=&bare&broken=%4&x=1&x=2&&");
  EXPECT_EQ(fields.at("event"), "menu:WAN1");
  EXPECT_EQ(fields.at("adYear"), std::string("20\0" "04", 5));
  EXPECT_EQ(fields.at("a b"), "c d");
  EXPECT_EQ(fields.at("empty"), "");
  EXPECT_EQ(fields.at("bare"), "");
  EXPECT_EQ(fields.at("broken"), "%4");
  EXPECT_EQ(fields.at("x"), "2");
  EXPECT_EQ(fields.size(), 7u);
}

// A cause opens with one line at its first refusal and closes with its count once it has been
// quiet for QuietPeriod.
TEST(RefusalJournal, WritesOneLineWhenACauseBeginsAndOneWhenItHasEnded) {
  std::vector<std::string> lines;
  RefusalJournal journal([&](const std::string& line) { lines.push_back(line); });
  const auto start = RefusalJournal::Clock::now();
  // A thousand refusals of one cause within one second write only the single opening line.
  for (int i = 0; i < 1000; ++i) journal.refused("too large", start + std::chrono::milliseconds(i));
  journal.refused("too many", start);
  // At 30 s neither cause has been quiet long enough, so only the two opening lines exist;
  // lines[1] opens "too many".
  journal.closeQuietCauses(start + std::chrono::seconds(30));
  ASSERT_EQ(lines.size(), 2u);
  // Past QuietPeriod each cause closes in order with its own count: 1000 and 1.
  journal.closeQuietCauses(start + RefusalJournal::QuietPeriod + std::chrono::seconds(1));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "refusing clients: too large");
  EXPECT_EQ(lines[2], "no longer refusing clients: too large (1000 refused)");
  EXPECT_EQ(lines[3], "no longer refusing clients: too many (1 refused)");
  // A refusal after the close opens the cause again with a fresh line.
  journal.refused("too large", start + std::chrono::minutes(5));
  EXPECT_EQ(lines.back(), "refusing clients: too large");
}

TEST(RefusalJournal, NamesWhatItDoesInItsOwnWords) {
  std::vector<std::string> lines;
  // The second argument replaces the verb of the lines and the word after the count.
  RefusalJournal journal([&](const std::string& line) { lines.push_back(line); }, {"ending sessions", "ended"});
  const auto start = RefusalJournal::Clock::now();
  journal.refused("table full", start);
  journal.refused("table full", start);
  // Exactly QuietPeriod after the last refusal is already quiet enough to close.
  journal.closeQuietCauses(start + RefusalJournal::QuietPeriod);
  EXPECT_EQ(lines, (std::vector<std::string>{"ending sessions: table full", "no longer ending sessions: table full (2 ended)"}));
}

TEST(ConnectionLimits, AdmitsWithinTheTotalAndPerAddressLimits) {
  // The total limit is two above the per-address limit, so one address fills up while the server
  // still has room.
  ConnectionLimits limits(ConnectionLimits::MaxConnectionsPerAddress + 2);
  int key[ConnectionLimits::MaxConnectionsPerAddress + 2];
  for (std::size_t i = 0; i < ConnectionLimits::MaxConnectionsPerAddress; ++i) {
    ASSERT_EQ(limits.admit("192.0.2.1"), ConnectionLimits::Admission::Accepted);
    // The key pointer identifies the connection in later calls; the socket -1 is never open, so
    // nothing is shut down.
    limits.opened(&key[i], "192.0.2.1", -1);
  }
  EXPECT_EQ(limits.admit("192.0.2.1"), ConnectionLimits::Admission::AddressFull);
  EXPECT_EQ(limits.admit("192.0.2.2"), ConnectionLimits::Admission::Accepted);
  limits.opened(&key[ConnectionLimits::MaxConnectionsPerAddress], "192.0.2.2", -1);
  limits.opened(&key[ConnectionLimits::MaxConnectionsPerAddress + 1], "192.0.2.3", -1);
  // MaxConnectionsPerAddress + 2 connections are now open, which is the total limit, so any
  // address is refused.
  EXPECT_EQ(limits.admit("192.0.2.4"), ConnectionLimits::Admission::ServerFull);
  limits.closed(&key[0]);
  limits.closed(&key[0]);  // reported twice: counted once
  // The double close left one connection fewer open, not two.
  EXPECT_EQ(limits.open(), ConnectionLimits::MaxConnectionsPerAddress + 1);
  EXPECT_EQ(limits.admit("192.0.2.1"), ConnectionLimits::Admission::Accepted);
}

TEST(ConnectionLimits, TheDeadlineStopsWhileARequestIsServedAndRestartsAfterItsAnswer) {
  ConnectionLimits limits(10);
  int waiting, served;
  const auto start = ConnectionLimits::Clock::now();
  // Sockets that are not open: shutting them down does nothing.
  limits.opened(&waiting, "192.0.2.1", -1, start);
  limits.opened(&served, "192.0.2.1", -1, start);
  // A connection whose request is being served has no running deadline.
  limits.requestArrived(&served);
  EXPECT_EQ(limits.cutOverdue(start + ConnectionLimits::RequestDeadline - std::chrono::seconds(1)), 0u);
  // Only the waiting connection is cut, and the cut already happens at exactly RequestDeadline.
  EXPECT_EQ(limits.cutOverdue(start + ConnectionLimits::RequestDeadline), 1u);
  EXPECT_EQ(limits.cutOverdue(start + ConnectionLimits::RequestDeadline * 3), 0u);  // cut once
  // The answer restarts the deadline from its own time, so RequestDeadline later the served
  // connection is overdue.
  limits.answered(&served, start + ConnectionLimits::RequestDeadline * 3);
  EXPECT_EQ(limits.cutOverdue(start + ConnectionLimits::RequestDeadline * 4), 1u);
}

TEST(WorkerPool, JobsOfOneKeyWaitInOrderWithoutHoldingAThread) {
  WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0}, mostAtOnce{0};
  const auto sessionJob = [&](int number) {
    return [&, number] {
      // This loop raises mostAtOnce to the highest number of these jobs running at the same
      // moment.
      const int now = ++running;
      for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
      }
      // Each job blocks until release, so if two jobs of one key could run together, running would
      // reach 2.
      released.wait();
      {
        std::lock_guard lock(mutex);
        order.push_back(number);
      }
      --running;
    };
  };
  // All five jobs share one key, so the pool must hold the later four in order behind the blocked
  // first.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.post(sessionJob(i), "busy session"));
  // The second thread stays free for everyone else.
  std::promise<void> otherRan;
  ASSERT_TRUE(pool.post([&] { otherRan.set_value(); }, "other session"));
  // This job can run only if the four queued jobs of the busy key do not hold the second thread.
  EXPECT_EQ(otherRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();
  pool.stop();  // runs what was posted
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // The jobs of one key never overlapped.
  EXPECT_EQ(mostAtOnce, 1);
  // Once stopped, the pool refuses new jobs.
  EXPECT_FALSE(pool.post([] {}));
}

// A full store ends the least recently used session of the address that
// holds the most, whoever asks: a crowd ends its own sessions, never a
// visitor's.
TEST(SessionStore, AFullStoreEndsTheLeastRecentlyUsedSessionOfTheAddressWithTheMost) {
  const WebSettings settings;
  SessionStore store(settings);
  std::vector<std::string> big;
  for (std::size_t i = 0; i < SessionStore::MaxSessionsPerAddress; ++i) big.push_back(store.create("10.0.0.1").session->id());
  for (int address = 0; store.size() < SessionStore::MaxSessions; ++address) {
    for (std::size_t i = 0; i + 1 < SessionStore::MaxSessionsPerAddress && store.size() < SessionStore::MaxSessions; ++i) {
      EXPECT_EQ(store.create("10.0.1." + std::to_string(address)).ended, SessionStore::Ended::None);
    }
  }
  ASSERT_TRUE(store.find(big[0]));  // big[1] is now the least recently used of 10.0.0.1

  const SessionStore::Created visitor = store.create("192.168.1.7");
  EXPECT_EQ(visitor.ended, SessionStore::Ended::StoreFull);
  EXPECT_FALSE(store.find(big[1]));
  EXPECT_TRUE(store.find(big[0]));
  EXPECT_TRUE(store.find(big[2]));
  EXPECT_EQ(store.size(), SessionStore::MaxSessions);

  // The crowd goes on opening sessions: it ends its own, the visitor's stays.
  for (int i = 0; i < 2000; ++i) store.create("10.0.1." + std::to_string(i % 40));
  EXPECT_TRUE(store.find(visitor.session->id()));
  EXPECT_EQ(store.size(), SessionStore::MaxSessions);
}

}  // namespace
}  // namespace qv
