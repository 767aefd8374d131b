#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::bench {

// Realistic firewall log lines: the one-row form (with DIR=) and the two-row
// form (R_LEN/S_LEN), 39 local and 48 remote addresses, varied ports, TCP, UDP
// and ICMP, two WAN links. Deterministic for a given count and seed.
std::vector<std::string> makeFirewallLines(std::size_t count, unsigned seed = 1);

// A small fast generator; one per firewall, so each sends its own stream.
struct LineRandom {
  std::uint64_t state;
  explicit LineRandom(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  }
  int between(int low, int high) { return low + static_cast<int>(next() % static_cast<std::uint32_t>(high - low + 1)); }
};

// A firewall log line of firewall `index`: its own local network
// 10.<index / 256>.<index % 256>.0/24, remote addresses from 198.18.0.0/15,
// ports from the whole range, the protocols, both verdicts and both line
// forms, so that rows do not collapse into a few groups.
std::string variedFirewallLine(int index, LineRandom& random);

}  // namespace qv::bench
