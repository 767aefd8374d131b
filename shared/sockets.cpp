/*
 * Turns address text into a socket address, creates and binds sockets from it, and reads back a
 * bound socket's port and an address's numeric text. socketAddress produces what boundSocket
 * binds; boundPort and addressText work on what the system reports afterwards. Failures surface as
 * exceptions or as an empty result (port 0, empty text).
 */
#include "sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qv {

SocketAddress socketAddress(const std::string& text, std::uint16_t port) {
  SocketAddress address;
  // Both views alias the one storage; which one is filled decides the family and the length that
  // bind later reads.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (text.empty()) {
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    v4->sin_port = htons(port);
    address.length = sizeof *v4;
  } else if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    address.length = sizeof *v4;
  } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    // Example: "::1" fails the IPv4 parse, parses as IPv6, and the length is that of sockaddr_in6
    // so bind reads the whole structure.
    address.length = sizeof *v6;
  } else {
    throw std::invalid_argument("no IP address: " + text);
  }
  return address;
}

int boundSocket(const SocketAddress& address, int type, const std::string& failure,
                const std::function<void(int socket)>& configure) {
  const int fd = ::socket(address.storage.ss_family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(failure + ": " + std::strerror(errno));
  if (configure) configure(fd);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw std::runtime_error(failure + ": " + std::strerror(error));
  }
  return fd;
}

std::uint16_t boundPort(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

std::string addressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace qv
