#include "firewall_lines.h"

#include <random>

namespace qv::bench {

std::vector<std::string> makeFirewallLines(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  static const char* const kProtocols[] = {"TCP", "TCP", "TCP", "UDP", "UDP", "ICMP"};
  static const int kServices[] = {80, 443, 443, 53, 25, 110, 143, 22, 3389, 8080};

  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string local = "192.168.1." + std::to_string(pick(2, 40));
    // A few dozen remote hosts, from documentation ranges only.
    static const char* const kRemotePrefixes[] = {"192.0.2.", "198.51.100.", "203.0.113."};
    const std::string remote = kRemotePrefixes[pick(0, 2)] + std::to_string(pick(1, 16));
    const char* protocol = kProtocols[pick(0, 5)];
    const bool outbound = pick(0, 1) == 1;
    const int service = kServices[pick(0, 9)];
    std::string line = "<4>kernel: ";
    line += pick(0, 9) == 0 ? "DROP " : "ACCEPT ";
    line += "IN=eth0 OUT=ppp0 SRC=" + (outbound ? local : remote) + " DST=" + (outbound ? remote : local) +
            " PROTO=" + protocol;
    if (std::string(protocol) == "ICMP") {
      line += " TYPE=" + std::to_string(pick(0, 1) * 8);
    } else {
      line += " SPT=" + std::to_string(pick(1024, 65535)) + " DPT=" + std::to_string(service);
    }
    line += std::string(" MARK=0x") + (pick(0, 1) ? "1" : "5") + "00000000";
    if (pick(0, 1)) {
      line += std::string(" DIR=") + (outbound ? "out" : "in") + " WAN=" + std::to_string(pick(1, 2)) +
              " LEN=" + std::to_string(pick(40, 1500)) + " ";
    } else {
      line += " WAN=" + std::to_string(pick(1, 2)) + " R_LEN=" + std::to_string(pick(40, 150000)) +
              " S_LEN=" + std::to_string(pick(40, 20000)) + " ";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace qv::bench
