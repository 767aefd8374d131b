#include "udp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qv {
namespace {

// A burst of firewall lines waits in the queue instead of being dropped.
constexpr int kReceiveBuffer = 16 * 1024 * 1024;

}  // namespace

void UdpServer::start(std::uint16_t port) {
  if (active()) return;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // FORCE passes the system's limit when the process may (root, or
  // CAP_NET_ADMIN); otherwise the kernel grants what rmem_max allows.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::runtime_error("cannot listen on UDP port " + std::to_string(port) + ": " + std::strerror(error));
  }
  socket_ = fd;
  stopping_ = false;
  listener_ = std::thread([this] { listen(); });
}

void UdpServer::stop() {
  if (!active()) return;
  stopping_ = true;
  listener_.join();
  ::close(socket_);
  socket_ = -1;
}

void UdpServer::listen() {
  std::vector<char> buffer(kMaxDatagram + 1);
  pollfd waiting{socket_, POLLIN, 0};
  auto lastIdle = std::chrono::steady_clock::now();
  while (!stopping_) {
    const int ready = ::poll(&waiting, 1, static_cast<int>(kIdleInterval.count()));
    if (ready > 0) {
      sockaddr_in sender{};
      socklen_t senderSize = sizeof sender;
      const ssize_t size = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&sender), &senderSize);
      if (size >= 0) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
        // An error that escapes the handler is ignored; the listener goes on.
        try {
          onRead_(std::string_view(buffer.data(), static_cast<std::size_t>(size)), text);
        } catch (...) {
        }
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastIdle >= kIdleInterval) {
      lastIdle = now;
      try {
        onIdle_();
      } catch (...) {
      }
    }
  }
}

}  // namespace qv
