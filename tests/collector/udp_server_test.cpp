// The collector's UDP server on a real loopback socket.
#include "udp_server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/udp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The first batch's handler waits until released, as a writer far behind
// would hold the listener up, so that the socket's buffer fills.
TEST(UdpServer, AStopCountsTheDatagramsTheKernelDroppedAfterTheLastOneRead) {
  std::mutex mutex;
  std::condition_variable changed;
  bool inHandler = false;
  bool released = false;
  std::uint64_t received = 0;
  std::uint64_t dropped = 0;
  UdpServer server([&](std::span<const ReceivedDatagram> batch, std::uint32_t droppedByKernel) {
    std::unique_lock lock(mutex);
    received += batch.size();
    dropped += droppedByKernel;
    inHandler = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  const std::uint16_t port = testing::freeUdpPort();
  server.start(port);

  const std::string payload(1000, 'x');
  testing::sendDatagram("127.0.0.1", port, payload);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return inHandler; }));
  }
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

  // The stop is asked for while the handler still holds the listener: no
  // datagram is read after it, so none brings the drop count along.
  std::thread stopping([&] { server.stop(); });
  std::this_thread::sleep_for(200ms);
  {
    const std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  stopping.join();

  const std::lock_guard lock(mutex);
  EXPECT_EQ(dropped, kernelDrops);
  EXPECT_EQ(received, 1u);
}

}  // namespace
}  // namespace qv
