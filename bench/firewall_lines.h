#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv::bench {

// Realistic firewall log lines: the one-row form (with DIR=) and the two-row
// form (R_LEN/S_LEN), varied local and remote addresses, ports, protocols and
// WAN links. Deterministic for a given count and seed.
std::vector<std::string> makeFirewallLines(std::size_t count, unsigned seed = 1);

}  // namespace qv::bench
