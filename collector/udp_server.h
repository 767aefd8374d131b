#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "sender_address.h"

namespace qv {

// One datagram as the socket delivered it.
struct ReceivedDatagram {
  std::string_view bytes;
  SenderAddress sender{};
};

// A UDP server on all local addresses, IPv6 and IPv4 on one dual-stack socket,
// with one listener thread, which
// drains the socket in batches and hands each batch to the read handler,
// together with the number of datagrams the kernel dropped since the last
// batch because the receive buffer was full.
class UdpServer {
 public:
  using ReadHandler = std::function<void(std::span<const ReceivedDatagram> batch, std::uint32_t droppedByKernel)>;
  // The largest UDP payload over IPv4; a datagram is always taken whole.
  static constexpr std::size_t kMaxDatagram = 65507;
  static constexpr std::size_t kBatchSize = 32;

  explicit UdpServer(ReadHandler onRead) : onRead_(std::move(onRead)) {}
  ~UdpServer() { stop(); }
  UdpServer(const UdpServer&) = delete;
  UdpServer& operator=(const UdpServer&) = delete;

  // Binds the port and starts the listener thread; raises std::runtime_error
  // when the port cannot be bound. Where the host has no IPv6 (or the port is
  // taken for IPv6 only) it listens on IPv4 alone and returns why; it returns
  // an empty text when it listens on both. A server already listening is left
  // as it is.
  std::string start(std::uint16_t port);
  // Ends the listener thread after the batch in hand and the datagrams the
  // socket still holds (read without waiting and handed on like any
  // others), hands on the count of datagrams the kernel dropped since (with
  // an empty batch) and closes the socket.
  void stop();
  bool active() const { return socket_ >= 0; }

 private:
  void listen();

  ReadHandler onRead_;
  int socket_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

}  // namespace qv
