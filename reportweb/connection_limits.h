#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qv {

// What the open connections of the HTTP server may hold. A connection is
// taken only while the server has room for it in total and for its client
// address; and a request must have arrived whole (head and body) within
// RequestDeadline of the connection's opening or of its previous answer, or
// the connection is cut. A connection is known by an opaque key (the HTTP
// layer's connection object).
class ConnectionLimits {
 public:
  using Clock = std::chrono::steady_clock;
  using Key = const void*;

  // A browser opens about six connections per server; an office behind one
  // NAT address may share an address among a dozen browsers.
  static constexpr std::size_t MaxConnectionsPerAddress = 64;
  // A client that trickles its request byte by byte holds no worker, but it
  // does hold a descriptor and a connection buffer: it gets this long for a
  // whole request, however steadily it sends, and an idle keep-alive
  // connection gets this long for its next request.
  static constexpr auto RequestDeadline = std::chrono::seconds(30);

  // `maxConnections`: the most connections at once, from every address.
  explicit ConnectionLimits(std::size_t maxConnections) : maxConnections_(maxConnections) {}

  enum class Admission { Accepted, ServerFull, AddressFull };
  // Whether a new connection from `address` is taken. Only an accepted
  // connection is then reported as opened.
  Admission admit(const std::string& address) const;
  void opened(Key connection, const std::string& address, int socket, Clock::time_point now = Clock::now());
  void closed(Key connection);
  // The request of the connection has arrived whole: no deadline until it is answered.
  void requestArrived(Key connection);
  // The connection's answer has been sent: its next request has RequestDeadline from now.
  void answered(Key connection, Clock::time_point now = Clock::now());
  // Shuts down the sockets of connections past their deadline, so that the
  // HTTP layer closes them at its next turn; returns how many.
  std::size_t cutOverdue(Clock::time_point now = Clock::now());

  std::size_t maxConnections() const { return maxConnections_; }
  std::size_t open() const;

 private:
  struct Connection {
    std::string address;
    int socket;
    Clock::time_point deadline;
  };
  const std::size_t maxConnections_;
  mutable std::mutex mutex_;
  std::unordered_map<Key, Connection> connections_;
  std::unordered_map<std::string, std::size_t> perAddress_;
};

}  // namespace qv
