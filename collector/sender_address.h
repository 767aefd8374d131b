#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "address_text.h"

namespace qv {

// The address a datagram came from, as the collector keys its senders: the 16
// bytes of an IPv6 address, an IPv4 sender's as its IPv4-mapped address (as
// the dual-stack socket reports it). canonicalAddressText names its client
// directory, so an IPv4 sender keeps its dotted decimal name.
using SenderAddress = Ipv6Bytes;

// The IPv4-mapped address (::ffff:a.b.c.d) of an IPv4 address in network order.
inline SenderAddress ipv4MappedSender(const std::uint8_t (&ipv4)[4]) {
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, ipv4[0], ipv4[1], ipv4[2], ipv4[3]};
}

struct SenderAddressHash {
  std::size_t operator()(const SenderAddress& address) const noexcept {
    std::uint64_t high = 0, low = 0;
    std::memcpy(&high, address.data(), sizeof high);
    std::memcpy(&low, address.data() + sizeof high, sizeof low);
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9e3779b97f4a7c15ULL));
  }
};

}  // namespace qv
