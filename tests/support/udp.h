#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::testing {

// Sends one datagram from the IPv6 loopback address ::1 to [::1]:port; false
// when the host has no IPv6 loopback.
inline bool sendIpv6Datagram(std::uint16_t port, std::string_view payload) {
  const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(port);
  to.sin6_addr = in6addr_loopback;
  const bool sent = sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                    static_cast<ssize_t>(payload.size());
  close(fd);
  return sent;
}

// Whether the host has the IPv6 loopback address to send from and to.
inline bool hasIpv6Loopback() {
  const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// Sends one datagram from `source` (a loopback address) to 127.0.0.1:port.
inline void sendDatagram(const std::string& source, std::uint16_t port, std::string_view payload) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind " + source);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

// A UDP socket bound to 0.0.0.0:port (0: any free port); holds the port while it lives.
class BoundUdpPort {
 public:
  explicit BoundUdpPort(std::uint16_t port = 0) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~BoundUdpPort() { close(fd_); }
  BoundUdpPort(const BoundUdpPort&) = delete;
  BoundUdpPort& operator=(const BoundUdpPort&) = delete;
  bool bound() const { return bound_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

// A port that was free a moment ago.
inline std::uint16_t freeUdpPort() { return BoundUdpPort().port(); }

// Calls `onSocket` with the fields of each line of the kernel's tables of UDP
// sockets: IPv4 ones, and IPv6 ones (a dual-stack socket among them).
template <typename OnSocket>
void forEachUdpSocket(OnSocket onSocket) {
  for (const char* tableFile : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream table(tableFile);
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      onSocket(fields);
    }
  }
}

// Whether some socket is bound to the UDP port, for IPv4 or IPv6. Read from
// the kernel's socket tables, not probed by binding the port: a probe holds
// the port for an instant, and a collector binding it in that instant would
// fail to listen.
inline bool udpPortTaken(std::uint16_t port) {
  bool taken = false;
  forEachUdpSocket([&](std::istringstream& fields) {
    std::string slot, local;
    fields >> slot >> local;  // "0:", "0100007F:0035"
    const std::size_t colon = local.rfind(':');
    if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port) taken = true;
  });
  return taken;
}

// How many datagrams the kernel has dropped on the sockets bound to the UDP
// port (the last column of its socket tables).
inline std::uint64_t udpDrops(std::uint16_t port) {
  std::uint64_t drops = 0;
  forEachUdpSocket([&](std::istringstream& fields) {
    std::string slot, local, field;
    fields >> slot >> local;
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) return;
    std::string last;
    while (fields >> field) last = field;
    drops += std::stoull(last);
  });
  return drops;
}

// How many UDP sockets the process `pid` holds: the socket inodes among its
// open files that the kernel's UDP tables list.
inline int udpSocketsOf(pid_t pid) {
  std::set<std::string> udpInodes;
  forEachUdpSocket([&](std::istringstream& fields) {
    std::string field;
    for (int column = 0; column < 10 && fields >> field; ++column) {
    }
    udpInodes.insert(field);  // the tenth column
  });
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with("socket:[") && udpInodes.count(target.substr(8, target.size() - 9))) ++count;
  }
  return count;
}

}  // namespace qv::testing
