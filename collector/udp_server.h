#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace qv {

// A UDP server on all local IPv4 addresses with one listener thread. The read
// handler runs on that thread for every datagram, one after the other; the
// idle handler runs there too, at least every `kIdleInterval`, so that work
// bound to time (commits, closing a passed minute) needs no other thread.
class UdpServer {
 public:
  using ReadHandler = std::function<void(std::string_view datagram, const std::string& senderAddress)>;
  using IdleHandler = std::function<void()>;
  static constexpr std::chrono::milliseconds kIdleInterval{20};
  // The largest UDP payload over IPv4; a datagram is always taken whole.
  static constexpr std::size_t kMaxDatagram = 65507;

  UdpServer(ReadHandler onRead, IdleHandler onIdle) : onRead_(std::move(onRead)), onIdle_(std::move(onIdle)) {}
  ~UdpServer() { stop(); }
  UdpServer(const UdpServer&) = delete;
  UdpServer& operator=(const UdpServer&) = delete;

  // Binds the port and starts the listener thread; raises std::runtime_error
  // when the port cannot be bound. A server already listening is left as it is.
  void start(std::uint16_t port);
  // Ends the listener thread after the datagram in hand and closes the socket.
  void stop();
  bool active() const { return socket_ >= 0; }

 private:
  void listen();

  ReadHandler onRead_;
  IdleHandler onIdle_;
  int socket_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

}  // namespace qv
