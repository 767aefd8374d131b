#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

// Small helpers around the sockets the services listen on: the collector's
// UDP socket and the report server's TCP socket.

// An address to bind to: IPv4 or IPv6, with its port.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// `text` as a numeric IPv4 or IPv6 address, or every IPv4 address of the host
// when it is empty, with `port`; std::invalid_argument for any other text.
SocketAddress socketAddress(const std::string& text, std::uint16_t port);

// A new socket of `type` (SOCK_STREAM or SOCK_DGRAM, with flags such as
// SOCK_NONBLOCK) for the address's family, closed on exec and bound to
// `address`; `configure` sets its options between creation and binding.
// A failure raises std::runtime_error "<failure>: <reason>" and leaves no
// socket open.
int boundSocket(const SocketAddress& address, int type, const std::string& failure,
                const std::function<void(int socket)>& configure = {});

// The port a bound socket has (the one the system chose for port 0); 0 when
// the socket is not open.
std::uint16_t boundPort(int socket);

// The numeric text of a socket address (IPv4 or IPv6), without the port.
std::string addressText(const sockaddr* address);

}  // namespace qv
