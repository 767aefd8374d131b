#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// How a firewall's connections spread over the 131,072 remote addresses it
// talks to. `Even`: every address alike, so nearly every connection goes to
// a host not seen before that day: the hard case for the report sums, which
// keep a row per local and remote address pair. `Popular`: as real traffic
// does, a host's share falls with its rank (the n-th most popular gets a
// share proportional to 1/n, ranks scattered over the addresses): the top
// 2,000 take about two thirds of the connections, the rest the long tail.
enum class RemoteSpread { Even, Popular };

// A firewall log line of firewall `index`: its own local network
// 10.<index / 256>.<index % 256>.0/24, remote addresses from 198.18.0.0/15,
// ports from the whole range, the protocols, both verdicts and both line
// forms, so that rows do not collapse into a few groups.
std::string variedFirewallLine(int index, LineRandom& random, RemoteSpread spread = RemoteSpread::Even);

// "varied" (Even) or "popular"; nothing for another text.
std::optional<RemoteSpread> remoteSpreadNamed(const std::string& name);

}  // namespace qv::bench
