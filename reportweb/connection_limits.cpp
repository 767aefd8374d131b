/*
 * Tracks every open HTTP connection under one mutex, with a count per client address and a
 * deadline for its next whole request. The HTTP layer calls admit before taking a connection,
 * opened once it is taken, and closed when it ends. requestArrived and answered switch the
 * deadline off and on around each request, and a periodic cutOverdue shuts down the sockets whose
 * deadline has passed.
 */
#include "connection_limits.h"

#include <sys/socket.h>

namespace qv {

ConnectionLimits::Admission ConnectionLimits::admit(const std::string& address) const {
  std::lock_guard lock(mutex_);
  // The total is checked before the address. For example, with 100 open connections and
  // maxConnections_ 100, the answer is ServerFull even for an address with none.
  if (connections_.size() >= maxConnections_) return Admission::ServerFull;
  const auto found = perAddress_.find(address);
  if (found != perAddress_.end() && found->second >= MaxConnectionsPerAddress) return Admission::AddressFull;
  return Admission::Accepted;
}

void ConnectionLimits::opened(Key connection, const std::string& address, int socket, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // A key already present is left as it is, and its address count is not raised a second time.
  if (connections_.try_emplace(connection, Connection{address, socket, now + RequestDeadline}).second) {
    ++perAddress_[address];
  }
}

void ConnectionLimits::closed(Key connection) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(connection);
  // An unknown key, or one already closed, changes nothing.
  if (found == connections_.end()) return;
  const auto count = perAddress_.find(found->second.address);
  // An address is removed when its last connection closes, so perAddress_ holds only addresses
  // that have connections open.
  if (--count->second == 0) perAddress_.erase(count);
  connections_.erase(found);
}

void ConnectionLimits::requestArrived(Key connection) {
  std::lock_guard lock(mutex_);
  if (const auto found = connections_.find(connection); found != connections_.end()) {
    found->second.deadline = Clock::time_point::max();
  }
}

void ConnectionLimits::answered(Key connection, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (const auto found = connections_.find(connection); found != connections_.end()) {
    found->second.deadline = now + RequestDeadline;
  }
}

std::size_t ConnectionLimits::cutOverdue(Clock::time_point now) {
  std::size_t cut = 0;
  // Under the lock: a connection is reported closed before its socket is
  // released, so a socket shut down here is still the connection's own.
  std::lock_guard lock(mutex_);
  for (auto& [key, connection] : connections_) {
    // A deadline equal to now counts as overdue.
    if (connection.deadline > now) continue;
    shutdown(connection.socket, SHUT_RDWR);
    // With the deadline set to max, a later pass does not shut this socket down or count it again
    // before the connection is closed.
    connection.deadline = Clock::time_point::max();
    ++cut;
  }
  return cut;
}

std::size_t ConnectionLimits::open() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace qv
