#pragma once

#include <random>
#include <string>
#include <vector>

namespace qv::demo {

// A computer of the demo office with the name its DHCP server knows it by.
struct OfficeHostName {
  std::string address;
  std::string name;
};

// The demo office's named computers, busiest first: what an administrator
// would import from the DHCP leases.
std::vector<OfficeHostName> officeHostNames();

// The firewall log of a small office behind a firewall with two WAN links,
// as one-line syslog texts: two dozen computers on 192.168.1.0/24 talking to
// remote servers over the services an office uses (web, DNS, mail, ssh,
// time, chat) plus a few pings, each line one direction of a connection (the
// one-row form with DIR=), so that a local computer is the destination of
// what it downloads and the source of what it uploads, and the service port
// is the remote side's. A few inbound probes from the internet are dropped
// (the two-row form, without DIR=). Deterministic for a seed.
class OfficeTraffic {
 public:
  explicit OfficeTraffic(unsigned seed = 1) : random_(seed) {}

  // The next line. `lengthScale` multiplies its traffic length, for a line
  // that stands for that many.
  std::string nextLine(int lengthScale = 1);

 private:
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::mt19937 random_;
};

}  // namespace qv::demo
