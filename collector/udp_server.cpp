#include "udp_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sockets.h"

namespace qv {
namespace {

// A burst of firewall lines waits in the queue instead of being dropped.
constexpr int kReceiveBuffer = 16 * 1024 * 1024;
// How long the listener waits for a datagram before it looks whether it is told to stop.
constexpr int kPollMs = 50;

void prepareReceiving(int socket) {
  // FORCE passes the system's limit when the process may (root, or
  // CAP_NET_ADMIN); otherwise the kernel grants what rmem_max allows.
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0) {
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
  }
  // Each datagram then carries the count of datagrams the kernel has dropped
  // on this socket so far, so overload is counted, not silent.
  const int on = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

}  // namespace

void UdpServer::start(std::uint16_t port) {
  if (active()) return;
  socket_ = boundSocket(socketAddress("", port), SOCK_DGRAM, "cannot listen on UDP port " + std::to_string(port),
                        prepareReceiving);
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
  // One buffer per datagram of a batch, each large enough for any datagram.
  std::vector<char> buffers(kBatchSize * (kMaxDatagram + 1));
  std::array<sockaddr_in, kBatchSize> senders{};
  std::array<iovec, kBatchSize> pieces{};
  std::array<std::array<char, CMSG_SPACE(sizeof(std::uint32_t))>, kBatchSize> controls{};
  std::array<mmsghdr, kBatchSize> messages{};
  std::array<ReceivedDatagram, kBatchSize> batch{};
  std::uint32_t droppedSoFar = 0;

  pollfd waiting{socket_, POLLIN, 0};
  while (!stopping_) {
    if (::poll(&waiting, 1, kPollMs) <= 0) continue;
    for (std::size_t i = 0; i < kBatchSize; ++i) {
      pieces[i] = {buffers.data() + i * (kMaxDatagram + 1), kMaxDatagram + 1};
      messages[i].msg_hdr = {};
      messages[i].msg_hdr.msg_name = &senders[i];
      messages[i].msg_hdr.msg_namelen = sizeof senders[i];
      messages[i].msg_hdr.msg_iov = &pieces[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_control = controls[i].data();
      messages[i].msg_hdr.msg_controllen = controls[i].size();
    }
    const int received = ::recvmmsg(socket_, messages.data(), kBatchSize, MSG_DONTWAIT, nullptr);
    if (received <= 0) continue;
    std::uint32_t dropped = 0;
    for (int i = 0; i < received; ++i) {
      const msghdr& header = messages[i].msg_hdr;
      for (cmsghdr* control = CMSG_FIRSTHDR(&header); control; control = CMSG_NXTHDR(const_cast<msghdr*>(&header), control)) {
        if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SO_RXQ_OVFL) {
          std::uint32_t total = 0;
          std::memcpy(&total, CMSG_DATA(control), sizeof total);
          // The kernel's count wraps at 2^32; the difference stays right.
          dropped += total - droppedSoFar;
          droppedSoFar = total;
        }
      }
      batch[static_cast<std::size_t>(i)] = {std::string_view(static_cast<const char*>(pieces[i].iov_base), messages[i].msg_len),
                                            ntohl(senders[i].sin_addr.s_addr)};
    }
    // An error that escapes the handler is ignored; the listener goes on.
    try {
      onRead_(std::span<const ReceivedDatagram>(batch.data(), static_cast<std::size_t>(received)), dropped);
    } catch (...) {
    }
  }
}

}  // namespace qv
