#include "udp_server.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sockets.h"

namespace qv {
namespace {

// A burst of firewall lines waits in the queue instead of being dropped.
constexpr int kReceiveBuffer = 16 * 1024 * 1024;
// How long the listener waits for a datagram before it looks whether it is told to stop.
constexpr int kPollMs = 50;
// Less than the kernel charges a socket's receive buffer for any datagram
// beyond its bytes: the bookkeeping of its buffer alone (sk_buff and its
// shared info) takes over 500 bytes.
constexpr std::size_t kLeastChargePerDatagram = 512;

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

void prepareDualStackReceiving(int socket) {
  // IPv4 senders arrive on the same socket, as IPv4-mapped addresses,
  // whatever the host's default (net.ipv6.bindv6only) says.
  const int off = 0;
  ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  prepareReceiving(socket);
}

SenderAddress senderOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET6) {
    SenderAddress sender;
    std::memcpy(sender.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, sender.size());
    return sender;
  }
  std::uint8_t ipv4[4];
  std::memcpy(ipv4, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, sizeof ipv4);
  return ipv4MappedSender(ipv4);
}

}  // namespace

std::string UdpServer::start(std::uint16_t port) {
  if (active()) return "";
  const std::string failure = "cannot listen on UDP port " + std::to_string(port);
  std::string ipv4Only;
  try {
    socket_ = boundSocket(socketAddress("::", port), SOCK_DGRAM, failure + " for IPv6", prepareDualStackReceiving);
  } catch (const std::runtime_error& dualStackFailure) {
    socket_ = boundSocket(socketAddress("", port), SOCK_DGRAM, failure, prepareReceiving);
    ipv4Only = dualStackFailure.what();
  }
  stopping_ = false;
  listener_ = std::thread([this] { listen(); });
  return ipv4Only;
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
  std::array<sockaddr_storage, kBatchSize> senders{};
  std::array<iovec, kBatchSize> pieces{};
  std::array<std::array<char, CMSG_SPACE(sizeof(std::uint32_t))>, kBatchSize> controls{};
  std::array<mmsghdr, kBatchSize> messages{};
  std::array<ReceivedDatagram, kBatchSize> batch{};
  std::uint32_t droppedSoFar = 0;

  // Reads what the socket holds, up to one batch, without waiting, and hands
  // it on; returns the datagrams and bytes read (none when the socket held
  // nothing).
  const auto receiveBatch = [&]() -> std::pair<std::size_t, std::size_t> {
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
    if (received <= 0) return {0, 0};
    std::uint32_t dropped = 0;
    std::size_t bytes = 0;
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
                                            senderOf(senders[i])};
      bytes += messages[i].msg_len;
    }
    // An error that escapes the handler is ignored; the listener goes on.
    try {
      onRead_(std::span<const ReceivedDatagram>(batch.data(), static_cast<std::size_t>(received)), dropped);
    } catch (...) {
    }
    return {static_cast<std::size_t>(received), bytes};
  };

  pollfd waiting{socket_, POLLIN, 0};
  while (!stopping_) {
    if (::poll(&waiting, 1, kPollMs) <= 0) continue;
    receiveBatch();
  }
  // What the kernel accepted before the stop is the collector's to store: the
  // datagrams still in the socket are read and handed on like any others.
  // Senders may go on sending meanwhile, so the reading ends once it has
  // accounted for as many bytes as the socket held at the stop. The kernel
  // charges each datagram its bytes plus more than kLeastChargePerDatagram,
  // so every datagram held then is read by that point, and not many more.
  std::uint32_t memory[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof memory;
  if (::getsockopt(socket_, SOL_SOCKET, SO_MEMINFO, memory, &length) == 0 &&
      length > SK_MEMINFO_RMEM_ALLOC * sizeof memory[0]) {
    const std::size_t heldAtStop = memory[SK_MEMINFO_RMEM_ALLOC];
    std::size_t read = 0;
    while (read < heldAtStop) {
      const auto [datagrams, bytes] = receiveBatch();
      if (datagrams == 0) break;
      read += bytes + datagrams * kLeastChargePerDatagram;
    }
  }
  // Drops after the last datagram read come with no datagram: under
  // overload, a stop would leave them out of the counts.
  length = sizeof memory;
  if (::getsockopt(socket_, SOL_SOCKET, SO_MEMINFO, memory, &length) == 0 &&
      length > SK_MEMINFO_DROPS * sizeof memory[0] && memory[SK_MEMINFO_DROPS] != droppedSoFar) {
    try {
      onRead_({}, memory[SK_MEMINFO_DROPS] - droppedSoFar);
    } catch (...) {
    }
  }
}

}  // namespace qv
