// The collector's UDP server on a real loopback socket: at a stop it reads
// what the socket still holds and counts what the kernel dropped.
#include "udp_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "db/query.h"
#include "minute_file_writer.h"
#include "support/temp_dir.h"
#include "support/udp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Holds the listener in the handler of its first batch, as a writer far
// behind would, so that datagrams wait unread in the socket; lets go only
// once a stop has been asked for.
class HeldListener {
 public:
  // Called by the handler after each batch; waits while the listener is held.
  void handled() {
    std::unique_lock lock(mutex_);
    inHandler_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return inHandler_; });
  }
  // Asks `server` to stop while the listener is held, then lets it go on.
  void stopWhileHeld(UdpServer& server) {
    std::thread stopping([&] { server.stop(); });
    std::this_thread::sleep_for(200ms);
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    stopping.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inHandler_ = false;
  bool released_ = false;
};

TEST(UdpServer, AStopCountsTheDatagramsTheKernelDroppedAfterTheLastOneRead) {
  HeldListener held;
  std::atomic<std::uint64_t> received = 0;
  std::atomic<std::uint64_t> dropped = 0;
  UdpServer server([&](std::span<const ReceivedDatagram> batch, std::uint32_t droppedByKernel) {
    received += batch.size();
    dropped += droppedByKernel;
    held.handled();
  });
  const std::uint16_t port = testing::freeUdpPort();
  server.start(port);

  const std::string payload(1000, 'x');
  testing::sendDatagram("127.0.0.1", port, payload);
  ASSERT_TRUE(held.waitUntilHeld());
  // Bounded: far more than the 16 MiB receive buffer holds.
  constexpr int kFlood = 60000;
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  for (int i = 0; i < kFlood; ++i) {
    sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(sender);
  const std::uint64_t kernelDrops = testing::udpDrops(port);
  ASSERT_GT(kernelDrops, 0u) << "the flood did not fill the socket's buffer";

  // The datagrams the socket held are read after the stop, and the drops
  // that came after the last of them was queued come with none of them.
  held.stopWhileHeld(server);

  EXPECT_EQ(dropped, kernelDrops);
  // Every datagram sent was either read or dropped by the kernel.
  EXPECT_EQ(received, kFlood + 1 - kernelDrops);
}

// Datagrams wait unread in the socket when the stop is asked for: they are
// read at the stop and stored by the real writer before its final commit,
// each a row of its minute file.
TEST(UdpServer, AStopStoresTheDatagramsStillUnreadInTheSocket) {
  testing::TempDir logRoot;
  const auto client = logRoot.path() / "127.0.0.1";
  std::filesystem::create_directory(client);
  CollectorCounters counters;
  std::vector<std::string> reports;
  MinuteFileWriter writer(SystemClock::now, counters, [&](const std::string& message) { reports.push_back(message); });
  writer.start(logRoot.path().string());

  HeldListener held;
  UdpServer server([&](std::span<const ReceivedDatagram> batch, std::uint32_t) {
    DatagramBatch queued;
    const LocalDateTime arrival = toLocalDateTime(SystemClock::now());
    for (const ReceivedDatagram& datagram : batch) queued.add(datagram.sender, arrival, datagram.bytes);
    if (!queued.datagrams.empty()) writer.push(std::move(queued));
    held.handled();
  });
  const std::uint16_t port = testing::freeUdpPort();
  server.start(port);

  const std::string line =
      "kernel: ACCEPT IN=eth0 SRC=192.168.1.10 DST=10.0.0.1 PROTO=TCP SPT=520 DPT=80 MARK=0x100000000 DIR=in WAN=2 "
      "LEN=60 ";
  testing::sendDatagram("127.0.0.1", port, line);
  ASSERT_TRUE(held.waitUntilHeld());
  // Far fewer than the receive buffer holds, and more than several batches.
  constexpr int kUnread = 500;
  for (int i = 0; i < kUnread; ++i) testing::sendDatagram("127.0.0.1", port, line);
  ASSERT_EQ(testing::udpDrops(port), 0u);

  held.stopWhileHeld(server);
  writer.stop();

  std::int64_t rows = 0;
  for (const auto& entry : std::filesystem::directory_iterator(client)) {
    if (entry.path().extension() != ".ldt") continue;
    DbConnection file(entry.path());
    DbQuery query(file);
    query.addSqlLine("Select count(*) as n from logdbtbl");
    query.open();
    rows += query.fieldAsInteger("n");
  }
  EXPECT_EQ(rows, kUnread + 1);
  EXPECT_TRUE(reports.empty()) << reports.front();
}

}  // namespace
}  // namespace qv
