#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv::bench {

// Realistic firewall log lines: the one-row form (with DIR=) and the two-row
// form (R_LEN/S_LEN), 39 local and 48 remote addresses, varied ports, TCP, UDP
// and ICMP, two WAN links. Deterministic for a given count and seed.
std::vector<std::string> makeFirewallLines(std::size_t count, unsigned seed = 1);

}  // namespace qv::bench
